#include "backup/ViraVozedaverovBackup.h"

#include "app/tulmmsg.h"
#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "db/Rezuv13FilesReadXML.h"
#include "db/ToolSettings.h"
#include "db/VotingProgramData.h"
#include "platform/PlatformConstants.h"
#include "platform/ProcessLauncher.h"
#include "platform/SqlParameters.h"
#include "platform/SqliteDatabaseCopy.h"
#include "platform/TZConnection.h"
#include "platform/TZQuery.h"
#include "support/Rezuv13FilesLogsUtils.h"
#include "support/Rezuv13MessageDialog.h"
#include "support/Rezuv13ProcsShellExecute.h"
#include "ui_ViraVozedaverovBackup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>

namespace {
    const QChar CR(13);

    QString exportQuestion()
    {
        return QStringLiteral("Após a exportação será criado na pasta backup") + CR
            + QStringLiteral("um arquivo com final .sqlite") + CR + QStringLiteral("sendo a cópia do banco atual.") + CR
            + CR + QStringLiteral("Deseja continuar?");
    }

    QString importQuestion()
    {
        return QStringLiteral("Após a importação será criado na pasta backup") + CR
            + QStringLiteral("um arquivo com final -backup.sqlite") + CR
            + QStringLiteral("sendo a cópia do banco atual. ") + CR
            + QStringLiteral("Caso ainda não tenha feito o backup") + CR + QStringLiteral("antes de importar.") + CR
            + CR + QStringLiteral("Deseja continuar?");
    }

    // A name under the current folder, as an absolute path.
    QString underCurrentFolder(const QString& name)
    {
        return QDir::current().absoluteFilePath(name);
    }

    QString backupFolder()
    {
        return underCurrentFolder(tulmmsg::text(tulmmsg::Entry::pastabackup));
    }

    // The backup folder may have been deleted while the window was open: make it again.
    void ensureBackupFolder()
    {
        const QString folder = backupFolder();
        if (!QDir().mkpath(folder)) {
            throw Exception(QStringLiteral("Não foi possível criar a pasta %1.").arg(QDir::toNativeSeparators(folder))
                            + CR + QStringLiteral("Verifique se há permissão de escrita na pasta da ferramenta."));
        }
    }

    // Progress of one large copy: shown while the object lives, gone when it goes out of scope.
    // Copies smaller than TFormBackup::ProgressThreshold show nothing.
    class CopyProgress
    {
    public:
        explicit CopyProgress(QWidget* owner)
            : m_owner(owner)
        {
        }
        ~CopyProgress() { delete m_dialog; }
        CopyProgress(const CopyProgress&) = delete;
        CopyProgress& operator=(const CopyProgress&) = delete;

        IDatabaseCopy::Progress callback()
        {
            return [this](qint64 copied, qint64 total) { update(copied, total); };
        }

        void update(qint64 copied, qint64 total)
        {
            if (total < TFormBackup::ProgressThreshold) {
                return;
            }
            constexpr qint64 MB = 1024 * 1024;
            // A copy reports every 2 MB, far more often than the eye needs, and each paint costs as
            // much as copying megabytes: about twenty paints a second keep the windows alive; the
            // last step is always shown.
            constexpr qint64 PaintIntervalMs = 50;
            if (m_dialog && copied < total && m_painted.isValid() && m_painted.elapsed() < PaintIntervalMs) {
                return;
            }
            m_painted.start();
            if (!m_dialog) {
                start();
            }
            m_dialog->setLabelText(QStringLiteral("Copiando o banco de dados: %1 de %2 MB")
                                       .arg((copied + MB / 2) / MB)
                                       .arg((total + MB / 2) / MB));
            // setValue of a modal progress dialog also processes the pending events: the windows repaint.
            m_dialog->setValue(int(copied * 1000 / total));
        }

    private:
        void start()
        {
            m_dialog = new QProgressDialog(m_owner);
            m_dialog->setObjectName(QStringLiteral("ProgressCopy"));
            m_dialog->setWindowTitle(tulmmsg::text(tulmmsg::Entry::tituloformbackup));
            m_dialog->setCancelButton(nullptr);
            m_dialog->setWindowModality(Qt::ApplicationModal);
            m_dialog->setAutoClose(false);
            m_dialog->setAutoReset(false);
            m_dialog->setMinimumDuration(0);
            m_dialog->setRange(0, 1000);
        }

        QWidget* m_owner;
        QPointer<QProgressDialog> m_dialog;
        QElapsedTimer m_painted;
    };
} // namespace

IModalForm& TFormBackup::New(QWidget* owner)
{
    return *new TFormBackup(owner);
}

TFormBackup::TFormBackup(QWidget* owner)
    : TFormPadrao(owner)
    , m_ui(new Ui::FormBackupContent())
{
    setObjectName(QStringLiteral("FormBackup"));
    auto* content = new QWidget();
    m_ui->setupUi(content);
    SetContent(content);

    m_openDialog = new QFileDialog(this);
    m_openDialog->setObjectName(QStringLiteral("OpenDialog1"));
    m_openDialog->setNameFilter(QStringLiteral("Arquivo de banco de dados (*.sqlite)"));
    m_openDialog->setFileMode(QFileDialog::ExistingFile);
    m_openDialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog, so that the tool's Portuguese catalogue names its buttons.
    m_openDialog->setOption(QFileDialog::DontUseNativeDialog);

    // The check components live as long as the window; each import connects and disconnects them.
    m_connection = new TZConnection(this);
    m_connection->setObjectName(QStringLiteral("ZConnection1"));
    m_connection->Properties() << QStringLiteral("AutoEncodeStrings=ON");
    m_connection->SetPort(0);
    m_query = new TZQuery(this);
    m_query->setObjectName(QStringLiteral("ZQuery1"));

    connect(m_ui->BitBtnImportar, &QPushButton::clicked, this, &TFormBackup::BitBtnImportarClick);
    connect(m_ui->BitBtnExportar, &QPushButton::clicked, this, &TFormBackup::BitBtnExportarClick);
    connect(m_ui->BitBtnPastaBackup, &QPushButton::clicked, this, &TFormBackup::BitBtnPastaBackupClick);

    FormCreate();
}

TFormBackup::~TFormBackup() = default;

void TFormBackup::FormCreate()
{
    // A folder that cannot be made is ignored here; the actions report it when they need it.
    QDir().mkpath(underCurrentFolder(QStringLiteral("backup")));

    ApplyWindowStyle(tulmmsg::text(tulmmsg::Entry::tituloformbackup));
}

QString TFormBackup::BackupStamp(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("ddMMyyyyHHmm"));
}

QString TFormBackup::ExeFolder()
{
    return ProcessLauncher::executableFolder();
}

void TFormBackup::BitBtnExportarClick()
{
    if (TMessageDialog::New()->Question(exportQuestion()) != ModalResult::Yes) {
        return;
    }
    try {
        const QString nomebanco = tulmmsg::text(tulmmsg::Entry::nomebanco);
        const QString source = ExeFolder() + nomebanco;
        ensureBackupFolder();
        const QString target
            = underCurrentFolder(tulmmsg::text(tulmmsg::Entry::pastabackup) + QLatin1Char('/') + QStringLiteral("expo-")
                                 + BackupStamp() + QLatin1Char('-') + nomebanco);
        {
            CopyProgress progress(this);
            TSqliteDatabaseCopy::New(source)->SetProgress(progress.callback()).ExportTo(target);
        }
        TMessageDialog::New()->Information(tulmmsg::text(tulmmsg::Entry::okmsgbackup));
    } catch (const std::exception& e) {
        ReportFailure(e);
    }
}

void TFormBackup::BitBtnImportarClick()
{
    if (TMessageDialog::New()->Question(importQuestion()) != ModalResult::Yes) {
        return;
    }
    if (m_openDialog->exec() != QDialog::Accepted || m_openDialog->selectedFiles().isEmpty()) {
        return;
    }
    try {
        const QFileInfo picked(m_openDialog->selectedFiles().constFirst());
        m_pickedFolder = picked.absolutePath() + QLatin1Char('/');
        m_pickedName = picked.fileName();
        m_pickedPath = m_pickedFolder + m_pickedName;
        const QString exeFolder = ExeFolder();

        if (!OpenCheckConnection()) {
            return;
        }
        const QString library = SqliteLibrary();
        // Nothing of the check stays open on the picked file while it is copied.
        m_connection->SetConnected(false);
        try {
            // The picked file itself, read-only: a file that is no election database is refused
            // before anything is copied.
            CheckReadOnly(m_pickedPath, QStringLiteral("select * from sistema"), library);
        } catch (const std::exception& e) {
            TMessageDialog::New()->Error(exceptionMessage(e));
            close();
            return;
        }

        // The safety copy keeps the database that is about to be replaced; without it nothing is replaced.
        const QString database = exeFolder + tulmmsg::text(tulmmsg::Entry::nomebanco);
        // One copy object per step, so that no copy outlives the progress it reports to.
        if (QFileInfo::exists(database)) {
            ensureBackupFolder();
            CopyProgress progress(this);
            TSqliteDatabaseCopy::New(database, library)
                ->SetProgress(progress.callback())
                .SafetyCopy(underCurrentFolder(tulmmsg::text(tulmmsg::Entry::pastabackup) + QLatin1Char('/')
                                               + BackupStamp() + QStringLiteral("-backup.sqlite")));
        }
        {
            CopyProgress progress(this);
            TSqliteDatabaseCopy::New(database, library)->SetProgress(progress.callback()).RestoreFrom(m_pickedPath);
        }

        CopyMarker(VotingProgram::TallyText, VotingProgram::TallyMarker);
        CopyMarker(VotingProgram::ZeroCountText, VotingProgram::ZeroCountMarker);

        TMessageDialog::New()->Information(QStringLiteral("Backup foi carregado"));
        close();
    } catch (const std::exception& e) {
        ReportFailure(e);
    }
}

bool TFormBackup::OpenCheckConnection()
{
    try {
        m_connection->SetConnected(false);
        m_connection->Properties() = QStringList { QStringLiteral("AutoEncodeStrings=ON") };
        const QString settings = underCurrentFolder(VotingProgram::SettingsFile);
        m_connection->SetDatabase(m_pickedPath);
        m_connection->SetProtocol(ToolSettings::ReadRequiring(settings, ToolSettings::Setting::Protocol));
        m_connection->SetLibraryLocation(ToolSettings::ReadRequiring(settings, ToolSettings::Setting::LibPath));
        m_connection->Properties() << QStringLiteral("foreign_keys=TRUE") << QStringLiteral("codepage=UTF8");
        m_connection->SetConnected(true);
    } catch (const std::exception& e) {
        TMessageDialog::New()->Error(exceptionMessage(e));
    }
    return m_connection->Connected();
}

QString TFormBackup::SqliteLibrary() const
{
    if (m_connection->Dialect() == Platform::SqlDialect::Sqlite) {
        return m_connection->LibraryLocation();
    }
    return {};
}

void TFormBackup::CopyMarker(const QString& sourceName, const QString& markerName)
{
    const QString source = m_pickedFolder + sourceName;
    // A picked file without its texts is normal: the marker keeps what it had.
    if (!QFileInfo(source).isFile()) {
        return;
    }
    const QString target = ExeFolder() + markerName;
    try {
        AtomicFile::copy(source, target);
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("O banco de dados foi carregado, mas não foi possível copiar %1 para %2.")
                            .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target))
                        + CR + e.message());
    }
}

void TFormBackup::ReportFailure(const std::exception& failure)
{
    // A log that cannot be written is told in the same box, after the failure.
    TMessageDialog::New()->Error(logForUser(failure));
}

void TFormBackup::BitBtnPastaBackupClick()
{
    TProcsShellExecute::New()->ExecuteProgram(Platform::OpenFolderProgram, tulmmsg::text(tulmmsg::Entry::pastabackup),
                                              false);
}

#include "backup/ViraVozedaverovBackup.h"

#include "frame/TulmWorkProgress.h"
#include "frame/tulmmsg.h"
#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "backup/SafetyCopy.h"
#include "db/ElectionRoad.h"
#include "db/Rezuv13FilesReadXML.h"
#include "db/ToolSettings.h"
#include "db/VotingProgramData.h"
#include "platform/MariaDbDatabaseCopy.h"
#include "platform/PlatformConstants.h"
#include "platform/ProcessLauncher.h"
#include "platform/SqlParameters.h"
#include "platform/SqliteApi.h"
#include "platform/SqliteDatabaseCopy.h"
#include "platform/SqlitePickedFile.h"
#include "platform/TZConnection.h"
#include "platform/TZQuery.h"
#include "support/Rezuv13FilesLogsUtils.h"
#include "support/Rezuv13FrmsAccess.h"
#include "support/Rezuv13MessageDialog.h"
#include "support/Rezuv13ProcsShellExecute.h"
#include "ui_ViraVozedaverovBackup.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <optional>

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

    const QString PickedCopyText = QStringLiteral("Copiando o arquivo escolhido");
    const QString PickedCheckText = QStringLiteral("Verificando o arquivo escolhido…");

    // The progress window goes before the box that reports a failure.
    void showFailure(std::optional<TWorkProgress>& work, const std::exception& failure)
    {
        work.reset();
        TMessageDialog::New()->Error(exceptionMessage(failure));
    }

    // A name under the current folder, as an absolute path.
    QString underCurrentFolder(const QString& name)
    {
        return QDir::current().absoluteFilePath(name);
    }
} // namespace

// The bytes of one marker text beside the picked file, read before the database is replaced.
struct TFormBackup::MarkerText
{
    QString source;
    QString marker;
    bool present = false;
    QByteArray bytes;
};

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
    // The filter list shows the description alone, as designed.
    m_openDialog->setOption(QFileDialog::HideNameFilterDetails);
    FrmsAccess::NameFileDialogParts(m_openDialog);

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
        SafetyCopy::EnsureFolder();
        const QString target
            = underCurrentFolder(tulmmsg::text(tulmmsg::Entry::pastabackup) + QLatin1Char('/') + QStringLiteral("expo-")
                                 + BackupStamp() + QLatin1Char('-') + nomebanco);
        const ElectionRoad road = ElectionRoad::Read();
        if (road.onServer) {
            TWorkProgress work(this);
            TMariaDbDatabaseCopy::New(road.server)
                ->SetProgress(work.CopyProgress(TWorkProgress::Unit::Rows))
                .ExportTo(target);
        } else {
            TWorkProgress work(this);
            TSqliteDatabaseCopy::New(source)->SetProgress(work.CopyProgress(TWorkProgress::Unit::Bytes)).ExportTo(target);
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
        const QString database = exeFolder + tulmmsg::text(tulmmsg::Entry::nomebanco);
        const bool pickedIsDatabase = TSqliteDatabaseCopy::SameFile(m_pickedPath, database);

        const ElectionRoad road = ElectionRoad::Read();
        // A copy killed half-way may have left a hidden file there: it goes now.
        SafetyCopy::EnsureFolder();
        if (road.onServer) {
            ImportIntoServer(road);
            return;
        }
        // The user's file is only ever read as bytes: SQLite opens a private copy of it (and of its
        // journal), so neither the file nor its folder changes, whatever the import's outcome. The
        // copy sits beside the database, so that it can take the database's name by a rename.
        const QString databaseFolder = QFileInfo(database).absolutePath();
        // From the private copy to the safety copy's end the windows keep repainting; the progress
        // goes before any box is shown.
        std::optional<TWorkProgress> work;
        std::unique_ptr<TSqlitePickedFile> privateCopy;
        if (!pickedIsDatabase) {
            SafetyCopy::RemoveLeftovers(databaseFolder);
            work.emplace(this);
            work->Step(PickedCopyText + QStringLiteral("…"));
            privateCopy = std::make_unique<TSqlitePickedFile>(
                m_pickedPath, databaseFolder, work->CopyProgress(TWorkProgress::Unit::Bytes, PickedCopyText));
        }
        if (!PrepareCheckConnection(privateCopy ? privateCopy->Path() : database, work)) {
            return;
        }
        const QString library = SqliteLibrary();
        if (privateCopy) {
            try {
                // A library that cannot be loaded is the settings' fault, not the file's.
                Platform::SqliteApi::load(library);
            } catch (const std::exception& e) {
                showFailure(work, e);
                return;
            }
            try {
                // A file that is no whole election database is refused before anything is copied.
                work->Step(PickedCheckText);
                privateCopy->Check(QStringLiteral("select * from sistema"), library);
            } catch (const std::exception& e) {
                showFailure(work, e);
                close();
                return;
            }
        }
        if (!ConnectCheckConnection(work)) {
            return;
        }
        // Nothing of the check stays open while the files are copied.
        m_connection->SetConnected(false);
        std::vector<MarkerText> markers = ReadMarkers();

        // The safety copy keeps the database that is about to be replaced; without it nothing is
        // replaced. It never replaces an earlier one, the picked file among them.
        {
            const QString safetyCopy = SafetyCopy::NameFor(SafetyCopy::BeforeImport);
            if (!work) {
                work.emplace(this);
            }
            // Declared after the progress it reports to, so the copy goes first.
            TSqliteDatabaseCopy copy(database, library);
            copy.SetProgress(work->CopyProgress(TWorkProgress::Unit::Bytes));
            if (privateCopy) {
                copy.ReplaceWith(privateCopy->Path(), safetyCopy);
            } else if (QFileInfo::exists(database)) {
                copy.SafetyCopy(safetyCopy);
            }
        }
        privateCopy.reset();
        work.reset();

        WriteMarkers(markers);

        TMessageDialog::New()->Information(QStringLiteral("Backup foi carregado"));
        close();
    } catch (const std::exception& e) {
        ReportFailure(e);
    }
}

void TFormBackup::ImportIntoServer(const ElectionRoad& road)
{
    try {
        // As on the SQLite road, the voting program's settings file must be there.
        TFilesReadXml::New(underCurrentFolder(VotingProgram::SettingsFile));
    } catch (const std::exception& e) {
        TMessageDialog::New()->Error(exceptionMessage(e));
        return;
    }
    // As on the SQLite road, SQLite only ever opens a private copy of the user's file.
    std::optional<TWorkProgress> work(std::in_place, this);
    work->Step(PickedCopyText + QStringLiteral("…"));
    TSqlitePickedFile privateCopy(m_pickedPath, SafetyCopy::Folder(),
                                  work->CopyProgress(TWorkProgress::Unit::Bytes, PickedCopyText));
    try {
        // A file that is no whole election database is refused before anything is copied.
        work->Step(PickedCheckText);
        privateCopy.Check(QStringLiteral("select * from sistema"), {});
    } catch (const std::exception& e) {
        showFailure(work, e);
        close();
        return;
    }
    work.reset();
    std::vector<MarkerText> markers = ReadMarkers();

    // The safety copy keeps the election that is about to be replaced; without it nothing is replaced.
    {
        TWorkProgress work(this);
        TMariaDbDatabaseCopy::New(road.server)
            ->SetProgress(work.CopyProgress(TWorkProgress::Unit::Rows))
            .SafetyCopy(SafetyCopy::NameFor(SafetyCopy::BeforeImport));
    }
    {
        TWorkProgress work(this);
        TMariaDbDatabaseCopy::New(road.server)
            ->SetProgress(work.CopyProgress(TWorkProgress::Unit::Rows))
            .RestoreFrom(privateCopy.Path());
    }

    WriteMarkers(markers);

    TMessageDialog::New()->Information(QStringLiteral("Backup foi carregado"));
    close();
}

bool TFormBackup::PrepareCheckConnection(const QString& database, std::optional<TWorkProgress>& work)
{
    try {
        m_connection->SetConnected(false);
        m_connection->Properties() = QStringList { QStringLiteral("AutoEncodeStrings=ON") };
        const QString settings = underCurrentFolder(VotingProgram::SettingsFile);
        m_connection->SetDatabase(database);
        m_connection->SetProtocol(ToolSettings::ReadRequiring(settings, ToolSettings::Setting::Protocol));
        m_connection->SetLibraryLocation(ToolSettings::ReadRequiring(settings, ToolSettings::Setting::LibPath));
        m_connection->Properties() << QStringLiteral("foreign_keys=TRUE") << QStringLiteral("codepage=UTF8");
        return true;
    } catch (const std::exception& e) {
        showFailure(work, e);
    }
    return false;
}

bool TFormBackup::ConnectCheckConnection(std::optional<TWorkProgress>& work)
{
    try {
        m_connection->SetConnected(true);
    } catch (const std::exception& e) {
        showFailure(work, e);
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

std::vector<TFormBackup::MarkerText> TFormBackup::ReadMarkers() const
{
    std::vector<MarkerText> markers;
    for (const auto& [sourceName, markerName] :
         { std::pair { VotingProgram::TallyText, VotingProgram::TallyMarker },
           std::pair { VotingProgram::ZeroCountText, VotingProgram::ZeroCountMarker } }) {
        MarkerText marker { m_pickedFolder + sourceName, ExeFolder() + markerName, false, {} };
        const QFileInfo info(marker.source);
        // A picked file without its texts is normal: the marker keeps what it had.
        if (info.isFile()) {
            QFile file(marker.source);
            if (info.size() > MaxMarkerBytes || !file.open(QIODevice::ReadOnly)
                || (marker.bytes = file.read(MaxMarkerBytes + 1)).size() > MaxMarkerBytes
                || file.error() != QFileDevice::NoError) {
                throw Exception(QStringLiteral("O arquivo %1 não pôde ser lido ou é grande demais (mais de %2 KB) "
                                               "para ser um arquivo da Vavo Dizoviz.")
                                    .arg(QDir::toNativeSeparators(marker.source))
                                    .arg(MaxMarkerBytes / 1024)
                                + CR + QStringLiteral("Nada foi importado. Verifique a pasta do arquivo escolhido."));
            }
            marker.present = true;
        }
        markers.push_back(marker);
    }
    return markers;
}

void TFormBackup::WriteMarkers(const std::vector<MarkerText>& markers)
{
    // Each marker on its own: one that fails does not keep the other from being written.
    QStringList failures;
    for (const MarkerText& marker : markers) {
        if (!marker.present) {
            continue;
        }
        try {
            AtomicFile::write(marker.marker, marker.bytes);
        } catch (const Exception& e) {
            failures << QStringLiteral("Não foi possível copiar %1 para %2.")
                            .arg(QDir::toNativeSeparators(marker.source), QDir::toNativeSeparators(marker.marker))
                    + CR + e.message();
        }
    }
    if (!failures.isEmpty()) {
        throw Exception(QStringLiteral("O banco de dados foi carregado, mas nem todos os arquivos foram copiados.") + CR
                        + failures.join(CR));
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

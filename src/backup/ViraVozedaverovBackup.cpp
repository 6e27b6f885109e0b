#include "backup/ViraVozedaverovBackup.h"

#include "actions/ElectionEngine.h"
#include "actions/ElectionExport.h"
#include "actions/ElectionImport.h"
#include "actions/SafetyCopy.h"
#include "frame/TulmWorkProgress.h"
#include "frame/tulmmsg.h"
#include "platform/PlatformConstants.h"
#include "platform/ProcessLauncher.h"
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
#include <QKeyEvent>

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

void TFormBackup::keyPressEvent(QKeyEvent* event)
{
    // Escape closes this window as its close box does, with no further action; the main window
    // keeps ignoring it, since closing that one ends the tool.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        close();
        return;
    }
    TFormPadrao::keyPressEvent(event);
}

void TFormBackup::FormCreate()
{
    // A folder that cannot be made is ignored here; the actions report it when they need it.
    QDir().mkpath(SafetyCopy::Folder());

    ApplyWindowStyle(tulmmsg::text(tulmmsg::Entry::tituloformbackup));
}

QString TFormBackup::BackupStamp(const QDateTime& moment)
{
    return SafetyCopy::Stamp(moment);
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
        TWorkProgress::Run(this, [](IProgress& progress) { ElectionExport::Run(progress); });
    } catch (const std::exception& e) {
        ReportFailure(e);
        return;
    }
    TMessageDialog::New()->Information(tulmmsg::text(tulmmsg::Entry::okmsgbackup));
}

std::unique_ptr<QFileDialog> TFormBackup::NewOpenDialog()
{
    return FrmsAccess::NewOpenDialog(this, { QStringLiteral("Arquivo de banco de dados (*.sqlite)") });
}

void TFormBackup::BitBtnImportarClick()
{
    if (TMessageDialog::New()->Question(importQuestion()) != ModalResult::Yes) {
        return;
    }
    QString chosen;
    {
        // Gone before the work starts (see NewOpenDialog).
        const std::unique_ptr<QFileDialog> dialog = NewOpenDialog();
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
            return;
        }
        chosen = dialog->selectedFiles().constFirst();
    }
    const QFileInfo picked(chosen);
    m_pickedFolder = picked.absolutePath() + QLatin1Char('/');
    m_pickedName = picked.fileName();
    m_pickedPath = m_pickedFolder + m_pickedName;
    ElectionImport import(m_pickedPath);
    QString warning;
    try {
        TWorkProgress::Run(this, [&](IProgress& progress) { warning = import.Run(progress); });
    } catch (const ImportRefused& refusal) {
        // Nothing failed: the file or the settings were refused, and the box says why.
        TMessageDialog::New()->Error(refusal.message());
        if (refusal.closesWindow()) {
            close();
        }
        return;
    } catch (const std::exception& e) {
        ReportFailure(e);
        return;
    }
    if (warning.isEmpty()) {
        TMessageDialog::New()->Information(QStringLiteral("Backup foi carregado"));
    } else {
        // The election is in place; the voting program still holds the old one: a warning, logged.
        TMessageDialog::New()->Warning(logForUser(Exception(warning)));
    }
    close();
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

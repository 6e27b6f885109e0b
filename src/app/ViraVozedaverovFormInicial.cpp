#include "app/ViraVozedaverovFormInicial.h"
#include "ui_ViraVozedaverovFormInicial.h"

#include "actions/CloseVotingPrograms.h"
#include "actions/ElectionCleanup.h"
#include "actions/NewElection.h"
#include "app/TulmPictures.h"
#include "backup/ViraVozedaverovBackup.h"
#include "base/Exception.h"
#include "db/OneReadPerAction.h"
#include "frame/TulmWorkProgress.h"
#include "frame/tulmmsg.h"
#include "platform/PlatformConstants.h"
#include "support/Rezuv13FilesLogsUtils.h"
#include "support/Rezuv13MessageDialog.h"
#include "support/Rezuv13ProcsShellExecute.h"

#include <QApplication>
#include <QFile>

TFormInicial::TFormInicial(QWidget* parent)
    : TFormPadrao(parent)
    , m_ui(new Ui::FormInicialContent())
{
    setObjectName(QStringLiteral("FormInicial"));
    auto* content = new QWidget();
    m_ui->setupUi(content);
    SetContent(content);

    // The row texts keep the window library's default size instead of the window's font.
    QFont rowFont(QStringLiteral("Calibri"));
    rowFont.setPointSizeF(QApplication::font().pointSizeF());
    rowFont.setBold(true);
    for (QLabel* label : {m_ui->Label1, m_ui->Label2, m_ui->Label6, m_ui->Label12, m_ui->Label7, m_ui->Label13,
                          m_ui->Label10}) {
        label->setFont(rowFont);
    }

    RenderPictures();
    // The window opens on the first button of the tab order: a Return right after opening must not
    // start the voting program and close the tool, as it did on "Voltar para Tulm".
    m_ui->BitBtnBackup->setFocus();

    connect(m_ui->BitBtnBackup, &QPushButton::clicked, this, &TFormInicial::BitBtnBackupClick);
    connect(m_ui->BitBtnLimparVotos, &QPushButton::clicked, this, &TFormInicial::BitBtnLimparVotosClick);
    connect(m_ui->BitBtnLimparVotos1, &QPushButton::clicked, this, &TFormInicial::BitBtnLimparVotos1Click);
    connect(m_ui->BitBtnNovaEleicao, &QPushButton::clicked, this, &TFormInicial::BitBtnNovaEleicaoClick);
    connect(m_ui->BitBtnVoltarTulm, &QPushButton::clicked, this, &TFormInicial::BitBtnVoltarTulmClick);

    FormCreate();
}

TFormInicial::~TFormInicial() = default;

void TFormInicial::RenderPictures()
{
    // Drawn for the screen the window is on: a picture drawn for another scale would be blurred.
    const qreal ratio = devicePixelRatioF();
    if (ratio == m_picturesRatio) {
        return;
    }
    m_picturesRatio = ratio;
    // The label has a fixed size (its minimum is its maximum): the picture is drawn for it.
    m_ui->Image1->setPixmap(TulmPictures::Emblem(ratio, m_ui->Image1->minimumSize()));
    m_ui->BitBtnVoltarTulm->setIcon(TulmPictures::BallotGlyph(ratio));
}

bool TFormInicial::event(QEvent* event)
{
    const bool handled = TFormPadrao::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ScreenChangeInternal: // the window went to another screen
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    case QEvent::DevicePixelRatioChange: // the screen's scale changed
#endif
        RenderPictures();
        break;
    default: break;
    }
    return handled;
}

void TFormInicial::FormCreate()
{
    ApplyWindowStyle(tulmmsg::text(tulmmsg::Entry::tituloformferramenta));
}

void TFormInicial::BitBtnBackupClick()
{
    // A fresh window per click; once closed it stays, hidden, owned by this window.
    TFormBackup::New(this).ShowForm();
}

void TFormInicial::BitBtnLimparVotosClick()
{
    try {
        if (TMessageDialog::New()->Question(tulmmsg::text(tulmmsg::Entry::limparvotos)) != ModalResult::Yes) {
            return;
        }
        NewElection action(this);
        QString warning;
        TWorkProgress::Run(this, [&](IProgress& progress) { warning = action.Run(progress); });
        if (warning.isEmpty()) {
            TMessageDialog::New()->Information(QStringLiteral("Tabelas foram limpas."));
        } else {
            // The election is cleared; only the compaction failed: a warning, logged like a failure.
            TMessageDialog::New()->Warning(logForUser(Exception(warning)));
        }
    } catch (const std::exception& failure) {
        TMessageDialog::New()->Error(logForUser(failure));
    }
}

void TFormInicial::BitBtnLimparVotos1Click()
{
    if (TMessageDialog::New()->Question(tulmmsg::text(tulmmsg::Entry::encerrartodas)) != ModalResult::Yes) {
        return;
    }
    // The launcher reports a start that fails itself; success is told only when no copy remains.
    QString remaining;
    try {
        TWorkProgress::Run(this, [&](IProgress& progress) {
            progress.Step(QStringLiteral("Encerrando a Vavo Dizoviz"));
            // Waited for, so that the look comes after the kill.
            TProcsShellExecute::New()->ExecuteProgram(Platform::KillProgram, Platform::KillVotingProgramParameters,
                                                      true);
            remaining = CloseVotingPrograms::LookAgain(progress);
        });
    } catch (const std::exception& failure) {
        TMessageDialog::New()->Error(logForUser(failure));
        return;
    }
    if (!remaining.isEmpty()) {
        TMessageDialog::New()->Error(remaining);
        return;
    }
    TMessageDialog::New()->Information(QStringLiteral("Todas Tulms foram fechadas."));
}

void TFormInicial::BitBtnNovaEleicaoClick()
{
    try {
        // One read of the settings and at most one settings dialog for the whole click.
        const OneReadPerAction oneRead;
        ElectionCleanup action(this);
        action.RemoveTallyMarker();
        action.CheckSettings();
        bool done = false;
        TWorkProgress::Run(this, [&](IProgress& progress) { done = action.Run(progress); });
        if (done) {
            TMessageDialog::New()->Information(QStringLiteral("Limpeza feita"));
        }
    } catch (const std::exception& failure) {
        // What reaches here is shown as the window library shows a failure nobody trapped: no log line.
        TMessageDialog::New()->Error(exceptionMessage(failure));
    }
}

void TFormInicial::BitBtnVoltarTulmClick()
{
    // A voting program that cannot be started is reported by the launcher; the tool closes anyway.
    TProcsShellExecute::New()->ExecuteProgram(Platform::VotingProgramExecutable, false);
    close();
}

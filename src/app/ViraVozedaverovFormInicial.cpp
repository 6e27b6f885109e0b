#include "app/ViraVozedaverovFormInicial.h"
#include "ui_ViraVozedaverovFormInicial.h"

#include "app/Rezuv13FontDefault.h"
#include "app/Rezuv13FormsConfigure.h"
#include "app/TulmPictures.h"
#include "app/tulmmsg.h"
#include "backup/ViraVozedaverovBackup.h"
#include "platform/PlatformConstants.h"
#include "support/Rezuv13MessageDialog.h"
#include "support/Rezuv13ProcsShellExecute.h"

#include <QApplication>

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

    m_ui->Image1->setPixmap(TulmPictures::Emblem(devicePixelRatioF()));
    m_ui->BitBtnVoltarTulm->setIcon(TulmPictures::BallotGlyph(devicePixelRatioF()));

    connect(m_ui->BitBtnBackup, &QPushButton::clicked, this, &TFormInicial::BitBtnBackupClick);
    connect(m_ui->BitBtnLimparVotos, &QPushButton::clicked, this, &TFormInicial::BitBtnLimparVotosClick);
    connect(m_ui->BitBtnLimparVotos1, &QPushButton::clicked, this, &TFormInicial::BitBtnLimparVotos1Click);
    connect(m_ui->BitBtnNovaEleicao, &QPushButton::clicked, this, &TFormInicial::BitBtnNovaEleicaoClick);
    connect(m_ui->BitBtnVoltarTulm, &QPushButton::clicked, this, &TFormInicial::BitBtnVoltarTulmClick);

    FormCreate();
}

TFormInicial::~TFormInicial() = default;

void TFormInicial::FormCreate()
{
    std::shared_ptr<IFormsConfigure> configure = TFormsConfigure::New();
    std::shared_ptr<IFontDefault> font = TFontDefault::New();
    configure->Configure(this, font->GetFont(FonteCor, FonteNome, FonteTamanho, FonteEstilo),
                         tulmmsg::text(tulmmsg::Entry::tituloformferramenta), height(), width(),
                         TFormBorderStyle::bsDialog);
}

void TFormInicial::BitBtnBackupClick()
{
    // A fresh window per click; once closed it stays, hidden, owned by this window.
    TFormBackup::New(this).ShowForm();
}

void TFormInicial::BitBtnLimparVotosClick()
{
    // "Nova Eleição" (comes with the election reset).
}

void TFormInicial::BitBtnLimparVotos1Click()
{
    if (TMessageDialog::New()->Question(tulmmsg::text(tulmmsg::Entry::encerrartodas)) != ModalResult::Yes) {
        return;
    }
    // The launcher reports a start that fails itself; the message follows either way, without waiting.
    TProcsShellExecute::New()->ExecuteProgram(Platform::KillProgram, Platform::KillVotingProgramParameters, false);
    TMessageDialog::New()->Information(QStringLiteral("Todas Tulms foram fechadas."));
}

void TFormInicial::BitBtnNovaEleicaoClick()
{
    // "LIMPEZA" (comes with the clean-up action).
}

void TFormInicial::BitBtnVoltarTulmClick()
{
    // A voting program that cannot be started is reported by the launcher; the tool closes anyway.
    TProcsShellExecute::New()->ExecuteProgram(Platform::VotingProgramExecutable, false);
    close();
}

/*
 * Builds the frame window from its generated form and redoes the panel colour and footer each time
 * the program shows it. A derived window hands its controls to SetContent, which sizes the window,
 * and then calls ApplyWindowStyle, which keeps that size. ShowForm blocks in the modal loop, and
 * keyPressEvent decides which keys reach QDialog.
 */
#include "frame/TulmFormPadrao.h"

#include "frame/Rezuv13FormsConfigure.h"
#include "frame/tulmmsg.h"
#include "support/Rezuv13FrmsAccess.h"
#include "ui_TulmFormPadrao.h"

#include <QKeyEvent>
#include <QShowEvent>
#include <QVBoxLayout>

TFormPadrao::TFormPadrao(QWidget* parent)
    : QDialog(parent)
    , m_ui(new Ui::FormPadrao())
{
    m_ui->setupUi(this);
}

TFormPadrao::~TFormPadrao() = default;

IModalForm& TFormPadrao::ShowForm()
{
    exec();
    return *this;
}

QFrame* TFormPadrao::Panel1() const
{
    return m_ui->Panel1;
}

QLabel* TFormPadrao::LabelRodape() const
{
    return m_ui->LabelRodape;
}

QString TFormPadrao::FooterText()
{
    using tulmmsg::Entry;
    return tulmmsg::text(Entry::desenvolvidopor) + tulmmsg::text(Entry::traco) + tulmmsg::text(Entry::marvesasis)
        + tulmmsg::text(Entry::traco) + tulmmsg::text(Entry::site);
}

void TFormPadrao::SetContent(QWidget* content)
{
    // Read before the layout takes the content over, since the layout may then resize it.
    const QSize designed = content->size();
    content->setParent(m_ui->Panel1);
    // Index 0 puts the content ahead of what the layout already holds, and stretch 1 lets it take
    // spare height.
    m_ui->LayoutPanel1->insertWidget(0, content, 1);
    m_content = content;
    resize(designed);
}

void TFormPadrao::FormShow()
{
    QPalette palette = m_ui->Panel1->palette();
    palette.setColor(QPalette::Window, ColorToQColor(PanelColor));
    m_ui->Panel1->setPalette(palette);
    m_ui->LabelRodape->setText(FooterText());
    m_ui->LabelRodape->setEnabled(false);
}

void TFormPadrao::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system (restoring a minimised window).
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TFormPadrao::keyPressEvent(QKeyEvent* event)
{
    // The tool's windows have no Cancel button: Escape does not close them.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    // A key the focused button took stops here; QDialog would otherwise answer Enter by clicking
    // the default button too.
    if (FrmsAccess::PressFocusedButton(this, event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormPadrao::ApplyWindowStyle(const QString& caption)
{
    // Both references go when this returns; the font object goes with them, the window keeps the values.
    std::shared_ptr<IFormsConfigure> configure = TFormsConfigure::New();
    std::shared_ptr<IFontDefault> font = TFontDefault::New();
    // height() and width() are the current size, so SetContent must have run before.
    configure->Configure(this, font->GetFont(FonteCor, FonteNome, FonteTamanho, FonteEstilo), caption, height(),
                         width(), TFormBorderStyle::bsDialog);
}

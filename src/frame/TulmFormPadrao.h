#pragma once

#include "frame/Rezuv13FontDefault.h"

#include <QDialog>
#include <memory>

class QFrame;
class QLabel;

namespace Ui {
    class FormPadrao;
}

// Panel colour that FormShow gives Panel1 (0x00BBGGRR: RGB 218, 235, 218).
constexpr TColor PanelColor = 0xDAEBDA;

// A window that can be shown modally. Releasing this interface never destroys the window:
// its QObject owner does.
class IModalForm
{
public:
    // Shows the window modally and returns when it is closed.
    virtual IModalForm& ShowForm() = 0;

protected:
    ~IModalForm() = default;
};

// The common frame of the tool's windows: money-green window, Panel1 filling it with a 5-pixel
// border, and the greyed footer LabelRodape at the bottom of Panel1, rebuilt at every show.
//
// How a derived window puts its own controls on Panel1:
//  - its .ui file has a plain QWidget as root (for instance "FormInicialContent") holding the
//    window's controls; the root's geometry is the window's designed client size;
//  - its constructor runs setupUi on a new QWidget and hands it to SetContent, which places it
//    on Panel1 above LabelRodape and sizes the window to that designed size;
//  - it sets the window's object name, then runs the styling step in its FormCreate
//    (see Rezuv13FormsConfigure.h), which keeps the designed size and fixes the border.
// Controls that set no font of their own take the window's font, as LabelRodape does.
class TFormPadrao : public QDialog, public IModalForm
{
    Q_OBJECT

public:
    explicit TFormPadrao(QWidget* parent = nullptr);
    ~TFormPadrao() override;

    IModalForm& ShowForm() override;

    QFrame* Panel1() const;
    QLabel* LabelRodape() const;
    QWidget* Content() const { return m_content; }

    // The footer: "Desenvolvido por", " - ", the maker, " - ", the site, read from the table now.
    static QString FooterText();

protected:
    void SetContent(QWidget* content);
    // The styling step every frame-derived window runs in its FormCreate: the caption given, the
    // default font (Calibri 10 regular, replacing the frame's italic), the designed size, a fixed
    // dialog border and a place centred on the desktop.
    void ApplyWindowStyle(const QString& caption);
    // Runs on every show: panel colour and footer text.
    virtual void FormShow();

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::FormPadrao> m_ui;
    QWidget* m_content = nullptr;
};

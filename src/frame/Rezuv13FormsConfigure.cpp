/*
 * Applies title, font, position, border style and size to a window. The Configure overloads share
 * one order in which the border style comes before height and width, because the size steps look
 * up the style that ApplyBorderStyle stored on the window. One overload takes no window and works
 * on the registered module window instead. A null window raises Exception before anything is
 * changed, and the overloads return the configurer for chaining.
 */
#include "frame/Rezuv13FormsConfigure.h"

#include "base/Exception.h"
#include "support/WindowPlace.h"

#include <QApplication>

QPointer<QWidget> TFormsConfigure::s_moduleWindow;

namespace {
    // The style is remembered as a dynamic property because the window flags cannot tell it back:
    // bsToolWindow and bsSizeToolWin set the same flags and differ only in whether the size is
    // locked.
    const char* const BorderStyleProperty = "viravozedaverovBorderStyle";

    bool isFixed(TFormBorderStyle style)
    {
        return style != TFormBorderStyle::bsSizeable && style != TFormBorderStyle::bsSizeToolWin;
    }

    // Hands the window back so that the check can stand in front of its first use in one
    // expression.
    QWidget* need(QWidget* window)
    {
        if (!window) {
            throw Exception(QStringLiteral("Nenhuma janela foi indicada para configurar."));
        }
        return window;
    }

    void applyFont(QWidget* window, const TFont& font)
    {
        // Only style, name, colour and size change; the rest of the window's font stays.
        QFont target = window->font();
        target.setBold(font.bold());
        target.setItalic(font.italic());
        target.setUnderline(font.underline());
        target.setStrikeOut(font.strikeOut());
        target.setFamily(font.family());
        window->setFont(target);
        FormsConfigure::ApplyFontColor(window, font.Color());
        target = window->font();
        // Qt reports a point size of -1 for a font that was sized in pixels; the application
        // font's size is used then.
        target.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() : QApplication::font().pointSizeF());
        window->setFont(target);
    }

    void applyFontSize(QWidget* window, int size)
    {
        QFont target = window->font();
        // Qt accepts only sizes above 0 here; the callers pass 10.
        target.setPointSize(size);
        window->setFont(target);
    }
} // namespace

namespace FormsConfigure {
    void CentreOnDesktop(QWidget* window)
    {
        WindowPlace::CentreOnScreen(window);
    }

    void ApplyBorderStyle(QWidget* window, TFormBorderStyle style)
    {
        // A window that is already a dialog stays one; any other kind becomes a plain window,
        // unless the style below sets the type itself.
        Qt::WindowFlags type = window->windowType() == Qt::Dialog ? Qt::Dialog : Qt::Window;
        // CustomizeWindowHint switches off the default title bar buttons, so only the ones named
        // below appear. bsNone replaces these hints altogether, while the other styles add to
        // them.
        Qt::WindowFlags hints = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        switch (style) {
        case TFormBorderStyle::bsNone: hints = Qt::FramelessWindowHint; break;
        case TFormBorderStyle::bsSingle: hints |= Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint; break;
        case TFormBorderStyle::bsSizeable: hints |= Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint; break;
        case TFormBorderStyle::bsDialog:
            type = Qt::Dialog;
            hints |= Qt::WindowCloseButtonHint;
            break;
        case TFormBorderStyle::bsToolWindow:
        case TFormBorderStyle::bsSizeToolWin:
            type = Qt::Tool;
            hints |= Qt::WindowCloseButtonHint;
            break;
        }
        // Read before the flags change, since afterwards the window would report itself hidden and
        // would not be shown again.
        const bool visible = window->isVisible();
        window->setWindowFlags(type | hints);
        window->setProperty(BorderStyleProperty, int(style));
        if (isFixed(style)) {
            window->setFixedSize(window->size());
        } else {
            // An earlier fixed style left minimum and maximum equal to the size of that time. Both
            // limits must be lifted, or the window would stay locked.
            window->setMinimumSize(0, 0);
            window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        if (visible) {
            window->show(); // changing the flags hides a window
        }
    }

    TFormBorderStyle BorderStyleOf(const QWidget* window)
    {
        const QVariant value = window->property(BorderStyleProperty);
        // A window that never went through ApplyBorderStyle has no such property and counts as
        // sizeable.
        return value.isValid() ? TFormBorderStyle(value.toInt()) : TFormBorderStyle::bsSizeable;
    }

    void ApplyHeight(QWidget* window, int height)
    {
        // With a fixed style the minimum and maximum height are equal, so resize would be held at
        // the old height; setFixedHeight moves both limits and leaves the width alone.
        if (isFixed(BorderStyleOf(window))) {
            window->setFixedHeight(height);
        } else {
            window->resize(window->width(), height);
        }
    }

    void ApplyWidth(QWidget* window, int width)
    {
        // Same choice as in ApplyHeight, for the width; the height stays as it is.
        if (isFixed(BorderStyleOf(window))) {
            window->setFixedWidth(width);
        } else {
            window->resize(width, window->height());
        }
    }

    void ApplyFontColor(QWidget* window, TColor color)
    {
        QPalette palette = window->palette();
        // The Disabled group is left out, so disabled widgets keep their own text colour.
        for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
            palette.setColor(group, QPalette::WindowText, ColorToQColor(color));
            palette.setColor(group, QPalette::Text, ColorToQColor(color));
        }
        window->setPalette(palette);
    }
} // namespace FormsConfigure

std::shared_ptr<IFormsConfigure> TFormsConfigure::New()
{
    return std::make_shared<TFormsConfigure>();
}

IFormsConfigure& TFormsConfigure::Configure(QWidget* window, TFormBorderStyle borderStyle)
{
    // Called only for its exception. This overload leaves the title and the size alone and changes
    // no font property but the point size.
    need(window);
    applyFontSize(window, 10);
    FormsConfigure::CentreOnDesktop(window);
    FormsConfigure::ApplyBorderStyle(window, borderStyle);
    return *this;
}

IFormsConfigure& TFormsConfigure::Configure(QWidget* window, const QString& caption, std::int32_t height,
                                            std::int32_t width, TFormBorderStyle borderStyle)
{
    need(window)->setWindowTitle(caption);
    // The window library's defaults: no style, the default face, black, the default size.
    TFont defaults(QApplication::font(), clBlack);
    // The application font may itself be bold or italic; this clears all four style flags.
    defaults.SetStyle({});
    applyFont(window, defaults);
    FormsConfigure::CentreOnDesktop(window);
    FormsConfigure::ApplyBorderStyle(window, borderStyle);
    FormsConfigure::ApplyHeight(window, height);
    FormsConfigure::ApplyWidth(window, width);
    return *this;
}

IFormsConfigure& TFormsConfigure::Configure(QWidget* window, const TFont& font, const QString& caption,
                                            std::int32_t height, std::int32_t width, TFormBorderStyle borderStyle)
{
    need(window)->setWindowTitle(caption);
    applyFont(window, font);
    FormsConfigure::CentreOnDesktop(window);
    FormsConfigure::ApplyBorderStyle(window, borderStyle);
    FormsConfigure::ApplyHeight(window, height);
    FormsConfigure::ApplyWidth(window, width);
    return *this;
}

IFormsConfigure& TFormsConfigure::Configure(QWidget* window, const TParamns& params)
{
    // Height comes before Width in the overload called here. Both are the same integer type, so
    // swapping them would compile without complaint.
    return Configure(window, params.Font, params.Caption, params.Height, params.Width, params.BorderStyle);
}

IFormsConfigure& TFormsConfigure::Configure(const QString& caption, std::int32_t height, std::int32_t width,
                                            TFormBorderStyle borderStyle)
{
    // The pointer clears itself when the registered window is destroyed. A call made before
    // SetModuleWindow, or after that window is gone, therefore ends in the exception from need.
    QWidget* window = s_moduleWindow.data();
    need(window)->setWindowTitle(caption);
    applyFontSize(window, 10);
    FormsConfigure::CentreOnDesktop(window);
    FormsConfigure::ApplyBorderStyle(window, borderStyle);
    FormsConfigure::ApplyHeight(window, height);
    FormsConfigure::ApplyWidth(window, width);
    return *this;
}

// The pointer is static, so the registered window is common to all configurers, although New
// creates a fresh object per call. It does not own the window, and passing null removes the
// registration.
void TFormsConfigure::SetModuleWindow(QWidget* window)
{
    s_moduleWindow = window;
}

QWidget* TFormsConfigure::ModuleWindow()
{
    return s_moduleWindow.data();
}

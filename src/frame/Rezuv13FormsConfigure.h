#pragma once

#include "frame/Rezuv13FontDefault.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

// Border styles with the window library's values.
enum class TFormBorderStyle : std::int32_t
{
    bsNone = 0,
    bsSingle = 1,
    bsSizeable = 2,
    bsDialog = 3,
    bsToolWindow = 4,
    bsSizeToolWin = 5,
};

// Everything Configure form 4 needs, in one record.
struct TParamns
{
    TFont Font;
    QString Caption;
    std::int32_t Height = 0;
    std::int32_t Width = 0;
    TFormBorderStyle BorderStyle = TFormBorderStyle::bsDialog;
};

// Styles a window: caption, font, centred position, border style and size.
// Every form centres the window on the desktop; border style, height and width come last.
// A missing window raises Exception.
class IFormsConfigure
{
public:
    virtual ~IFormsConfigure() = default;
    // Form 1: font size 10, position, border style.
    virtual IFormsConfigure& Configure(QWidget* window, TFormBorderStyle borderStyle) = 0;
    // Form 2: caption, the window library's default font, position, border style, height, width.
    virtual IFormsConfigure& Configure(QWidget* window, const QString& caption, std::int32_t height, std::int32_t width,
                                       TFormBorderStyle borderStyle)
        = 0;
    // Form 3: caption, the four font properties one by one, position, border style, height, width.
    virtual IFormsConfigure& Configure(QWidget* window, const TFont& font, const QString& caption, std::int32_t height,
                                       std::int32_t width, TFormBorderStyle borderStyle)
        = 0;
    // Form 4: form 3 with the record's fields.
    virtual IFormsConfigure& Configure(QWidget* window, const TParamns& params) = 0;
    // Form 5: as form 1 plus caption and size, on the window set with SetModuleWindow.
    virtual IFormsConfigure& Configure(const QString& caption, std::int32_t height, std::int32_t width,
                                       TFormBorderStyle borderStyle)
        = 0;
};

class TFormsConfigure final : public IFormsConfigure
{
public:
    static std::shared_ptr<IFormsConfigure> New();

    IFormsConfigure& Configure(QWidget* window, TFormBorderStyle borderStyle) override;
    IFormsConfigure& Configure(QWidget* window, const QString& caption, std::int32_t height, std::int32_t width,
                               TFormBorderStyle borderStyle) override;
    IFormsConfigure& Configure(QWidget* window, const TFont& font, const QString& caption, std::int32_t height,
                               std::int32_t width, TFormBorderStyle borderStyle) override;
    IFormsConfigure& Configure(QWidget* window, const TParamns& params) override;
    IFormsConfigure& Configure(const QString& caption, std::int32_t height, std::int32_t width,
                               TFormBorderStyle borderStyle) override;

    // The module-level window of form 5. Nothing in the tool sets it; while it is unset
    // (or its window is gone) form 5 raises Exception instead of touching a stale window.
    static void SetModuleWindow(QWidget* window);
    static QWidget* ModuleWindow();

private:
    static QPointer<QWidget> s_moduleWindow;
};

// The single steps, for windows that style themselves.
namespace FormsConfigure {
    // Centres the window on its screen now and each time it is shown.
    void CentreOnDesktop(QWidget* window);
    void ApplyBorderStyle(QWidget* window, TFormBorderStyle borderStyle);
    void ApplyHeight(QWidget* window, int height);
    void ApplyWidth(QWidget* window, int width);
    // Text colour for the normal states only; disabled text keeps its greyed colour.
    void ApplyFontColor(QWidget* window, TColor color);
    TFormBorderStyle BorderStyleOf(const QWidget* window);
} // namespace FormsConfigure

#pragma once

#include <QColor>
#include <QFlags>
#include <QFont>
#include <QString>
#include <QUuid>
#include <atomic>
#include <cstdint>
#include <memory>

// Colour as the window library stores it: 0x00BBGGRR.
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clMoneyGreen = 0xC0DCC0;

QColor ColorToQColor(TColor color);

enum class TFontStyle
{
    fsBold = 0x1,
    fsItalic = 0x2,
    fsUnderline = 0x4,
    fsStrikeOut = 0x8,
};
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontStyles)

// The window library's font: Qt keeps the text colour in the palette, not in the font,
// so this font carries it beside the Qt font for whoever applies it to a window.
class TFont : public QFont
{
public:
    TFont() = default;
    TFont(const QFont& font, TColor color = clBlack)
        : QFont(font)
        , m_color(color)
    {
    }

    TColor Color() const { return m_color; }
    void SetColor(TColor color) { m_color = color; }
    TFontStyles Style() const;
    void SetStyle(TFontStyles style);

private:
    TColor m_color = clBlack;
};

// The tool's default font: black Calibri 10 without style, in this field order.
struct TPropriedadeFonte
{
    TColor Color;
    QString Name;
    int Size;
    TFontStyles Style;
};
extern const TPropriedadeFonte PropriedadeFonte;
// The same values one by one; the creation handlers pass these to GetFont.
constexpr TColor FonteCor = clBlack;
inline const QString FonteNome = QStringLiteral("Calibri");
constexpr int FonteTamanho = 10;
constexpr TFontStyles FonteEstilo = {};

// Results of QueryInterface, with the values the object model has always used.
namespace InterfaceStatus {
    constexpr std::int32_t Ok = 0;
    constexpr std::int32_t NoInterface = std::int32_t(0x80004002u);
} // namespace InterfaceStatus

// Identity of the base interface every counted object answers to.
extern const QUuid IUnknownIid;

class IFontDefault
{
public:
    static const QUuid Iid;

    virtual std::int32_t QueryInterface(const QUuid& iid, void** object) = 0;
    virtual std::int32_t AddRef() = 0;
    virtual std::int32_t Release() = 0;
    // Sets colour, name, size and style, in this order, and hands back the font itself.
    virtual TFont& GetFont(TColor color, const QString& name, int size, TFontStyles style) = 0;

protected:
    // The object's own count decides when it goes; nobody deletes it through the interface.
    ~IFontDefault() = default;
};

// Count and destroy guard of a self-counted object. Both change only atomically.
class TRefCountGuard
{
public:
    std::int32_t AddRef() { return ++m_count; }
    // Returns true when the caller must destroy the object now: the count reached 0 and
    // this is the first time the guard was raised, so an object is never destroyed twice.
    bool Release(std::int32_t* remaining = nullptr);
    std::int32_t Count() const { return m_count.load(); }
    std::int32_t Guard() const { return m_guard.load(); }

private:
    std::atomic<std::int32_t> m_count { 0 };
    std::atomic<std::int32_t> m_guard { 0 };
};

// A font object that counts its own references, because the font class does not.
// New hands out a shared_ptr that holds one counted reference and releases it at the end.
class TFontDefault final : public TFont, public IFontDefault
{
public:
    static std::shared_ptr<IFontDefault> New();

    std::int32_t QueryInterface(const QUuid& iid, void** object) override;
    std::int32_t AddRef() override;
    std::int32_t Release() override;
    TFont& GetFont(TColor color, const QString& name, int size, TFontStyles style) override;

    std::int32_t RefCount() const { return m_refs.Count(); }
    // Objects alive now, to find leaks and double frees.
    static int Instances() { return s_instances.load(); }

private:
    TFontDefault();
    ~TFontDefault();

    TRefCountGuard m_refs;
    static std::atomic<int> s_instances;
};

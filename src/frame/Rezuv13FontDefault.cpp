/*
 * Gives QFont a text colour and a style set, and adds a font object that counts its own
 * references. New takes the first reference on behalf of a shared_ptr, AddRef and QueryInterface
 * add more, and the Release that brings the count to zero deletes the object.
 */
#include "frame/Rezuv13FontDefault.h"

#include <QGuiApplication>

const TPropriedadeFonte PropriedadeFonte = { FonteCor, FonteNome, FonteTamanho, FonteEstilo };

const QUuid IUnknownIid(QStringLiteral("{00000000-0000-0000-C000-000000000046}"));
const QUuid IFontDefault::Iid(QStringLiteral("{6B1C3E52-0F4A-4D39-9B7E-2C5A8E1D4F60}"));

std::atomic<int> TFontDefault::s_instances { 0 };

QColor ColorToQColor(TColor color)
{
    // Red is the lowest byte: clMoneyGreen, 0xC0DCC0, gives red 192, green 220 and blue 192.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TFontStyles TFont::Style() const
{
    TFontStyles style;
    style.setFlag(TFontStyle::fsBold, bold());
    style.setFlag(TFontStyle::fsItalic, italic());
    style.setFlag(TFontStyle::fsUnderline, underline());
    style.setFlag(TFontStyle::fsStrikeOut, strikeOut());
    return style;
}

void TFont::SetStyle(TFontStyles style)
{
    setBold(style.testFlag(TFontStyle::fsBold));
    setItalic(style.testFlag(TFontStyle::fsItalic));
    setUnderline(style.testFlag(TFontStyle::fsUnderline));
    setStrikeOut(style.testFlag(TFontStyle::fsStrikeOut));
}

bool TRefCountGuard::Release(std::int32_t* remaining)
{
    const std::int32_t count = --m_count;
    if (remaining) {
        *remaining = count;
    }
    // The guard rises only when the count reaches 0. If the count goes 0, 1, 0 again during
    // destruction, the guard becomes 2 and the second caller is told not to delete.
    return count == 0 && ++m_guard == 1;
}

TFontDefault::TFontDefault()
{
    ++s_instances;
}

TFontDefault::~TFontDefault()
{
    --s_instances;
}

std::shared_ptr<IFontDefault> TFontDefault::New()
{
    auto* font = new TFontDefault();
    // The count starts at 0, so this is the reference that the deleter gives back. References
    // taken elsewhere can keep the object alive after the shared_ptr is gone.
    font->AddRef();
    return std::shared_ptr<IFontDefault>(font, [](IFontDefault* f) { f->Release(); });
}

std::int32_t TFontDefault::QueryInterface(const QUuid& iid, void** object)
{
    if (!object) {
        return InterfaceStatus::NoInterface;
    }
    if (iid == IFontDefault::Iid || iid == IUnknownIid) {
        *object = static_cast<IFontDefault*>(this);
        // The caller receives a reference of its own and must Release it.
        AddRef();
        return InterfaceStatus::Ok;
    }
    *object = nullptr;
    return InterfaceStatus::NoInterface;
}

std::int32_t TFontDefault::AddRef()
{
    return m_refs.AddRef();
}

std::int32_t TFontDefault::Release()
{
    // Held in a local because no member may be touched after delete this.
    std::int32_t remaining = 0;
    if (m_refs.Release(&remaining)) {
        delete this;
    }
    return remaining;
}

TFont& TFontDefault::GetFont(TColor color, const QString& name, int size, TFontStyles style)
{
    SetColor(color);
    setFamily(name);
    // Size 0 is the window library's default size, as in the font class it stands for.
    setPointSize(size > 0 ? size : QGuiApplication::font().pointSize());
    SetStyle(style);
    return *this;
}

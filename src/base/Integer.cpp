/*
 * Parses whole decimal numbers out of text, with one core that reports failure as an empty
 * optional and two wrappers that throw instead. The wrappers differ only in the range they pass to
 * that core.
 */
#include "base/Integer.h"

#include "base/Exception.h"

#include <QRegularExpression>

namespace {
    // Quotes the text as it came in, untrimmed. Being noreturn, it lets the callers dereference
    // their optional right after the check.
    [[noreturn]] void notAnInteger(const QString& text)
    {
        throw Exception(QStringLiteral("\"%1\" não é um valor inteiro válido").arg(text));
    }
} // namespace

namespace Integer {
    std::optional<qlonglong> parse(const QString& text, qlonglong low, qlonglong high)
    {
        // Digits only: no hexadecimal, no group separators, no decimals.
        static const QRegularExpression decimal(QStringLiteral("^[-+]?[0-9]+$"));
        const QString trimmed = text.trimmed();
        if (!decimal.match(trimmed).hasMatch()) {
            return std::nullopt;
        }
        bool ok = false;
        const qlonglong value = trimmed.toLongLong(&ok);
        // ok is false when the digits overflow 64 bits. With the default range " 42 " gives 42,
        // while "2147483648" parses but is refused as one above the int maximum.
        if (!ok || value < low || value > high) {
            return std::nullopt;
        }
        return value;
    }

    int toInt(const QString& text)
    {
        const std::optional<qlonglong> value = parse(text);
        if (!value) {
            notAnInteger(text);
        }
        // The cast loses nothing, because parse's default range is exactly that of int.
        return int(*value);
    }

    qlonglong toLongLong(const QString& text)
    {
        const std::optional<qlonglong> value
            = parse(text, std::numeric_limits<qlonglong>::min(), std::numeric_limits<qlonglong>::max());
        if (!value) {
            notAnInteger(text);
        }
        return *value;
    }
} // namespace Integer

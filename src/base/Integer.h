#pragma once

#include <QString>
#include <limits>
#include <optional>

// Whole numbers read from text (settings, separated text files, database fields).
namespace Integer {
    // The decimal integer the text holds: an optional sign and digits, spaces around ignored.
    // Nothing when the text is anything else or the number lies outside [low, high].
    std::optional<qlonglong> parse(const QString& text, qlonglong low = std::numeric_limits<int>::min(),
                                   qlonglong high = std::numeric_limits<int>::max());

    // As parse within int, or throws Exception: "x" não é um valor inteiro válido.
    int toInt(const QString& text);
    // As parse within 64 bits, or throws the same Exception.
    qlonglong toLongLong(const QString& text);
} // namespace Integer

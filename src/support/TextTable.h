#pragma once

#include <QHash>
#include <QString>
#include <array>
#include <cstddef>
#include <string_view>

// One entry of a text table: its enumerator, identifier and built-in text, each written once.
template <typename EntryEnum> struct TextRow
{
    EntryEnum entry;
    const char* id;
    const char16_t* text;
};

// True when row i holds enumerator i and no identifier repeats: an entry then finds its row by number.
template <typename EntryEnum, std::size_t N>
constexpr bool wellFormedRows(const std::array<TextRow<EntryEnum>, N>& rows)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(rows[i].entry) != i) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (std::string_view(rows[i].id) == std::string_view(rows[j].id)) {
                return false;
            }
        }
    }
    return true;
}

// A module of named texts. Each entry keeps its built-in text and its current text;
// readers always get the current text at the moment they ask.
class TextTable
{
public:
    template <typename EntryEnum, std::size_t N>
    TextTable(QString tableName, const std::array<TextRow<EntryEnum>, N>& rows)
        : m_tableName(std::move(tableName))
    {
        for (const TextRow<EntryEnum>& row : rows) {
            add(row.id, QString::fromUtf16(row.text));
        }
    }

    const QString& tableName() const { return m_tableName; }
    // Full name, e.g. "tulmmsg.__traco". Throws Exception for a name the table does not hold.
    QString text(const QString& fullName) const;
    QString builtInText(const QString& fullName) const;
    bool contains(const QString& fullName) const;
    // Loading a translation would change the current text; nothing in the tool does it today.
    void setCurrentText(const QString& fullName, const QString& text);

private:
    struct Entry
    {
        QString builtIn;
        QString current;
    };
    const Entry& entry(const QString& fullName) const;
    void add(const char* id, const QString& text);

    QString m_tableName;
    QHash<QString, Entry> m_entries;
};

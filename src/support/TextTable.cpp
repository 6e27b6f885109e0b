/*
 * Stores and finds texts under full names made of table name, dot and identifier; both text
 * readers go through entry(), which turns an unknown name into an Exception.
 */
#include "support/TextTable.h"

#include "base/Exception.h"

void TextTable::add(const char* id, const QString& text)
{
    m_entries.insert(m_tableName + QLatin1Char('.') + QString::fromLatin1(id), Entry { text, text });
}

const TextTable::Entry& TextTable::entry(const QString& fullName) const
{
    const auto it = m_entries.constFind(fullName);
    if (it == m_entries.constEnd()) {
        // A misspelt name must never turn into an empty text on screen.
        throw Exception(QStringLiteral("Texto \"%1\" não existe na tabela %2.").arg(fullName, m_tableName));
    }
    return it.value();
}

QString TextTable::text(const QString& fullName) const
{
    return entry(fullName).current;
}

QString TextTable::builtInText(const QString& fullName) const
{
    return entry(fullName).builtIn;
}

bool TextTable::contains(const QString& fullName) const
{
    return m_entries.contains(fullName);
}

void TextTable::setCurrentText(const QString& fullName, const QString& text)
{
    // Called only for its throw: operator[] below would otherwise insert an empty entry for an
    // unknown name.
    entry(fullName);
    m_entries[fullName].current = text;
}

#pragma once

#include <QHash>
#include <QString>
#include <initializer_list>
#include <utility>

// A module of named texts. Each entry keeps its built-in text and its current text;
// readers always get the current text at the moment they ask.
class TextTable
{
public:
    TextTable(QString tableName, std::initializer_list<std::pair<const char*, QString>> entries);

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

    QString m_tableName;
    QHash<QString, Entry> m_entries;
};

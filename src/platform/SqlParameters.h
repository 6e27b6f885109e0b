#pragma once

#include <QList>
#include <QString>

namespace Platform {
    // The two SQL dialects differ in what starts a comment and whether a backslash escapes inside quotes.
    enum class SqlDialect
    {
        Sqlite,
        MariaDb,
    };

    // One use of a named parameter in SQL text: ":NAME" at position, length counting the colon.
    struct SqlParameterUse
    {
        qsizetype position = 0;
        qsizetype length = 0;
        QString name;

        bool operator==(const SqlParameterUse&) const = default;
    };

    // Finds every ":NAME" outside quoted text, quoted names and comments, in order of appearance.
    // A name starts with a letter or "_" and goes on with letters, digits and "_"; "::" is never a
    // parameter. Unterminated quotes or comments run to the end of the text.
    QList<SqlParameterUse> scanSqlParameters(const QString& sql, SqlDialect dialect);

    // The SQL text with each use replaced by the engine's positional marker "?".
    QString positionalSql(const QString& sql, const QList<SqlParameterUse>& uses);

    // Parameter names in order of first use, each once (compared without regard to case).
    QStringList distinctParameterNames(const QList<SqlParameterUse>& uses);
} // namespace Platform

/*
 * Finds named parameters in SQL text and rewrites the text with positional markers.
 * scanSqlParameters walks the text once from left to right, jumps over quotes, bracketed names and
 * comments as the dialect defines them, and records where each parameter stands. positionalSql
 * needs that list together with the very text it was made from, while distinctParameterNames needs
 * only the list. Nothing is kept between calls.
 */
#include "platform/SqlParameters.h"

#include <QStringList>

namespace Platform {
    namespace {
        bool isNameStart(QChar c)
        {
            return c.isLetter() || c == QLatin1Char('_');
        }

        bool isNamePart(QChar c)
        {
            return c.isLetterOrNumber() || c == QLatin1Char('_');
        }

        // Index just after the quoted run that starts at start with the quote character quote.
        qsizetype skipQuoted(const QString& sql, qsizetype start, QChar quote, bool backslashEscapes)
        {
            const qsizetype size = sql.size();
            qsizetype i = start + 1;
            while (i < size) {
                const QChar c = sql.at(i);
                if (backslashEscapes && c == QLatin1Char('\\')) {
                    // The escaped character is skipped too, so an escaped quote does not end the
                    // run. A backslash at the very end takes i past size, and the final return
                    // still gives size.
                    i += 2;
                    continue;
                }
                if (c == quote) {
                    // A doubled quote stands for one quote character inside the text.
                    if (i + 1 < size && sql.at(i + 1) == quote) {
                        i += 2;
                        continue;
                    }
                    return i + 1;
                }
                ++i;
            }
            return size;
        }

        qsizetype skipToLineEnd(const QString& sql, qsizetype start)
        {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), start);
            return end < 0 ? sql.size() : end + 1;
        }
    } // namespace

    QList<SqlParameterUse> scanSqlParameters(const QString& sql, SqlDialect dialect)
    {
        const bool mariaDb = dialect == SqlDialect::MariaDb;
        const qsizetype size = sql.size();
        QList<SqlParameterUse> uses;
        qsizetype i = 0;
        while (i < size) {
            const QChar c = sql.at(i);
            const QChar next = i + 1 < size ? sql.at(i + 1) : QChar();
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                i = skipQuoted(sql, i, c, mariaDb);
            } else if (c == QLatin1Char('`')) {
                i = skipQuoted(sql, i, c, false);
            } else if (c == QLatin1Char('[') && !mariaDb) {
                const qsizetype end = sql.indexOf(QLatin1Char(']'), i + 1);
                i = end < 0 ? size : end + 1;
            } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
                // MariaDB wants a blank or control character after "--"; without it, "1--1" is arithmetic.
                const QChar after = i + 2 < size ? sql.at(i + 2) : QChar(QLatin1Char(' '));
                if (!mariaDb || after.isSpace() || after.category() == QChar::Other_Control) {
                    i = skipToLineEnd(sql, i);
                } else {
                    i += 2;
                }
            } else if (c == QLatin1Char('#') && mariaDb) {
                i = skipToLineEnd(sql, i);
            } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
                i = end < 0 ? size : end + 2;
            } else if (c == QLatin1Char(':')) {
                if (next == QLatin1Char(':')) {
                    // Both colons go at once; otherwise the second one would start a parameter in
                    // "::name".
                    i += 2;
                } else if (isNameStart(next) && (i == 0 || !isNamePart(sql.at(i - 1)))) {
                    qsizetype end = i + 2;
                    while (end < size && isNamePart(sql.at(end))) {
                        ++end;
                    }
                    // In "x=:ab" the colon is at 2 and end is 5, which gives position 2, length 3
                    // and name "ab".
                    uses.append({ i, end - i, sql.mid(i + 1, end - i - 1) });
                    i = end;
                } else {
                    ++i;
                }
            } else {
                ++i;
            }
        }
        return uses;
    }

    // The uses must be in ascending order without overlap, as the scan yields them. In "a=:x and
    // b=:y" the first use moves from to 4, the next piece is " and b=", and the result is "a=? and
    // b=?". A repeated name gets a marker each time, so values are bound per use, not per distinct
    // name.
    QString positionalSql(const QString& sql, const QList<SqlParameterUse>& uses)
    {
        QString result;
        result.reserve(sql.size());
        qsizetype from = 0;
        for (const auto& use : uses) {
            result += QStringView(sql).mid(from, use.position - from);
            result += QLatin1Char('?');
            from = use.position + use.length;
        }
        result += QStringView(sql).mid(from);
        return result;
    }

    // The spelling of the first use wins: ":Id" followed by ":ID" gives just "Id".
    QStringList distinctParameterNames(const QList<SqlParameterUse>& uses)
    {
        QStringList names;
        for (const auto& use : uses) {
            if (!names.contains(use.name, Qt::CaseInsensitive)) {
                names.append(use.name);
            }
        }
        return names;
    }
} // namespace Platform

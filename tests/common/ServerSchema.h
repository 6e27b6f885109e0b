#pragma once

// The election's shape on a MariaDB server as SHOW CREATE shows it, for tests that compare it with
// what it was before something that must not change it.

#include "platform/MariaDbSchema.h"

#include <QMap>
#include <algorithm>
#include <QRegularExpression>
#include <QStringList>

namespace ServerSchema {
    // SHOW CREATE TABLE of every table under "table <name>" and SHOW CREATE TRIGGER of every trigger
    // under "trigger <name>", its table first. Left out: the numbering a table goes on with
    // (AUTO_INCREMENT=n), which is the rows', and when a trigger was made.
    inline QMap<QString, QString> shown(Platform::MariaDbServerSession& session)
    {
        static const QRegularExpression numbering(QStringLiteral(" AUTO_INCREMENT=[0-9]+"));
        QMap<QString, QString> shown;
        for (const Platform::ServerTable& table : session.tables()) {
            session.stream(QStringLiteral("SHOW CREATE TABLE ") + Platform::serverName(table.name),
                           [&](const char* const* values, const unsigned long*) {
                               shown.insert(QStringLiteral("table ") + table.name,
                                            QString::fromUtf8(values[1]).remove(numbering));
                           });
        }
        for (const Platform::ServerTrigger& t : session.triggers()) {
            shown.insert(QStringLiteral("trigger ") + t.name,
                         t.table + QStringLiteral(": ") + t.statement + QStringLiteral(" / ") + t.sqlMode
                             + QStringLiteral(" / ") + t.characterSetClient + QStringLiteral(" / ")
                             + t.collationConnection + QStringLiteral(" / ") + t.definer);
        }
        return shown;
    }

    // Empty when now shows what before showed; else every table or trigger missing, added or changed,
    // a changed one with the lines it lost (-) and gained (+).
    inline QString difference(const QMap<QString, QString>& before, const QMap<QString, QString>& now)
    {
        QStringList found;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (!now.contains(it.key())) {
                found << it.key() + QStringLiteral(": missing");
            } else if (now.value(it.key()) != it.value()) {
                const QStringList was = it.value().split(QLatin1Char('\n'));
                const QStringList is = now.value(it.key()).split(QLatin1Char('\n'));
                QStringList lines;
                for (const QString& line : was) {
                    if (!is.contains(line)) {
                        lines << QStringLiteral("  - ") + line;
                    }
                }
                for (const QString& line : is) {
                    if (!was.contains(line)) {
                        lines << QStringLiteral("  + ") + line;
                    }
                }
                if (lines.isEmpty()) { // the same lines in another order
                    lines << QStringLiteral("  was: ") + it.value() << QStringLiteral("  is: ") + now.value(it.key());
                }
                found << it.key() + QStringLiteral(" changed:\n") + lines.join(QLatin1Char('\n'));
            }
        }
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (!before.contains(it.key())) {
                found << it.key() + QStringLiteral(": added");
            }
        }
        return found.join(QLatin1Char('\n'));
    }

    // True when a swap of tables (an import's, a new election's) left tables of its own behind.
    inline bool swapLeftovers(const QMap<QString, QString>& shown)
    {
        return std::any_of(shown.keyBegin(), shown.keyEnd(), [](const QString& key) { return key.contains("_vzd_"); });
    }

    // True when a swap was done and its triggers are still to be put back: kept in vzd_gatilhos_vzd_new
    // beside the tables set aside (where they went with the RENAME), for the next swap to put back.
    inline bool triggersPending(const QMap<QString, QString>& shown)
    {
        return shown.contains("table vzd_gatilhos_vzd_new")
            && std::any_of(shown.keyBegin(), shown.keyEnd(), [](const QString& key) { return key.endsWith("_vzd_old"); });
    }

    // difference(), the swap's own tables left aside, and every trigger too when triggersAside.
    inline QString differenceBesideSwap(QMap<QString, QString> before, QMap<QString, QString> now, bool triggersAside)
    {
        const auto aside = [triggersAside](QMap<QString, QString>::iterator it) {
            return it.key().contains("_vzd_") || (triggersAside && it.key().startsWith("trigger "));
        };
        before.removeIf(aside);
        now.removeIf(aside);
        return difference(before, now);
    }
} // namespace ServerSchema

#include "platform/RunningPrograms.h"

#include <QDir>
#include <QFile>
#include <pwd.h>
#include <unistd.h>
#include <vector>

// Every process is a folder /proc/<pid>; its status names it (as pkill reads it), tells whether it
// has ended, and gives its owner.
namespace Platform {
    namespace {
        QString accountName(uid_t uid)
        {
            std::vector<char> buffer(16384);
            passwd entry {};
            passwd* found = nullptr;
            if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
                return QString::fromLocal8Bit(found->pw_name);
            }
            return QString::number(uid);
        }
    } // namespace

    std::optional<QList<RunningProgram>> programsNamed(const QString& prefix)
    {
        QDir proc(QStringLiteral("/proc"));
        if (!proc.exists(QStringLiteral("self"))) {
            return std::nullopt;
        }
        QList<RunningProgram> found;
        for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number) {
                continue;
            }
            QFile status(proc.filePath(entry) + QStringLiteral("/status"));
            if (!status.open(QIODevice::ReadOnly)) {
                continue; // ended while the list was read
            }
            QString name;
            bool ended = false;
            qint64 uid = -1;
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Name:")) {
                    name = QString::fromUtf8(line.mid(5).trimmed());
                } else if (line.startsWith("State:")) {
                    const QByteArray state = line.mid(6).trimmed();
                    ended = state.startsWith('Z') || state.startsWith('X');
                } else if (line.startsWith("Uid:")) {
                    // The real owner: the one a kill is checked against.
                    uid = line.mid(4).simplified().split(' ').value(0).toLongLong();
                }
            }
            if (ended || uid < 0 || !name.startsWith(prefix)) {
                continue;
            }
            found.append({ pid, accountName(uid_t(uid)), uid_t(uid) != ::getuid() });
        }
        return found;
    }
} // namespace Platform

/*
 * Watches one folder with inotify on a background thread and keeps the time of the first file
 * whose name matches. The constructor sets up the watch before it starts the thread; watch()
 * stores the time and ends. msAfter() can be called meanwhile, as both sides share atomics, and
 * the destructor joins the thread before it closes the descriptor that thread reads.
 */
#include "FileArrival.h"

#include <cstdio>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

FileArrival::FileArrival(const QString& folder, const QRegularExpression& name)
    : m_name(name)
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // When the watch cannot be set up no thread starts, and msAfter() keeps returning -1.
    if (m_fd < 0 || inotify_add_watch(m_fd, folder.toLocal8Bit().constData(), IN_CREATE | IN_MOVED_TO) < 0) {
        std::fprintf(stderr, "bench-tool: cannot watch %s\n", qPrintable(folder));
        return;
    }
    m_thread = std::thread([this] { watch(); });
}

FileArrival::~FileArrival()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_fd >= 0) {
        close(m_fd);
    }
}

double FileArrival::msAfter(Clock::time_point since) const
{
    if (!m_seen) {
        return -1;
    }
    const Clock::time_point arrived { Clock::duration(m_arrived.load()) };
    return std::chrono::duration<double, std::milli>(arrived - since).count();
}

void FileArrival::watch()
{
    alignas(inotify_event) char buffer[4096];
    pollfd fd { m_fd, POLLIN, 0 };
    while (!m_stop && !m_seen) {
        // Woken every few milliseconds to see whether to stop; an event wakes it at once.
        if (poll(&fd, 1, 20) <= 0) {
            continue;
        }
        // Taken before the read and the name matching, so that their cost stays out of the
        // measured time.
        const auto now = Clock::now();
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // A record is its header plus len bytes of name, so the next one starts past both.
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->len > 0 && m_name.match(QString::fromLocal8Bit(event->name)).hasMatch()) {
                // The time goes in before the flag: msAfter() reads m_arrived only once it has
                // found m_seen set.
                m_arrived = now.time_since_epoch().count();
                m_seen = true;
                break;
            }
        }
    }
}

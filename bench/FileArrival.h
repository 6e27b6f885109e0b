#pragma once

#include <QRegularExpression>
#include <QString>
#include <atomic>
#include <chrono>
#include <thread>

// Notes, from a thread of its own, the moment a file whose name matches appears in a folder
// (created there or renamed into it): the end of one step of an action, seen from outside while
// the user-interface thread is still busy with the action. Linux only (inotify).
class FileArrival
{
public:
    using Clock = std::chrono::steady_clock;

    FileArrival(const QString& folder, const QRegularExpression& name);
    ~FileArrival();
    FileArrival(const FileArrival&) = delete;
    FileArrival& operator=(const FileArrival&) = delete;

    // Milliseconds from since to the first matching arrival; -1 when none was seen.
    double msAfter(Clock::time_point since) const;

private:
    void watch();

    QRegularExpression m_name;
    int m_fd = -1;
    std::atomic<bool> m_stop { false };
    std::atomic<Clock::rep> m_arrived { 0 };
    std::atomic<bool> m_seen { false };
    std::thread m_thread;
};

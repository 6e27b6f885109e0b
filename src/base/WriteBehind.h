#pragma once

#include <QtGlobal>
#include <deque>
#include <utility>

// Keeps a long copy's new bytes flowing to the disk while the copy goes on, so that the final flush
// finds little left to write and the windows do not freeze at the end. After each step the copy
// names the range it just wrote: its write-back starts at once, and the copy waits for the ranges
// written more than InFlightBytes earlier, so unwritten pages never pile up in memory. It never
// replaces the final flush: only that one makes the file durable. Where the system offers no such
// call, nothing happens.
class WriteBehind
{
public:
    static constexpr qint64 InFlightBytes = 32 * 1024 * 1024;

    // fd: a descriptor open for writing, which must outlive this object.
    explicit WriteBehind(int fd);

    // length bytes at offset were just written.
    void written(qint64 offset, qint64 length);

private:
    int m_fd;
    qint64 m_inFlight = 0;
    std::deque<std::pair<qint64, qint64>> m_started; // offset, length
};

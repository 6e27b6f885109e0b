/*
 * Starts write-back of each range as it is reported and keeps a queue of started ranges, oldest
 * first, to wait on once too much is pending.
 */
#include "base/WriteBehind.h"

#include <fcntl.h>

WriteBehind::WriteBehind(int fd)
    : m_fd(fd)
{
}

void WriteBehind::written(qint64 offset, qint64 length)
{
    // A zero length must not get through: sync_file_range takes it as "up to the end of the file".
    if (m_fd < 0 || length <= 0) {
        return;
    }
    // Failures are left to the final flush: it reports every write the disk refused.
    ::sync_file_range(m_fd, offset, length, SYNC_FILE_RANGE_WRITE);
    m_started.emplace_back(offset, length);
    m_inFlight += length;
    // With steps of 8 MiB, the fifth brings the total to 40 MiB, so the first range is waited for
    // and 32 MiB remain.
    while (m_inFlight > InFlightBytes && !m_started.empty()) {
        const auto [oldOffset, oldLength] = m_started.front();
        m_started.pop_front();
        m_inFlight -= oldLength;
        ::sync_file_range(m_fd, oldOffset, oldLength,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
}

#include "base/WriteBehind.h"

// No call here starts the write-back of a range: the final flush writes it all.
WriteBehind::WriteBehind(int fd)
    : m_fd(fd)
{
}

void WriteBehind::written(qint64, qint64) { }

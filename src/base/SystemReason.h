#pragma once

#include <QString>
#include <system_error>

class QFileDevice;

// The system's reason for a failed file operation, in the user's words (Portuguese), and what to do
// about the causes the user can fix. The one place that turns a system error into text.
namespace SystemReason {
    // The reason for a system error number (errno): "não há espaço livre no disco", "permissão
    // negada", ...; an unknown number is given with the system's own text.
    QString of(int error);
    // The reason for errno as it is now.
    QString last();
    // The reason a read or write of file failed; error is errno saved right after the failed call
    // (Qt reports a short write as no error at all, and a full disk often ends in one).
    QString of(const QFileDevice& file, int error);
    // The reason for a failure of the standard library's file operations.
    QString of(const std::error_code& error);
    // Whether a failure's text says that the disk is full, in these words or in SQLite's.
    bool saysDiskFull(const QString& failure);
    // What the user can do about a failure to write in folder, when the cause is one to fix there:
    // no write permission, or less room than needed (bytes; 0 when not known). Empty for any other
    // cause: the failure's own text says what to do.
    QString remedy(const QString& failure, const QString& folder, qint64 needed = 0);
} // namespace SystemReason

#pragma once

#include <QString>
#include <QStringList>

// Faults of a folder made real for a test: a small disk, a read-only folder. The mounts live in the
// test program's own mount namespace (root only) and go when the object does.
class PrivateMounts
{
public:
    // Makes the namespace; call first in main, while the program has a single thread. Whether
    // mounts can be made (available() tells it later).
    static bool enter();
    static bool available();

    PrivateMounts() = default;
    ~PrivateMounts() { undo(); }
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    // A file system of bytes at path (made when missing).
    bool tmpfs(const QString& path, qint64 bytes);
    // The folder at path (made when missing) bound onto itself, read-only: not even root writes there.
    bool readOnly(const QString& path);
    // Unmounts, last first.
    void undo();

private:
    QStringList m_mounts;
};

/*
 * Gives the process a mount namespace of its own and makes tmpfs and read-only bind mounts in it.
 * enter() keeps its outcome for available(). tmpfs() and readOnly() list what they mount, and
 * undo() works back through that list.
 */
#include "PrivateMounts.h"

#include <QDir>
#include <QFile>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {
    bool g_entered = false;
} // namespace

bool PrivateMounts::enter()
{
    // Without MS_PRIVATE on the whole tree, mounts made later could propagate back to the
    // namespace the process came from.
    g_entered = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return g_entered;
}

bool PrivateMounts::available()
{
    return g_entered;
}

bool PrivateMounts::tmpfs(const QString& path, qint64 bytes)
{
    QDir().mkpath(path);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) != 0) {
        return false;
    }
    m_mounts << path;
    return true;
}

bool PrivateMounts::readOnly(const QString& path)
{
    QDir().mkpath(path);
    const QByteArray native = QFile::encodeName(path);
    if (::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0) {
        return false;
    }
    m_mounts << path;
    // MS_BIND ignores MS_RDONLY when the mount is made, so a remount sets it. The path is listed
    // by then: undo() removes it even if this fails.
    return ::mount(nullptr, native.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void PrivateMounts::undo()
{
    for (auto it = m_mounts.crbegin(); it != m_mounts.crend(); ++it) {
        ::umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
    }
    m_mounts.clear();
}

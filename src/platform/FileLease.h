#pragma once

#include <QString>

namespace Platform {
    // A write lease on a file, asked of the kernel. It is granted only while no other open file
    // description of the file exists, in any process, of any account, in any PID namespace, this
    // process included; and while it is held another process's open() of the file waits until it is
    // given up. Where the system has no such lease (another system, a network mount, a file of
    // another account without the privilege to lease it) it is never held, and nobody can promise
    // that the file is free.
    class WriteLease
    {
    public:
        // Opens the file at path (a link is not followed) and asks for the lease.
        explicit WriteLease(const QString& path);
        ~WriteLease();
        WriteLease(const WriteLease&) = delete;
        WriteLease& operator=(const WriteLease&) = delete;

        bool isHeld() const;
        // Held, and nobody has tried to open the file since it was taken.
        bool unbroken() const;
        // Gives the lease up; the file stays open here.
        void release();
        // Gives the lease up and asks for it again on the same file, wherever its names are now:
        // true when it was granted (nobody has opened it meanwhile); given up again either way.
        bool askAgain();
        // The leased file is the one path names now, and path is its only name.
        bool isOnlyNameOf(const QString& path) const;
        // The leased file's owner, group and mode are file's.
        bool sameOwnerAndModeAs(const QString& file) const;
        // The leased file's data and size on the disk.
        bool flush() const;

    private:
        int m_fd = -1;
        bool m_held = false;
    };

    // Gives file the owner, group, mode, access lists and extended attributes of model (and drops
    // the attributes model does not have). Empty text when every one is carried, else why not.
    QString carryAttributes(const QString& model, const QString& file);
} // namespace Platform

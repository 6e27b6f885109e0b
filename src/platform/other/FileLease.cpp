#include "platform/FileLease.h"

// No lease to ask for here: the file is never known to be free, and the import keeps its journaled
// restore.
namespace Platform {
    WriteLease::WriteLease(const QString&) { }

    WriteLease::~WriteLease() = default;

    bool WriteLease::isHeld() const
    {
        return false;
    }

    bool WriteLease::unbroken() const
    {
        return false;
    }

    void WriteLease::release() { }

    bool WriteLease::askAgain()
    {
        return false;
    }

    bool WriteLease::isOnlyNameOf(const QString&) const
    {
        return false;
    }

    bool WriteLease::sameOwnerAndModeAs(const QString&) const
    {
        return false;
    }

    bool WriteLease::flush() const
    {
        return false;
    }

    QString carryAttributes(const QString&, const QString&)
    {
        return QStringLiteral("sem suporte neste sistema");
    }
} // namespace Platform

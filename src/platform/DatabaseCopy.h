#pragma once

#include "base/Exception.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

// Whole-copy operations on the election database, whichever engine holds it. On both engines
// a copy is an SQLite election file, so a copy made on one road imports on the other.
// Failures are thrown as Exception with a Portuguese message that says what happened and what to do.
class IDatabaseCopy
{
public:
    // Bytes (or rows) done so far and in all; called between steps of a long copy.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    virtual ~IDatabaseCopy() = default;

    virtual IDatabaseCopy& SetProgress(Progress progress) = 0;
    // Consistent copy of the election database, taken while others may write, into the SQLite
    // file target: written under a temporary name in target's folder, flushed, renamed when whole.
    virtual IDatabaseCopy& ExportTo(const QString& target) = 0;
    // The copy kept before the election database is replaced or wiped; like ExportTo, but a
    // database that cannot be read as one is still kept, byte for byte where the engine allows.
    // It never replaces a file: when target is taken the copy is named target with -2, -3, ...
    // before its extension. Returns the name given.
    virtual QString SafetyCopy(const QString& target) = 0;
    // Puts the SQLite election file picked in place of the election database so that a crash at
    // any moment leaves the old election or the new one, whole. Returns false, changing nothing,
    // when picked is the election database itself.
    virtual bool RestoreFrom(const QString& picked) = 0;
};

// The connection was lost in the middle of a change: whether the server made it is not known, so
// the message never says that nothing changed.
class ChangeOutcomeUnknown final : public Exception
{
public:
    using Exception::Exception;
};

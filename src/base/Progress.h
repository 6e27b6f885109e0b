#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

// Where long work says how far it got. The work runs on a worker thread; a sink passes what it is
// told to whoever shows it, so every call must be cheap and may come from any one thread.
class IProgress
{
public:
    // What a copy counts: bytes of a file, or rows of a server's tables.
    enum class Unit
    {
        Bytes,
        Rows
    };

    virtual ~IProgress() = default;

    // What is being done from now on, with no measure of how far it got.
    virtual void Step(const QString& what) = 0;
    // How far a counted step got; what names it (empty: the database copy).
    virtual void Done(qint64 done, qint64 total, Unit unit, const QString& what) = 0;

    // The progress call of a copy (done and total in unit), reporting here; this sink must outlive it.
    std::function<void(qint64, qint64)> CopyProgress(Unit unit, const QString& what = {})
    {
        return [this, unit, what](qint64 done, qint64 total) { Done(done, total, unit, what); };
    }
};

// For work that nobody watches: tests, benchmarks.
class NoProgress final : public IProgress
{
public:
    void Step(const QString&) override { }
    void Done(qint64, qint64, Unit, const QString&) override { }
};

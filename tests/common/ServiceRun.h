#pragma once

// The actions below the windows, run as the windows run them: on a worker thread of their own,
// reporting to a progress that records what they said.

#include "base/Exception.h"
#include "base/Progress.h"

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>

// What the work said it was doing, in order; onStep runs at each step, on the work's thread.
class RecordingProgress final : public IProgress
{
public:
    std::function<void(const QStringList& stepsSoFar)> onStep;
    // Runs at each report of a long copy, on the work's thread.
    std::function<void(qint64 done, qint64 total)> onCopyReport;

    void Step(const QString& what) override
    {
        QStringList soFar;
        {
            const QMutexLocker lock(&m_mutex);
            m_steps << what;
            soFar = m_steps;
        }
        if (onStep) {
            onStep(soFar);
        }
    }
    void Done(qint64 done, qint64 total, Unit, const QString&) override
    {
        if (onCopyReport) {
            onCopyReport(done, total);
        }
    }
    QStringList steps() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_steps;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_steps;
};

// Runs work on a thread of its own and waits; its failure comes back here. Empty: it succeeded.
// meanwhile runs on this thread while the work runs (it may outlast the work), given the worker.
inline std::exception_ptr onWorker(const std::function<void(IProgress&)>& work, RecordingProgress& progress,
                                   const std::function<void(QThread& worker)>& meanwhile = {})
{
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    worker->start();
    if (meanwhile) {
        meanwhile(*worker);
    }
    worker->wait();
    return failure;
}

inline QString messageOf(const std::exception_ptr& failure)
{
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (const std::exception& e) {
        return exceptionMessage(e);
    }
    return {};
}

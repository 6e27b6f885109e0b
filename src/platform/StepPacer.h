#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace Platform {
    // Sizes the steps of a long copy by the time they take, so that a step lasts about TargetMs
    // on a fast disk and on a slow one alike: between steps the copy reports its progress (the
    // windows repaint) and other programs get at the database. A size is in the copy's own unit
    // (bytes, pages), between smallest and largest; it starts at largest.
    class StepPacer
    {
    public:
        static constexpr qint64 TargetMs = 25;

        StepPacer(qint64 largest, qint64 smallest);

        qint64 size() const { return m_size; }
        // Times the step that starts now.
        void start();
        // The step started last is done: the next one is sized by its time.
        void done();
        // The step just made took ms milliseconds.
        void took(qint64 ms);

    private:
        qint64 m_largest;
        qint64 m_smallest;
        qint64 m_size;
        QElapsedTimer m_clock;
    };
} // namespace Platform

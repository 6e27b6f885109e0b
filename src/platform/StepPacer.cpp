#include "platform/StepPacer.h"

#include <algorithm>

namespace Platform {
    StepPacer::StepPacer(qint64 largest, qint64 smallest)
        : m_largest(std::max<qint64>(largest, 1))
        , m_smallest(std::clamp<qint64>(smallest, 1, m_largest))
        , m_size(m_largest)
    {
    }

    void StepPacer::start()
    {
        m_clock.start();
    }

    void StepPacer::done()
    {
        took(m_clock.elapsed());
    }

    void StepPacer::took(qint64 ms)
    {
        if (ms > TargetMs) {
            // A slow disk: at once to the size that would have lasted the target.
            m_size = std::max(m_smallest, m_size * TargetMs / ms);
        } else if (ms < TargetMs / 2) {
            // Faster again: grow back step by step, so one lucky step does not undo it.
            m_size = std::min(m_largest, m_size * 2);
        }
    }
} // namespace Platform

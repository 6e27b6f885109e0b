/*
 * Stamps a timer's ticks in milliseconds on the caller's clock and finds the widest gap between
 * them; start() begins a new series, which longestUntil() then walks in order.
 */
#include "StallWatch.h"

StallWatch::StallWatch(const QElapsedTimer* clock, int intervalMs)
    : m_clock(clock)
{
    // A coarse timer may fire up to 5 % late on its own; a late tick must mean a busy loop.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_ticks << nowMs(); });
}

void StallWatch::start()
{
    m_ticks.clear();
    // Room for 65536 ticks, about 327 s at 5 ms, before the list has to grow.
    m_ticks.reserve(1 << 16);
    m_ticks << nowMs();
    m_timer.start();
}

StallWatch::Stall StallWatch::longestUntil(double endMs) const
{
    Stall longest;
    double previous = m_ticks.isEmpty() ? endMs : m_ticks.constFirst();
    auto consider = [&](double tick) {
        if (tick - previous > longest.ms) {
            longest = Stall { tick - previous, previous };
        }
        previous = tick;
    };
    for (double tick : m_ticks) {
        if (tick > endMs) {
            break;
        }
        consider(tick);
    }
    // With ticks at 0, 5 and 40 and endMs 100, this last gap wins: 60 ms, begun at 40.
    consider(endMs);
    return longest;
}

double StallWatch::nowMs() const
{
    return double(m_clock->nsecsElapsed()) / 1e6;
}

#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

// Watches the user-interface thread's event loop: a timer ticks every few milliseconds whenever the
// loop runs, the nested loops of boxes and progress dialogs included. A gap between two ticks is a
// time in which the windows could neither repaint nor take a click.
class StallWatch : public QObject
{
public:
    struct Stall
    {
        double ms = 0; // the longest gap
        double atMs = 0; // when it began
    };

    // Finer than the eye, and coarse enough to cost nothing measurable.
    static constexpr int DefaultIntervalMs = 5;

    // Ticks are stamped on clock, which the caller starts.
    explicit StallWatch(const QElapsedTimer* clock, int intervalMs = DefaultIntervalMs);

    // Ticks from now on; now counts as the first tick.
    void start();
    // The longest gap between consecutive ticks up to endMs, the gap from the last tick to endMs included.
    Stall longestUntil(double endMs) const;
    int intervalMs() const { return m_timer.interval(); }

private:
    double nowMs() const;

    const QElapsedTimer* m_clock;
    QTimer m_timer;
    QList<double> m_ticks;
};

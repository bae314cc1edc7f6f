#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

// The longest time this thread's event loop went without turning while the monitor ran: a 5 ms
// timer notes the gap between its firings. A thread that waits for a process or a keyring shows
// the whole wait as one gap.
class EventLoopGap {
public:
    EventLoopGap()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }

    // The longest gap so far, the one still open included.
    qint64 longest() const { return std::max(m_longest, m_clock.elapsed() - m_last); }
    qint64 elapsed() const { return m_clock.elapsed(); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

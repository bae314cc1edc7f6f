/*
 * Returns idle seconds, asking the monitor only when the last reading plus elapsed boot time could
 * have reached the threshold; otherwise that upper bound is returned.
 */
#include "IdleReading.h"

IdleReading::IdleReading(std::shared_ptr<IdleMonitor> monitor, std::function<qint64()> sinceBoot, double threshold)
    : m_monitor(std::move(monitor))
    , m_sinceBoot(std::move(sinceBoot))
    , m_threshold(threshold)
{ }

double IdleReading::seconds()
{
    const std::optional<qint64> boot = m_sinceBoot ? std::optional(m_sinceBoot()) : std::nullopt;
    if (boot && m_last && *boot >= m_last->at) {
        // For example, 10 s read at 5000 ms and now 8000 ms gives 13 s; under a 60 s threshold the
        // monitor is not asked.
        const double atMost = m_last->seconds + double(*boot - m_last->at) / 1000.0;
        if (atMost < m_threshold)
            return atMost;
    }
    const double seconds = m_monitor->secondsSinceInput();
    if (boot)
        m_last = Reading { seconds, *boot };
    return seconds;
}

#pragma once

#include "platform/IdleMonitor.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

// The idle time as the recorder needs it. It grows by no more than the time that passes, so a
// reading well under the threshold says for a while that the user cannot be idle yet, and the
// recorder needs no more than that while nobody is idle: asking the desktop costs a wake-up on
// every window switch. Once the time since could have reached the threshold it is read again;
// while the user is idle, that is at every tick.
class IdleReading {
public:
    // `sinceBoot`: milliseconds on a clock that counts time asleep; empty, every call asks.
    IdleReading(std::shared_ptr<IdleMonitor> monitor, std::function<qint64()> sinceBoot, double threshold);

    double seconds();
    IdleMonitor& monitor() const { return *m_monitor; }

private:
    struct Reading {
        double seconds = 0;
        qint64 at = 0;
    };

    std::shared_ptr<IdleMonitor> m_monitor;
    std::function<qint64()> m_sinceBoot;
    double m_threshold;
    std::optional<Reading> m_last;
};

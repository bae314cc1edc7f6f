#pragma once

#include "core/ActivityEvent.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// Today's stored events with running totals over them, so that asking for the day's time in
// front costs as little late in a heavy day as early in it.
class TodayTotals {
public:
    // One application's time in front today.
    struct AppTime {
        QString name;
        QString bundleID; // the latest identifier met under this name; empty when none
        double seconds = 0;
        bool operator==(const AppTime&) const = default;
    };

    const QList<ActivityEvent>& events() const { return m_events; }
    void set(const QList<ActivityEvent>& events);
    void append(const QList<ActivityEvent>& events);

    // Seconds in front of applications and windows, `open` (the event in progress) included.
    double recordedTime(const std::optional<ActivityEvent>& open) const;
    // Time in front per application name (system applications left out), `open` included: most
    // first, equal times by name, none without time.
    QList<AppTime> appTimes(const std::optional<ActivityEvent>& open) const;

private:
    void count(const ActivityEvent& event);

    QList<ActivityEvent> m_events;
    double m_recorded = 0;
    // Per application, in the order the names were first met.
    QList<AppTime> m_appTimes;
    QHash<QString, qsizetype> m_appTimeIndex;
};

#pragma once

#include "core/ActivityEvent.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QTimeZone>

// The capture's current day: its first instant, the start of the next, and the zone it was taken
// in. Asking which day a moment belongs to costs almost nothing while the zone holds, since a
// window switch asks it every time; the zone is looked at again only when it may have changed.
class CaptureDay {
public:
    // Starts the day that begins at `day`, in the system zone as it is now.
    void set(const QDateTime& day);
    const QDateTime& start() const { return m_start; }
    const QTimeZone& zone() const { return m_zone; }

    // The first instant of the local day holding `at`.
    QDateTime dayOf(const QDateTime& at);
    // Those of `events` that start within the day: the one rule for what is among today's events
    // (an earlier day's or a later day's stays out).
    QList<ActivityEvent> within(const QList<ActivityEvent>& events) const;
    // Whether the zone the day was taken in is still the system's.
    bool zoneHolds(const QDateTime& now);
    // Stretches cut at the local midnights they cross, as they are stored: in the day's zone while
    // it holds at `now`, else in Qt's reading of the zone now.
    QList<ActivityEvent> split(const QList<ActivityEvent>& events, const QDateTime& now);

    static constexpr qint64 zoneRecheckMs = 10000;

private:
    // The C library's reading of the zone.
    struct CZone {
        QByteArray standardName;
        QByteArray daylightName;
        long offset = 0;
        int daylight = 0;
        bool operator==(const CZone&) const = default;
    };

    QDateTime m_start;
    QDateTime m_end; // the start of the next day
    QTimeZone m_zone;
    // The C library's reading when m_zone was last found to hold, and when.
    CZone m_cZone;
    QDateTime m_zoneAskedAt;
    // When the zone was last found to hold, and TZ then (null when unset): with TZ as it was, the
    // zone is taken to hold for a few seconds after.
    QDateTime m_heldAt;
    QByteArray m_heldTz;
};

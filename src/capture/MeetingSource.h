#pragma once

#include "capture/CalendarSource.h"
#include "core/ActivityEvent.h"

#include <QDateTime>
#include <QList>

#include <optional>

class QSettings;

// The day's meetings from the calendar folder, read at most once a minute (and again at once after
// the folder or the choice of calendars changed). Meetings are shown, never stored.
class MeetingSource {
public:
    static constexpr qint64 readIntervalSeconds = 60;

    // A source that does not read the calendar knows no meetings and reports access, so that
    // nothing asks the user for a calendar that is never read.
    MeetingSource(QSettings* settings, bool readsCalendar);

    struct Reading {
        bool hasAccess = false;
        QList<ActivityEvent> meetings;
    };
    // The meetings of the day starting at `dayStart`, when a reading is due at `now`.
    std::optional<Reading> poll(const QDateTime& now, const QDateTime& dayStart);
    // The next poll reads, however recent the last reading.
    void readAgain();

    QList<ActivityEvent> meetings(const QDateTime& from, const QDateTime& to) const;
    CalendarSource& calendar() { return m_calendar; }

private:
    CalendarSource m_calendar;
    std::optional<QDateTime> m_readAt;
};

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

    // Whether a reading is due at `now`; a due reading counts as made.
    bool due(const QDateTime& now);
    // Whether the calendar folder can be read (always, for a source that does not read it).
    bool hasAccess() const;
    // The next due() says yes, however recent the last reading.
    void readAgain();

    QList<ActivityEvent> meetings(const QDateTime& from, const QDateTime& to) const;
    CalendarSource& calendar() { return m_calendar; }

private:
    CalendarSource m_calendar;
    std::optional<QDateTime> m_readAt;
};

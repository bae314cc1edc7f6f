#pragma once

#include "capture/CalendarSource.h"
#include "core/ActivityEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>

#include <functional>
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

    // Where a read's meetings go: `show` gets them while `day` still names the day they were read
    // for; otherwise the next due() says yes.
    void deliverTo(std::function<QDateTime()> day, std::function<void(const QList<ActivityEvent>&)> show);
    // Reads the current day's meetings on a worker thread, so a slow or hostile calendar file
    // never holds up the tick. A read asked for while one runs is made once that one is done.
    QCoro::Task<> read();

private:
    std::function<QDateTime()> m_day;
    std::function<void(const QList<ActivityEvent>&)> m_show;
    bool m_reading = false;
    CalendarSource m_calendar;
    std::optional<QDateTime> m_readAt;
};

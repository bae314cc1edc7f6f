#pragma once

// A read model over a capture controller whose calendar answers a read only once the test opens the
// gate of the read's first day, so that tests can hold a past day's read in flight and answer reads
// in any order.

#include "capture/Capture.h"
#include "core/JournalReader.h"

#include <QCoroTask>
#include <QDate>
#include <QMap>
#include <QTimeZone>

#include <coroutine>
#include <memory>
#include <utility>
#include <vector>

class DayGates {
public:
    // The calendar's meetings, handed out when their read's gate opens.
    QList<ActivityEvent> meetings;
    // Reads asked for, by their first local day.
    QList<QDate> asked;

    void open(const QDate& day)
    {
        m_open.insert(day, true);
        const auto waiting = std::exchange(m_waiting[day], {});
        for (auto handle : waiting)
            handle.resume();
    }

    QCoro::Task<QList<ActivityEvent>> read(QDateTime from, QDateTime to)
    {
        const QDate day = from.toTimeZone(QTimeZone::systemTimeZone()).date();
        asked.append(day);
        co_await Awaiter { this, day };
        QList<ActivityEvent> found;
        for (const ActivityEvent& event : std::as_const(meetings))
            if (event.start < to && event.end > from)
                found.append(event);
        co_return found;
    }

private:
    struct Awaiter {
        DayGates* gates;
        QDate day;
        bool await_ready() const noexcept { return gates->m_open.value(day); }
        void await_suspend(std::coroutine_handle<> handle) { gates->m_waiting[day].push_back(handle); }
        void await_resume() const noexcept { }
    };

    QMap<QDate, bool> m_open;
    QMap<QDate, std::vector<std::coroutine_handle<>>> m_waiting;
};

// The controller's store, settings and day, with the calendar behind `gates`.
inline std::unique_ptr<JournalReader> gatedJournal(Capture& capture, DayGates& gates)
{
    JournalSources sources;
    sources.clock = [&capture] { return capture.now(); };
    sources.today = [&capture] { return capture.day(); };
    sources.todaySoFar = [&capture] { return QList<QList<ActivityEvent>> { capture.eventsSoFar() }; };
    sources.meetings = [&gates](QDateTime from, QDateTime to) { return gates.read(from, to); };
    return std::make_unique<JournalReader>(capture.store(), capture.settings(), std::move(sources));
}

#include "JournalReader.h"

#include "core/LocalDay.h"

#include <QCoroFuture>
#include <QFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>
#include <QtConcurrentRun>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(journalLog, TALLYDAY_APP_ID ".journal")

// Whether an event lies in [from, to); an instant counts at its start.
bool overlaps(const ActivityEvent& event, const QDateTime& from, const QDateTime& to)
{
    if (event.start >= to)
        return false;
    return event.end > from || (event.end == event.start && event.start >= from);
}

QList<ActivityEvent> readDay(const EventStore& store, const QDateTime& day)
{
    try {
        return store.events(day);
    } catch (const std::exception& error) {
        qCWarning(journalLog, "reading a past day's events failed: %s", error.what());
        return {};
    }
}

// Past days are read beside the main thread, several days side by side, each over a connection
// of its own for the length of its read: a page asks for a whole week at once, and reading its
// days one after another was most of the wait. Idle threads end after half a minute.
QThreadPool* readers()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 7));
        return made;
    }();
    return pool;
}

bool readsInMemory(const QString& path)
{
    return path.isEmpty() || path == QStringLiteral(":memory:");
}

// From the start of the earliest of the local days to the end of the latest; `days` is not empty.
std::pair<QDateTime, QDateTime> spanOf(const QList<QDateTime>& days)
{
    const auto [first, last] = std::minmax_element(days.begin(), days.end());
    return { *first, LocalDay::next(*last) };
}

// The meetings among `meetings` that overlap the local day starting at `day`, added to its events.
QList<ActivityEvent> withMeetings(
    QList<ActivityEvent> events, const QList<ActivityEvent>& meetings, const QDateTime& day)
{
    for (const ActivityEvent& meeting : meetings)
        if (overlaps(meeting, day, LocalDay::next(day)))
            events.append(meeting);
    return events;
}

// A day's stored events read on the calling worker thread, over a connection opened and closed
// there, which the connection belongs to.
QList<ActivityEvent> readDayAside(const QString& path, const QDateTime& day)
{
    try {
        const EventStore store = EventStore::openForReading(path);
        return readDay(store, day);
    } catch (const std::exception& error) {
        qCWarning(journalLog, "opening the journal for reading failed: %s", error.what());
        return {};
    }
}

// Runs every job on the readers' pool, side by side, and ends when the last one has.
QCoro::Task<> runAside(QList<std::function<void()>> jobs)
{
    QList<QFuture<void>> running;
    for (std::function<void()>& job : jobs)
        running.append(QtConcurrent::run(readers(), std::move(job)));
    for (QFuture<void>& one : running)
        co_await one;
}

} // namespace

JournalReader::JournalReader(
    std::optional<EventStore> store, QSettings& settings, JournalSources sources, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_settings(settings)
    , m_sources(std::move(sources))
{ }

JournalReader::~JournalReader() = default;

QDateTime JournalReader::now() const
{
    return m_sources.clock ? m_sources.clock() : QDateTime::currentDateTimeUtc();
}

bool JournalReader::isToday(const QDateTime& at) const
{
    return m_sources.today && LocalDay::start(at) == m_sources.today();
}

QList<ActivityEvent> JournalReader::todayEvents() const
{
    return m_sources.todaySoFar ? m_sources.todaySoFar() : QList<ActivityEvent>();
}

QCoro::Task<QList<ActivityEvent>> JournalReader::events(QDateTime at)
{
    QList<QDateTime> asked;
    asked.append(at);
    auto reading = events(asked);
    const QList<QList<ActivityEvent>> days = co_await reading;
    co_return days.value(0);
}

QCoro::Task<QList<QList<ActivityEvent>>> JournalReader::events(QList<QDateTime> days)
{
    QPointer<JournalReader> self(this);
    QList<bool> today;
    QList<QDateTime> past;
    for (const QDateTime& day : std::as_const(days)) {
        today.append(isToday(day));
        if (!today.last())
            past.append(LocalDay::start(day));
    }
    if (past.isEmpty()) {
        QList<QList<ActivityEvent>> result;
        for (qsizetype i = 0; i < days.size(); ++i)
            result.append(todayEvents());
        co_return result;
    }

    // One read of the calendar for the whole stretch, handed out to every day a meeting overlaps,
    // as a read of each day alone would have; it runs while the days are read.
    const auto [from, to] = spanOf(past);
    auto meetingRead = meetings(from, to);
    auto reading = storedEvents(past);
    QList<QList<ActivityEvent>> stored = co_await reading;
    const QList<ActivityEvent> meetings = co_await meetingRead;
    if (!self)
        co_return {};
    for (qsizetype index = 0; index < past.size(); ++index)
        stored[index] = withMeetings(std::move(stored[index]), meetings, past[index]);

    QList<QList<ActivityEvent>> result;
    qsizetype next = 0;
    for (qsizetype i = 0; i < days.size(); ++i)
        result.append(today[i] ? self->todayEvents() : stored.value(next++));
    co_return result;
}

QCoro::Task<> JournalReader::useEvents(
    QList<QDateTime> days, std::function<void(qsizetype, const QList<ActivityEvent>&)> use)
{
    if (days.isEmpty())
        co_return;
    QPointer<JournalReader> self(this);
    QList<QDateTime> past;
    for (const QDateTime& day : std::as_const(days)) {
        if (!isToday(day))
            past.append(LocalDay::start(day));
    }
    // The calendar is read first, once for the whole stretch: each day goes to `use` whole.
    QList<ActivityEvent> meetings;
    if (!past.isEmpty()) {
        const auto [from, to] = spanOf(past);
        auto meetingRead = this->meetings(from, to);
        meetings = co_await meetingRead;
        if (!self)
            co_return;
    }
    if (!self->readsAside()) {
        for (qsizetype index = 0; index < days.size(); ++index) {
            const QDateTime& day = days[index];
            if (self->isToday(day))
                use(index, self->todayEvents());
            else if (self->m_store)
                use(index, withMeetings(readDay(*self->m_store, LocalDay::start(day)), meetings, LocalDay::start(day)));
            else
                use(index, withMeetings({}, meetings, LocalDay::start(day)));
        }
        co_return;
    }

    // Each day goes to `use` on the worker that read it; today's events, kept in memory, are taken
    // here and worked out aside as well.
    const QString path = self->m_store->db().path();
    QList<std::function<void()>> jobs;
    for (qsizetype index = 0; index < days.size(); ++index) {
        if (self->isToday(days[index])) {
            jobs.append([use, index, today = self->todayEvents()] { use(index, today); });
        } else {
            jobs.append([use, meetings, path, index, day = LocalDay::start(days[index])] {
                use(index, withMeetings(readDayAside(path, day), meetings, day));
            });
        }
    }
    co_await runAside(std::move(jobs));
}

QCoro::Task<QList<ActivityEvent>> JournalReader::meetings(QDateTime from, QDateTime to)
{
    if (!m_sources.meetings)
        co_return {};
    auto reading = m_sources.meetings(from, to);
    co_return co_await reading;
}

QCoro::Task<QList<QList<ActivityEvent>>> JournalReader::storedEvents(QList<QDateTime> days)
{
    QList<QList<ActivityEvent>> result;
    if (!m_store) {
        result.resize(days.size());
        co_return result;
    }
    const QString path = m_store->db().path();
    // An in-memory journal (the showcase, the self-test, tests) has no file another connection
    // could open; it is small and read where it is.
    if (readsInMemory(path)) {
        for (const QDateTime& day : std::as_const(days))
            result.append(readDay(*m_store, day));
        co_return result;
    }
    auto read = std::make_shared<std::vector<QList<ActivityEvent>>>(size_t(days.size()));
    QList<std::function<void()>> jobs;
    for (qsizetype index = 0; index < days.size(); ++index)
        jobs.append([read, path, index, day = days[index]] { (*read)[size_t(index)] = readDayAside(path, day); });
    co_await runAside(std::move(jobs));
    for (QList<ActivityEvent>& day : *read)
        result.append(std::move(day));
    co_return result;
}

bool JournalReader::readsAside() const
{
    return m_store && !readsInMemory(m_store->db().path());
}

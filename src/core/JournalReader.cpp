#include "JournalReader.h"

#include "core/LocalDay.h"

#include <QCoroFuture>
#include <QFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <memory>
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
    const QDateTime first = *std::min_element(past.begin(), past.end());
    const QDateTime last = *std::max_element(past.begin(), past.end());
    auto meetingRead = meetings(first, LocalDay::next(last));
    auto reading = storedEvents(past);
    QList<QList<ActivityEvent>> stored = co_await reading;
    const QList<ActivityEvent> meetings = co_await meetingRead;
    if (!self)
        co_return {};
    for (qsizetype index = 0; index < past.size(); ++index)
        for (const ActivityEvent& meeting : meetings)
            if (overlaps(meeting, past[index], LocalDay::next(past[index])))
                stored[index].append(meeting);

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
        const QDateTime first = *std::min_element(past.begin(), past.end());
        const QDateTime last = *std::max_element(past.begin(), past.end());
        auto meetingRead = this->meetings(first, LocalDay::next(last));
        meetings = co_await meetingRead;
        if (!self)
            co_return;
    }
    const auto withMeetings = [meetings](QList<ActivityEvent> events, const QDateTime& day) {
        for (const ActivityEvent& meeting : meetings)
            if (overlaps(meeting, day, LocalDay::next(day)))
                events.append(meeting);
        return events;
    };

    if (!self->readsAside()) {
        for (qsizetype index = 0; index < days.size(); ++index) {
            const QDateTime& day = days[index];
            if (self->isToday(day))
                use(index, self->todayEvents());
            else if (self->m_store)
                use(index, withMeetings(readDay(*self->m_store, LocalDay::start(day)), LocalDay::start(day)));
            else
                use(index, withMeetings({}, LocalDay::start(day)));
        }
        co_return;
    }

    struct Work {
        std::atomic<qsizetype> left;
        QPromise<void> done;
    };
    auto work = std::make_shared<Work>();
    work->left = days.size();
    QFuture<void> future = work->done.future();
    work->done.start();
    const QString path = self->m_store->db().path();
    for (qsizetype index = 0; index < days.size(); ++index) {
        std::optional<QList<ActivityEvent>> today;
        if (self->isToday(days[index]))
            today = self->todayEvents();
        readers()->start([work, use, withMeetings, path, index, today, day = LocalDay::start(days[index])] {
            if (today) {
                use(index, *today);
            } else {
                QList<ActivityEvent> stored;
                try {
                    // Opened and closed on this thread, which the connection belongs to.
                    const EventStore store = EventStore::openForReading(path);
                    stored = readDay(store, day);
                } catch (const std::exception& error) {
                    qCWarning(journalLog, "opening the journal for reading failed: %s", error.what());
                }
                use(index, withMeetings(std::move(stored), day));
            }
            if (--work->left == 0)
                work->done.finish();
        });
    }
    co_await future;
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
    struct Reads {
        std::vector<QList<ActivityEvent>> days;
        std::atomic<qsizetype> left;
        QPromise<void> done;
    };
    auto reads = std::make_shared<Reads>();
    reads->days.resize(size_t(days.size()));
    reads->left = days.size();
    QFuture<void> future = reads->done.future();
    reads->done.start();
    for (qsizetype index = 0; index < days.size(); ++index) {
        readers()->start([reads, path, index, day = days[index]] {
            try {
                // Opened and closed on this thread, which the connection belongs to.
                const EventStore store = EventStore::openForReading(path);
                reads->days[size_t(index)] = readDay(store, day);
            } catch (const std::exception& error) {
                qCWarning(journalLog, "opening the journal for reading failed: %s", error.what());
            }
            if (--reads->left == 0)
                reads->done.finish();
        });
    }
    co_await future;
    for (QList<ActivityEvent>& day : reads->days)
        result.append(std::move(day));
    co_return result;
}

bool JournalReader::readsAside() const
{
    return m_store && !readsInMemory(m_store->db().path());
}

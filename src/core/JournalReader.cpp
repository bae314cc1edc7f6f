#include "JournalReader.h"

#include "core/LocalDay.h"

#include <QCoroFuture>
#include <QFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimeZone>

#include <algorithm>
#include <memory>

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

// Past days are read one request at a time beside the main thread: a read holds a connection of
// its own for its whole length, and the pages ask for one day or one period at once.
QThreadPool* readers()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(1);
        return made;
    }();
    return pool;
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

    auto reading = storedEvents(past);
    QList<QList<ActivityEvent>> stored = co_await reading;
    if (!self)
        co_return {};
    // One read of the calendar for the whole stretch, handed out to every day a meeting overlaps,
    // as a read of each day alone would have.
    const QDateTime first = *std::min_element(past.begin(), past.end());
    const QDateTime last = *std::max_element(past.begin(), past.end());
    auto meetingRead = self->meetings(first, LocalDay::next(last));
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
    if (path.isEmpty() || path == QStringLiteral(":memory:")) {
        for (const QDateTime& day : std::as_const(days))
            result.append(readDay(*m_store, day));
        co_return result;
    }
    auto promise = std::make_shared<QPromise<QList<QList<ActivityEvent>>>>();
    QFuture<QList<QList<ActivityEvent>>> future = promise->future();
    promise->start();
    readers()->start([promise, path, days] {
        QList<QList<ActivityEvent>> read;
        try {
            // Opened and closed on this thread, which the connection belongs to.
            const EventStore store = EventStore::openForReading(path);
            for (const QDateTime& day : days)
                read.append(readDay(store, day));
        } catch (const std::exception& error) {
            qCWarning(journalLog, "opening the journal for reading failed: %s", error.what());
        }
        read.resize(days.size());
        promise->addResult(read);
        promise->finish();
    });
    co_return co_await future;
}

#include "JournalReader.h"

#include "core/JournalError.h"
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

// Why a read of the journal failed, as a page says it after "…읽지 못했습니다: ".
QString failureText(const std::exception& error)
{
    if (const auto* store = dynamic_cast<const StoreError*>(&error); store && store->cause() == StoreError::Cause::busy)
        return QStringLiteral("다른 프로그램이 기록 파일을 잠그고 있습니다");
    if (const auto* journal = dynamic_cast<const JournalError*>(&error))
        return journal->description();
    return QString::fromUtf8(error.what());
}

DayRead readDay(const EventStore& store, const QDateTime& day)
{
    try {
        return { store.events(day), std::nullopt };
    } catch (const std::exception& error) {
        qCWarning(
            journalLog, "reading the events of %s failed: %s", qUtf8Printable(day.toString(Qt::ISODate)), error.what());
        return { {}, failureText(error) };
    }
}

// Past days are read beside the main thread, several days side by side, each over a connection
// of its own for the length of its read: a page asks for a whole week at once, and reading its
// days one after another was most of the wait. Idle threads end after half a minute.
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
DayRead withMeetings(DayRead read, const QList<ActivityEvent>& meetings, const QDateTime& day)
{
    for (const ActivityEvent& meeting : meetings)
        if (overlaps(meeting, day, LocalDay::next(day)))
            read.events.append(meeting);
    return read;
}

// Opens a connection of its own on the calling worker thread, which the connection belongs to, and
// hands it to `read` until it returns; a lock another program holds is waited for a little only.
template <typename Result, typename Read> Result readInBackground(const QString& path, Read&& read)
{
    try {
        const EventStore store = EventStore::openForReading(path, JournalReader::kLockWait);
        return read(store);
    } catch (const std::exception& error) {
        qCWarning(journalLog, "opening the journal for reading failed: %s", error.what());
        Result failed {};
        failed.failure = failureText(error);
        return failed;
    }
}

// A day's stored events read on the calling worker thread.
DayRead readDayInBackground(const QString& path, const QDateTime& day)
{
    return readInBackground<DayRead>(path, [&](const EventStore& store) { return readDay(store, day); });
}

// The parts of a day's events one after another; the first part alone is shared, not copied.
QList<ActivityEvent> joined(const QList<QList<ActivityEvent>>& parts)
{
    QList<ActivityEvent> result;
    qsizetype size = 0;
    for (const QList<ActivityEvent>& part : parts)
        size += part.size();
    for (const QList<ActivityEvent>& part : parts) {
        if (result.isEmpty() && part.size() == size)
            return part;
        if (result.isEmpty())
            result.reserve(size);
        result.append(part);
    }
    return result;
}

// Runs every job on the readers' pool, side by side, and ends when the last one has.
QCoro::Task<> runInBackground(QList<std::function<void()>> jobs)
{
    QList<QFuture<void>> running;
    for (std::function<void()>& job : jobs)
        running.append(QtConcurrent::run(JournalReader::workers(), std::move(job)));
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

void JournalReader::setStore(std::optional<EventStore> store)
{
    m_store = std::move(store);
    Q_EMIT storeChanged();
}

std::optional<QString> JournalReader::closed() const
{
    if (m_store || !m_sources.closed)
        return std::nullopt;
    return m_sources.closed();
}

QDateTime JournalReader::now() const
{
    return m_sources.clock ? m_sources.clock() : QDateTime::currentDateTimeUtc();
}

QThreadPool* JournalReader::workers()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 7));
        return made;
    }();
    return pool;
}

bool JournalReader::isToday(const QDateTime& at) const
{
    return m_sources.today && LocalDay::start(at) == m_sources.today();
}

QList<QList<ActivityEvent>> JournalReader::todayParts() const
{
    return m_sources.todaySoFar ? m_sources.todaySoFar() : QList<QList<ActivityEvent>>();
}

QList<ActivityEvent> JournalReader::todayEvents() const
{
    return joined(todayParts());
}

QCoro::Task<DayRead> JournalReader::events(QDateTime at)
{
    QList<QDateTime> asked;
    asked.append(at);
    auto reading = events(asked);
    const QList<DayRead> days = co_await reading;
    co_return days.value(0);
}

QCoro::Task<QList<DayRead>> JournalReader::events(QList<QDateTime> days)
{
    if (const auto why = closed())
        co_return QList<DayRead>(days.size(), DayRead { {}, why });
    QPointer<JournalReader> self(this);
    QList<bool> today;
    QList<QDateTime> past;
    for (const QDateTime& day : std::as_const(days)) {
        today.append(isToday(day));
        if (!today.last())
            past.append(LocalDay::start(day));
    }
    if (past.isEmpty()) {
        QList<DayRead> result;
        for (qsizetype i = 0; i < days.size(); ++i)
            result.append(DayRead { todayEvents(), std::nullopt });
        co_return result;
    }

    // One read of the calendar for the whole stretch, handed out to every day a meeting overlaps,
    // as a read of each day alone would have; it runs while the days are read.
    const auto [from, to] = spanOf(past);
    auto meetingRead = meetings(from, to);
    auto reading = storedEvents(past);
    QList<DayRead> stored = co_await reading;
    const QList<ActivityEvent> meetings = co_await meetingRead;
    if (!self)
        co_return {};
    for (qsizetype index = 0; index < past.size(); ++index)
        stored[index] = withMeetings(std::move(stored[index]), meetings, past[index]);

    QList<DayRead> result;
    qsizetype next = 0;
    for (qsizetype i = 0; i < days.size(); ++i)
        result.append(today[i] ? DayRead { self->todayEvents(), std::nullopt } : stored.value(next++));
    co_return result;
}

QCoro::Task<std::optional<QString>> JournalReader::useEvents(
    QList<QDateTime> days, std::function<void(qsizetype, const QList<ActivityEvent>&)> use)
{
    if (days.isEmpty())
        co_return std::nullopt;
    if (const auto why = closed())
        co_return why;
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
            co_return std::nullopt;
    }
    // Each day's failure in its place, so that the first failed day of `days` is the one told.
    auto failures = std::make_shared<std::vector<std::optional<QString>>>(size_t(days.size()));
    const auto useRead = [use, failures](qsizetype index, const DayRead& read) {
        if (read.failure)
            (*failures)[size_t(index)] = read.failure;
        else
            use(index, read.events);
    };
    const auto firstFailure = [failures]() -> std::optional<QString> {
        for (const std::optional<QString>& failure : *failures)
            if (failure)
                return failure;
        return std::nullopt;
    };
    if (!self->readsInBackground()) {
        for (qsizetype index = 0; index < days.size(); ++index) {
            const QDateTime day = LocalDay::start(days[index]);
            if (self->isToday(day))
                use(index, self->todayEvents());
            else if (self->m_store)
                useRead(index, withMeetings(readDay(*self->m_store, day), meetings, day));
            else
                use(index, withMeetings({}, meetings, day).events);
        }
        co_return firstFailure();
    }

    // Each day goes to `use` on the worker that read it; today's events, kept in memory, are taken
    // here in their shared parts and joined and worked out aside as well.
    const QString path = self->m_store->db().path();
    QList<std::function<void()>> jobs;
    for (qsizetype index = 0; index < days.size(); ++index) {
        if (self->isToday(days[index])) {
            jobs.append([use, index, today = self->todayParts()] { use(index, joined(today)); });
        } else {
            jobs.append([useRead, meetings, path, index, day = LocalDay::start(days[index])] {
                useRead(index, withMeetings(readDayInBackground(path, day), meetings, day));
            });
        }
    }
    co_await runInBackground(std::move(jobs));
    co_return firstFailure();
}

QCoro::Task<std::optional<QString>> JournalReader::readStore(std::function<void(const EventStore&)> read)
{
    struct Outcome {
        std::optional<QString> failure;
    };
    const auto attempt = [read](const EventStore& store) -> Outcome {
        try {
            read(store);
            return {};
        } catch (const std::exception& error) {
            qCWarning(journalLog, "reading the journal failed: %s", error.what());
            return { failureText(error) };
        }
    };
    if (!m_store)
        co_return closed();
    if (!readsInBackground())
        co_return attempt(*m_store).failure;
    auto outcome = std::make_shared<Outcome>();
    QList<std::function<void()>> jobs;
    jobs.append(
        [outcome, attempt, path = m_store->db().path()] { *outcome = readInBackground<Outcome>(path, attempt); });
    co_await runInBackground(std::move(jobs));
    co_return outcome->failure;
}

QCoro::Task<QList<ActivityEvent>> JournalReader::meetings(QDateTime from, QDateTime to)
{
    if (!m_sources.meetings)
        co_return {};
    auto reading = m_sources.meetings(from, to);
    co_return co_await reading;
}

QCoro::Task<QList<DayRead>> JournalReader::storedEvents(QList<QDateTime> days)
{
    QList<DayRead> result;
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
    auto read = std::make_shared<std::vector<DayRead>>(size_t(days.size()));
    QList<std::function<void()>> jobs;
    for (qsizetype index = 0; index < days.size(); ++index)
        jobs.append(
            [read, path, index, day = days[index]] { (*read)[size_t(index)] = readDayInBackground(path, day); });
    co_await runInBackground(std::move(jobs));
    for (DayRead& day : *read)
        result.append(std::move(day));
    co_return result;
}

bool JournalReader::readsInBackground() const
{
    return m_store && !readsInMemory(m_store->db().path());
}

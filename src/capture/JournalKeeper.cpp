#include "JournalKeeper.h"

#include "capture/CaptureLog.h"
#include "core/JournalDeletion.h"
#include "core/LocalDay.h"
#include "platform/OwnFile.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtConcurrentRun>

JournalKeeper::JournalKeeper(const Clock& clock, QStringList keptFolders, QSettings* settings, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_keptFolders(std::move(keptFolders))
    , m_settings(settings)
{
    connect(&m_edits, &JournalEdits::failureChanged, this, &JournalKeeper::sayEditsFailure);
}

void JournalKeeper::take(OpenedJournal opened)
{
    const QDateTime now = m_clock();
    hold(opened);
    m_journalFile = opened.file;
    if (opened.closed)
        m_opening.failed(*opened.closed, now);
    else if (opened.stale)
        m_opening.again(now);
    const QString journal = m_store ? m_store->db().path()
        : m_journalFile.isEmpty()   ? EventStore::databasePath()
                                    : m_journalFile;
    if (journal != QStringLiteral(":memory:")) {
        m_writer.keepIn(journal, m_keptFolders, m_settings);
        m_edits.waiting().keepIn(journal, m_keptFolders);
    }
}

void JournalKeeper::hold(OpenedJournal& journal)
{
    m_store = std::move(journal.store);
    m_refused = journal.refused;
    if (!m_store)
        return;
    m_openFile.opened(m_store->db().path());
    // What the user writes from now on is known by its day or week, for a file replaced under it.
    connect(&m_store->changes(), &JournalChanges::dailyLogSaved, this,
        [this](const QString& day) { m_writtenDays.insert(day); });
    connect(&m_store->changes(), &JournalChanges::reportSaved, this,
        [this](const QString& week) { m_writtenWeeks.insert(week); });
}

void JournalKeeper::carryWritten()
{
    // Read from the file that is open still, whatever now stands at its path. An edit that waits
    // is newer than what the file holds of its day; a row that cannot be read stays behind.
    QList<WaitingLog> logs;
    QList<WaitingReport> reports;
    for (const QString& day : std::as_const(m_writtenDays)) {
        try {
            if (const auto log = m_store->log(day); log && !m_edits.log(day))
                logs.append(WaitingLog { *log, std::nullopt, false, log->confirmedAt });
        } catch (const std::exception& error) {
            qCWarning(captureLog, "the log of %s in the replaced journal cannot be read: %s", qUtf8Printable(day),
                error.what());
        }
    }
    for (const QString& week : std::as_const(m_writtenWeeks)) {
        try {
            if (const auto report = m_store->report(week); report && !m_edits.report(week))
                reports.append(WaitingReport { *report, std::nullopt, false });
        } catch (const std::exception& error) {
            qCWarning(captureLog, "the report of %s in the replaced journal cannot be read: %s", qUtf8Printable(week),
                error.what());
        }
    }
    m_writtenDays.clear();
    m_writtenWeeks.clear();
    if (logs.isEmpty() && reports.isEmpty())
        return;
    qCWarning(captureLog, "%lld daily logs and %lld weekly reports written to the replaced journal are carried over",
        static_cast<long long>(logs.size()), static_cast<long long>(reports.size()));
    // They go in as lines typed unseen do: after what the new file holds of their day, each once.
    for (const auto& log : std::as_const(logs))
        m_edits.hold(log);
    for (const auto& report : std::as_const(reports))
        m_edits.hold(report);
}

std::optional<CaptureStatus::Failure> JournalKeeper::failure() const
{
    if (m_refused)
        return m_refused;
    if (const auto& closed = m_opening.closed())
        return closed->failure;
    if (m_writer.failure())
        return m_writer.failure();
    return m_edits.waiting().failure();
}

std::optional<QString> JournalKeeper::closedReason() const
{
    if (m_store || !m_opening.closed())
        return std::nullopt;
    return m_opening.closed()->reason;
}

void JournalKeeper::write(const QList<ActivityEvent>& events)
{
    // A journal not open yet (or being emptied), or what waited still being merged: they wait
    // behind it, as for a write the journal refuses.
    if (!m_store || m_deleting || m_writer.merging()) {
        m_writer.write(nullptr, events, m_clock());
        return;
    }
    m_edits.retry();
    if (events.isEmpty() && m_writer.waiting().isEmpty())
        return;
    // What a journal may hold already (kept aside by a run that died, today's events carried into
    // a copy put back) is looked up row by row: that goes on a worker, whatever the journal's size.
    if (m_writer.waitsToBeMerged() && !m_stopped && m_store->db().path() != QStringLiteral(":memory:")) {
        m_writer.write(nullptr, events, m_clock());
        merge();
        return;
    }
    const bool wasFailing = m_writer.failure().has_value();
    const qsizetype stored = m_writer.write(&*m_store, events, m_clock());
    // The rest of a long backlog goes in piece by piece, the event loop turning in between.
    if (stored > 0 && !m_writer.waiting().isEmpty() && !m_storingRest) {
        m_storingRest = true;
        QTimer::singleShot(0, this, [this] {
            m_storingRest = false;
            // After the quit's stop, what waited is kept aside already.
            if (!m_stopped)
                write();
        });
    }
    sayWriteFailure(wasFailing);
    keepOpenOnceAllIsStored();
}

void JournalKeeper::keepOpenOnceAllIsStored()
{
    // At a quit the stretches are closed and stored, and the file dealt with, after this.
    if (m_stopped || !m_writer.keepsNow() || !m_writer.waiting().isEmpty() || m_writer.merging() || !m_open)
        return;
    keepOpen(m_open());
}

void JournalKeeper::sayWriteFailure(bool wasFailing)
{
    if (m_writer.failure()) {
        Q_EMIT errorLineChanged(JournalWriter::errorLine(m_writer.reason()));
        Q_EMIT failureChanged();
    } else if (wasFailing) {
        Q_EMIT errorLineChanged(std::nullopt);
        Q_EMIT failureChanged();
    }
}

QCoro::Task<> JournalKeeper::merge()
{
    QPointer<JournalKeeper> self(this);
    m_mergeEvents = m_writer.beginMerge();
    const QList<ActivityEvent> events = m_mergeEvents;
    const QString file = m_store->db().path();
    m_merged = QtConcurrent::run([file, events]() -> std::exception_ptr {
        try {
            // A connection of this thread's own; a lock held for a moment (our own purge, a
            // backup's copy) is waited out here, never by the window.
            EventStore store = EventStore::openBeside(file, int(JournalWriter::busyGraceMs));
            store.appendMissing(events);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    const QFuture<std::exception_ptr> merged = m_merged;
    co_await merged;
    if (self)
        self->endMerge();
}

void JournalKeeper::endMerge()
{
    // The quit or a deletion may have taken the outcome already.
    if (!m_merged.isValid())
        return;
    const std::exception_ptr failed = m_merged.result();
    m_merged = {};
    const QList<ActivityEvent> events = std::exchange(m_mergeEvents, {});
    const bool wasFailing = m_writer.failure().has_value();
    const QDateTime now = m_clock();
    if (!failed) {
        m_writer.endMerge(nullptr, m_store ? &*m_store : nullptr, now);
        // Written on the worker's connection: the pages hear of it on the store's own.
        if (m_store && !events.isEmpty()) {
            const auto [first, last] = std::minmax_element(events.begin(), events.end(),
                [](const ActivityEvent& a, const ActivityEvent& b) { return a.start < b.start; });
            Q_EMIT m_store->changes().eventsChanged(first->start, last->start);
        }
    } else {
        try {
            std::rethrow_exception(failed);
        } catch (const std::exception& error) {
            qCInfo(captureLog, "what may be stored already did not go in now: %s", error.what());
            m_writer.endMerge(&error, m_store ? &*m_store : nullptr, now);
        }
    }
    sayWriteFailure(wasFailing);
    // What arrived meanwhile follows; a refused merge is tried again with the next write (every
    // tick writes what waits). A merge that left nothing waiting has the open stretches stored.
    if (!failed && !m_stopped) {
        write();
        keepOpenOnceAllIsStored();
    }
}

void JournalKeeper::waitForMerge()
{
    if (!m_merged.isValid())
        return;
    m_merged.waitForFinished();
    endMerge();
}

void JournalKeeper::sayEditsFailure()
{
    // The events' own failure says more, and is said by their write.
    if (m_writer.failure())
        return;
    const WaitingEdits& edits = m_edits.waiting();
    Q_EMIT errorLineChanged(edits.failure() ? std::optional(JournalWriter::errorLine(edits.reason())) : std::nullopt);
    Q_EMIT failureChanged();
}

void JournalKeeper::openIfDue(const QDateTime& now)
{
    if (!m_store && m_opening.due(now))
        openAgain();
}

void JournalKeeper::lookAgain()
{
    if (m_stopped)
        return;
    const QDateTime now = m_clock();
    if (!m_store) {
        m_opening.hurry(now);
        openIfDue(now);
    } else if (m_writer.failure() || m_edits.waiting().failure()) {
        write();
    }
}

QCoro::Task<> JournalKeeper::openAgain()
{
    QPointer<JournalKeeper> self(this);
    auto attempt = m_opening.attempt(m_clock(), m_journalFile);
    PreparedJournal prepared = co_await attempt;
    // After the quit's stop, what waited is kept aside already: storing it too would store it twice.
    if (self && !self->m_stopped)
        self->adopt(std::move(prepared));
}

void JournalKeeper::adopt(PreparedJournal prepared)
{
    const QDateTime now = m_clock();
    OpenedJournal journal = OpenedJournal::open(std::nullopt, std::move(prepared), now);
    if (journal.stale) {
        m_opening.again(now);
        openAgain();
        return;
    }
    if (!journal.store) {
        m_opening.failed(*journal.closed, now);
        Q_EMIT errorLineChanged(journal.error);
        Q_EMIT failureChanged();
        return;
    }
    m_opening.opened();
    hold(journal);
    qCInfo(captureLog, "the journal is open; %lld events that waited for it go in",
        static_cast<long long>(m_writer.waiting().size()));
    // Nothing recorded while the journal was closed is stored yet: the day is what was stored
    // before, with what was recorded since.
    Q_EMIT arrived(journal.today);
    Q_EMIT errorLineChanged(journal.error);
    write();
    Q_EMIT failureChanged();
    Q_EMIT opened();
}

void JournalKeeper::startTakeIn()
{
    m_writer.beginTakeIn(m_clock());
    takeInKept();
}

QCoro::Task<> JournalKeeper::takeInKept()
{
    QPointer<JournalKeeper> self(this);
    const QFuture<KeptFiles> reading = m_writer.reading();
    if (!reading.isValid())
        co_return;
    co_await reading;
    if (self)
        self->finishTakeIn();
}

void JournalKeeper::finishTakeIn()
{
    // A quit or a deletion of everything may have dealt with what the reading found.
    if (!m_writer.reading().isValid())
        return;
    Q_EMIT arrived(m_writer.finishTakeIn());
    write();
}

void JournalKeeper::replaceIfGone(const QList<ActivityEvent>& today)
{
    if (!m_store || !m_openFile.gone())
        return;
    const QString path = m_openFile.path();
    const QDateTime now = m_clock();
    qCWarning(captureLog,
        "the journal %s was removed or replaced while the program ran; a new journal there takes "
        "today's %lld events and the %lld that wait",
        qUtf8Printable(path), static_cast<long long>(today.size()), static_cast<long long>(m_writer.waiting().size()));
    // A file put back at the path (a copy restored over it) already holds part of the day: only
    // what it lacks goes in (EventStore::append takes each event once).
    const bool replaced = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    carryWritten();
    m_store->db().close();
    m_store.reset();
    // What waits is among today's events already, or older: each goes in once.
    QList<ActivityEvent> carried;
    for (const auto& event : today)
        if (!m_writer.waiting().contains(event))
            carried.append(event);
    // The folder too may be gone; a new journal has no day of its own to read.
    if (const QString why = OwnFile::privateFolder(QFileInfo(path).path()); !why.isEmpty())
        qCWarning(captureLog, "the journal's folder %s cannot be made the user's alone: %s",
            qUtf8Printable(QFileInfo(path).path()), qUtf8Printable(why));
    PreparedJournal fresh { path, LocalDay::start(now), {}, std::nullopt };
    OpenedJournal journal = OpenedJournal::open(std::nullopt, std::move(fresh), now);
    if (!journal.store) {
        // Tried again later like any journal that cannot be opened, at the same path; today's
        // events wait meanwhile.
        m_journalFile = path;
        m_opening.failed(*journal.closed, now);
        m_writer.write(nullptr, carried, now);
        Q_EMIT errorLineChanged(journal.error);
        Q_EMIT failureChanged();
        return;
    }
    hold(journal);
    if (replaced)
        m_writer.mayBeStored();
    write(carried);
    if (!m_writer.failure())
        Q_EMIT errorLineChanged(replaced
                ? QStringLiteral(
                    "기록 파일이 다른 파일로 바뀌어 그 파일에 이어서 기록합니다. 오늘 기록 가운데 그 파일에 "
                    "없던 것만 옮겼습니다.")
                : QStringLiteral("기록 파일이 지워져 새로 만들었습니다. 오늘 기록은 새 파일로 옮겼고, 그 전의 기록은 "
                                 "지운 파일과 함께 사라졌습니다."));
    Q_EMIT opened();
}

void JournalKeeper::keepOpen(const QList<ActivityEvent>& open)
{
    if (m_deleting)
        return;
    // What an earlier run kept aside is taken in before this run's waiting is written over it.
    if (m_writer.reading().isValid())
        finishTakeIn();
    // What waits for the journal goes in first, in order; a journal that takes nothing keeps the
    // open stretches aside with what waits, so that a crash meanwhile loses at most this minute.
    if (m_store && !m_writer.failure() && !m_refused && m_writer.waiting().isEmpty()) {
        try {
            m_store->keepOpen(open);
            m_writer.keptNowhereElse();
            return;
        } catch (const std::exception& error) {
            qCInfo(captureLog, "the stretches still open are not stored now: %s", error.what());
        }
    }
    m_writer.keepAsideNow(open);
}

void JournalKeeper::storeAll()
{
    if (!m_store || m_deleting)
        return;
    // What the worker is merging goes in (or is refused) before the rest is stored behind it.
    waitForMerge();
    m_writer.storeAll(&*m_store, m_clock());
    m_edits.storeAll();
}

QCoro::Task<std::optional<QString>> JournalKeeper::emptyAll()
{
    // A journal that is not open keeps its rows: saying they were deleted would be wrong.
    if (!m_store) {
        const auto& closed = m_opening.closed();
        co_return closed ? closed->errorLine : QStringLiteral("기록 파일을 여는 중입니다.");
    }
    if (m_deleting)
        co_return QStringLiteral("이미 지우는 중입니다.");
    QPointer<JournalKeeper> self(this);
    m_deleting = true;
    // Rows a merge stores after the deletion would outlive it.
    waitForMerge();
    const std::optional<QString> error = co_await JournalDeletion::everything(*m_store);
    if (!self)
        co_return error;
    self->m_deleting = false;
    if (error)
        self->write();
    co_return error;
}

QStringList JournalKeeper::discard(const QDateTime& began)
{
    const bool wasFailing = m_writer.failure().has_value();
    m_edits.waiting().discard();
    const QStringList stayed = m_writer.discard(began);
    if (wasFailing && !m_writer.failure()) {
        Q_EMIT errorLineChanged(std::nullopt);
        Q_EMIT failureChanged();
    }
    return stayed;
}

#include "CommitSource.h"

#include "capture/CaptureLog.h"
#include "capture/FolderPath.h"
#include "capture/GitLog.h"
#include "core/LocalDay.h"
#include "core/RetentionPurge.h"
#include "core/SettingKeys.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMultiHash>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrentRun>

#include <algorithm>

CommitSource::CommitSource(bool readsGit, QSettings* settings, std::function<void()> reportsChanged)
    : m_readsGit(readsGit)
    , m_settings(settings)
    , m_reports(std::make_shared<Reports>(Reports { {}, {}, std::move(reportsChanged) }))
{ }

QStringList CommitSource::folders(const WorkFolders& workFolders)
{
    return workFolders.gitFolders(WorkFolders::commonRoots(QDir::homePath()));
}

QCoro::Task<GitLog::Scan> CommitSource::scan(QStringList folders, QDateTime since) const
{
    if (!m_readsGit || folders.isEmpty())
        co_return GitLog::Scan();
    // Only the reports are touched after the wait, and only while this object still holds them:
    // its owner may be gone by then.
    const std::weak_ptr<Reports> reports = m_reports;
    GitLog::Scan found
        = co_await GitLog::scanInBackground(std::move(folders), std::move(since), rememberedTips(), m_givenUp);
    if (const auto kept = reports.lock())
        report(*kept, found);
    co_return found;
}

void CommitSource::giveUp()
{
    m_givenUp->store(true);
}

bool CommitSource::waitForGivenUp(QDeadlineTimer deadline)
{
    if (GitLog::waitForLooks(deadline))
        return true;
    qCWarning(captureLog, "a look at the commits given up at the quit did not end in time");
    return false;
}

GitLog::TipsByRepository CommitSource::rememberedTips() const
{
    GitLog::TipsByRepository tips;
    if (!m_settings)
        return tips;
    const QVariantMap stored = SettingKeys::commitTips.read(*m_settings);
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        tips.insert(it.key(), it.value().toStringList());
    return tips;
}

void CommitSource::rememberTips(const GitLog::Scan& found)
{
    if (!m_settings)
        return;
    const QVariantMap stored = SettingKeys::commitTips.read(*m_settings);
    QVariantMap tips = found.complete ? QVariantMap() : stored;
    for (auto it = found.tips.constBegin(); it != found.tips.constEnd(); ++it)
        tips.insert(it.key(), it.value());
    if (tips != stored)
        SettingKeys::commitTips.write(*m_settings, tips);
}

void CommitSource::report(Reports& reports, const GitLog::Scan& found)
{
    // A scan stopped at its deadline tells nothing of the repositories it did not reach.
    if (!found.complete || (reports.refused == found.refused && reports.unreadable == found.unreadable))
        return;
    for (const QString& repo : std::as_const(found.refused))
        if (!reports.refused.contains(repo))
            qCWarning(captureLog,
                "git refuses to read the repository %s: another user owns it (dubious ownership); its commits are "
                "not recorded until it is listed in git's safe.directory",
                qUtf8Printable(repo));
    for (const GitLog::Unreadable& unreadable : std::as_const(found.unreadable)) {
        if (reports.unreadable.contains(unreadable))
            continue;
        if (unreadable.refs.isEmpty())
            qCWarning(captureLog, "git cannot read the repository %s (%s): its commits are not recorded",
                qUtf8Printable(unreadable.repository), qUtf8Printable(unreadable.error));
        else
            qCWarning(captureLog,
                "git cannot read %s of the repository %s (%s): its other refs are read, the commits only these hold "
                "are not recorded",
                qUtf8Printable(unreadable.refs.join(QStringLiteral(", "))), qUtf8Printable(unreadable.repository),
                qUtf8Printable(unreadable.error));
    }
    reports.refused = found.refused;
    reports.unreadable = found.unreadable;
    if (reports.changed)
        reports.changed();
}

namespace {

bool lies(const QString& repo, const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    return repo == clean || repo.startsWith(clean + QLatin1Char('/'));
}

} // namespace

QStringList CommitSource::refusedIn(const QString& folder) const
{
    QStringList inside;
    for (const QString& repo : std::as_const(m_reports->refused))
        if (lies(repo, folder))
            inside.append(repo);
    return inside;
}

QList<GitLog::Unreadable> CommitSource::unreadableIn(const QString& folder) const
{
    QList<GitLog::Unreadable> inside;
    for (const GitLog::Unreadable& unreadable : std::as_const(m_reports->unreadable))
        if (lies(unreadable.repository, folder))
            inside.append(unreadable);
    return inside;
}

QDateTime CommitSource::lookFrom(const QDateTime& now) const
{
    const QDateTime today = LocalDay::start(now);
    const QDateTime kept = now.addSecs(-RetentionPurge::retentionSeconds);
    const QDateTime last = m_settings ? SettingKeys::commitsLookedAt.read(*m_settings) : QDateTime();
    if (!last.isValid())
        return today;
    // A last look later than now was made while the clock was ahead: when the real last look
    // was is unknown, so every day kept is read.
    if (last > now)
        return kept;
    return std::max(LocalDay::start(last), kept);
}

QList<ActivityEvent> CommitSource::take(const GitLog::Scan& found, const QDateTime& from, const QDateTime& began,
    const std::optional<EventStore>& store, const QList<ActivityEvent>& today, const QDateTime& now)
{
    if (!m_readsGit)
        return {};
    const QDateTime to = LocalDay::next(began);
    // Only what has an identity can be a commit already known: the rest of the day (tens of
    // thousands of window stretches in an evening) is not copied.
    QList<ActivityEvent> known;
    for (const ActivityEvent& event : today)
        if (event.externalID)
            known.append(event);
    if (store) {
        try {
            known += store->events(ActivityEvent::Kind::commit, from, to);
        } catch (const JournalError& error) {
            // Without what is stored a rewritten commit would count twice: the next look takes them.
            qCWarning(captureLog, "the stored commits could not be read, the commits found wait for the next look: %s",
                qUtf8Printable(error.description()));
            return {};
        }
    }
    QList<ActivityEvent> kept = fresh(found, known, from, to, m_repositoryOf);
    // Only now that the commits found go to the journal may the next look skip them.
    rememberTips(found);
    for (const ActivityEvent& commit : std::as_const(found.commits))
        m_repositoryOf.insert(*commit.externalID, found.repositoryOf.value(*commit.externalID));
    // A look that began later and ended first is kept; one remembered later than now (a clock that
    // was ahead) is replaced, or it would stand until that date.
    if (found.complete && m_settings) {
        const QDateTime last = SettingKeys::commitsLookedAt.read(*m_settings);
        if (!last.isValid() || began > last || last > std::max(now, began))
            SettingKeys::commitsLookedAt.write(*m_settings, began);
    }
    return kept;
}

namespace {

// The quit's look runs on threads of its own, never on the global pool: the application's end waits
// for every task of that pool, and a look given up at its bound must not hold the exit (what it did
// not read, the next start reads). The pool is never destroyed, so nothing waits for it either; a
// look left running reads nothing more past its deadline, which has passed by then.
QThreadPool& quitLookPool()
{
    static QThreadPool* const pool = new QThreadPool;
    return *pool;
}

} // namespace

QList<ActivityEvent> CommitSource::lookBeforeQuit(const QStringList& folders, const QDateTime& now,
    const std::optional<EventStore>& store, const QList<ActivityEvent>& today)
{
    if (!m_readsGit || folders.isEmpty())
        return {};
    const QDateTime from = lookFrom(now);
    // git runs on a worker while the window thread goes on turning. The scan stops early enough
    // for the git run it ends to be gone by the bound; a scan still running then is left, and
    // what it did not read the next start reads.
    const QDeadlineTimer bound(quitLookMs);
    const QDeadlineTimer scanDeadline(quitLookMs - quitGraceMs);
    QFuture<GitLog::Scan> scanning
        = QtConcurrent::run(&quitLookPool(), [folders, from, scanDeadline, before = rememberedTips()] {
              return GitLog::scan(folders, from, scanDeadline, before);
          });
    // Events are handled until the scan ends or the bound passes, each of which wakes the wait;
    // no nested loop is run, which a quit already under way would end at once.
    QFutureWatcher<GitLog::Scan> watcher;
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(std::chrono::milliseconds(std::max<qint64>(bound.remainingTime(), 0)));
    watcher.setFuture(scanning);
    while (!scanning.isFinished() && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!scanning.isFinished()) {
        qCWarning(captureLog, "the look at the commits before the quit did not end in time: the next start reads them");
        return {};
    }
    return take(scanning.result(), from, now, store, today, now);
}

QList<ActivityEvent> CommitSource::fresh(const GitLog::Scan& found, const QList<ActivityEvent>& known,
    const QDateTime& from, const QDateTime& to, const QHash<QString, QString>& repositoryOf)
{
    QSet<QString> present;
    for (const ActivityEvent& commit : found.commits)
        present.insert(*commit.externalID);
    // The known commits no longer in any history read, by author time: what a rewrite replaced.
    QSet<QString> knownIDs;
    QMultiHash<qint64, ActivityEvent> gone;
    for (const ActivityEvent& event : known) {
        if (!event.externalID)
            continue;
        knownIDs.insert(*event.externalID);
        if (event.kind == ActivityEvent::Kind::commit && event.externalID->startsWith(QStringLiteral("git:"))
            && !present.contains(*event.externalID))
            gone.insert(event.start.toMSecsSinceEpoch(), event);
    }
    QList<ActivityEvent> kept;
    for (const ActivityEvent& commit : found.commits) {
        const QString& id = *commit.externalID;
        if (knownIDs.contains(id) || commit.start < from || commit.start >= to || found.copyOf.contains(id))
            continue;
        const QString repository = found.repositoryOf.value(id);
        const QList<ActivityEvent> sameTime = gone.values(commit.start.toMSecsSinceEpoch());
        const bool rewrite = std::any_of(sameTime.begin(), sameTime.end(), [&](const ActivityEvent& earlier) {
            const auto where = repositoryOf.constFind(*earlier.externalID);
            return where != repositoryOf.constEnd() ? *where == repository : earlier.projectHint == commit.projectHint;
        });
        if (rewrite)
            continue;
        knownIDs.insert(id);
        kept.append(commit);
    }
    return kept;
}

std::optional<QString> CommitSource::knownName(const QString& folder) const
{
    const auto known = m_names->known.constFind(folder);
    if (known == m_names->known.constEnd())
        return std::nullopt;
    return *known;
}

QStringList CommitSource::unnamed(const QStringList& folders)
{
    QStringList missing;
    for (const QString& folder : folders) {
        if (m_names->known.contains(folder) || missing.contains(folder))
            continue;
        // git -C fails on such a path: the answer is known without starting it.
        if (!QFileInfo(folder).isDir()) {
            m_names->known.insert(folder, FolderPath::lastComponent(folder));
            continue;
        }
        missing.append(folder);
    }
    return missing;
}

QCoro::Task<> CommitSource::name(QStringList folders)
{
    // Only the shared names are used after a wait, never this object.
    const std::shared_ptr<Names> names = m_names;
    QList<std::pair<QString, QFuture<std::optional<QString>>>> runs;
    for (const QString& folder : std::as_const(folders)) {
        if (names->known.contains(folder))
            continue;
        auto running = names->finding.constFind(folder);
        if (running == names->finding.constEnd())
            running = names->finding.insert(folder, GitLog::repositoryNameInBackground(folder));
        runs.append({ folder, *running });
    }
    for (auto& [folder, run] : runs) {
        const std::optional<QString> found = co_await run;
        names->finding.remove(folder);
        if (!names->known.contains(folder))
            names->known.insert(folder, found.value_or(FolderPath::lastComponent(folder)));
    }
}

QString CommitSource::projectName(const QString& folder)
{
    if (const auto known = knownName(folder))
        return *known;
    const QString name = GitLog::repositoryName(folder).value_or(FolderPath::lastComponent(folder));
    m_names->known.insert(folder, name);
    return name;
}

QList<ActivityEvent> CommitSource::unseen(
    const QList<ActivityEvent>& events, const QList<ActivityEvent>& known, const QDateTime& dayStart)
{
    QSet<QString> knownIDs;
    for (const auto& event : known)
        if (event.externalID)
            knownIDs.insert(*event.externalID);
    QList<ActivityEvent> kept;
    for (const auto& event : events) {
        if (knownIDs.contains(event.externalID.value_or(QString())))
            continue;
        if (LocalDay::start(event.start) != dayStart)
            continue;
        if (event.externalID)
            knownIDs.insert(*event.externalID);
        kept.append(event);
    }
    return kept;
}

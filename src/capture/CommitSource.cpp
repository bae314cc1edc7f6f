#include "CommitSource.h"

#include "capture/CaptureLog.h"
#include "capture/FolderPath.h"
#include "capture/GitLog.h"
#include "core/LocalDay.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QSet>

CommitSource::CommitSource(bool readsGit, std::function<void()> refusalsChanged)
    : m_readsGit(readsGit)
    , m_refusals(std::make_shared<Refusals>(Refusals { {}, std::move(refusalsChanged) }))
{ }

QCoro::Task<QList<ActivityEvent>> CommitSource::scan(QStringList folders, QDateTime since) const
{
    if (!m_readsGit || folders.isEmpty())
        co_return QList<ActivityEvent>();
    // Only the refusals are touched after the wait, and only while this object still holds them:
    // its owner may be gone by then.
    const std::weak_ptr<Refusals> refusals = m_refusals;
    GitLog::Scan found = co_await GitLog::scanInBackground(std::move(folders), std::move(since));
    if (const auto kept = refusals.lock(); kept && kept->repositories != found.refused) {
        for (const QString& repo : std::as_const(found.refused))
            if (!kept->repositories.contains(repo))
                qCWarning(captureLog,
                    "git refuses to read the repository %s: another user owns it (dubious ownership); its commits are "
                    "not recorded until it is listed in git's safe.directory",
                    qUtf8Printable(repo));
        kept->repositories = found.refused;
        if (kept->changed)
            kept->changed();
    }
    co_return found.commits;
}

QStringList CommitSource::refusedIn(const QString& folder) const
{
    const QString clean = QDir::cleanPath(folder);
    QStringList inside;
    for (const QString& repo : std::as_const(m_refusals->repositories))
        if (repo == clean || repo.startsWith(clean + QLatin1Char('/')))
            inside.append(repo);
    return inside;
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
    // A rewritten commit gets a new hash but keeps its author time: the repository and that time
    // name the piece of work.
    const auto work = [](const ActivityEvent& event) {
        return event.projectHint.value_or(QString()) + QLatin1Char('\n')
            + QString::number(event.start.toMSecsSinceEpoch());
    };
    const auto isCommit = [](const ActivityEvent& event) {
        return event.kind == ActivityEvent::Kind::commit && event.externalID
            && event.externalID->startsWith(QStringLiteral("git:"));
    };
    QSet<QString> knownIDs;
    QSet<QString> knownWork;
    for (const auto& event : known) {
        if (event.externalID)
            knownIDs.insert(*event.externalID);
        if (isCommit(event))
            knownWork.insert(work(event));
    }
    QList<ActivityEvent> kept;
    for (const auto& event : events) {
        if (knownIDs.contains(event.externalID.value_or(QString())))
            continue;
        if (LocalDay::start(event.start) != dayStart)
            continue;
        if (isCommit(event)) {
            if (knownWork.contains(work(event)))
                continue;
            knownWork.insert(work(event));
        }
        if (event.externalID)
            knownIDs.insert(*event.externalID);
        kept.append(event);
    }
    return kept;
}

#include "CommitSource.h"

#include "capture/FolderPath.h"
#include "capture/GitLog.h"
#include "core/LocalDay.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QSet>

CommitSource::CommitSource(bool readsGit)
    : m_readsGit(readsGit)
{ }

QCoro::Task<QList<ActivityEvent>> CommitSource::scan(QStringList folders, QDateTime since) const
{
    if (!m_readsGit || folders.isEmpty())
        co_return QList<ActivityEvent>();
    // Nothing of this object is touched after the wait: its owner may be gone by then.
    co_return co_await GitLog::scanInBackground(std::move(folders), std::move(since));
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
        kept.append(event);
    }
    return kept;
}

#include "CommitSource.h"

#include "capture/GitLog.h"
#include "capture/LocalDay.h"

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

QString CommitSource::projectName(const QString& folder)
{
    auto cached = m_projectNames.constFind(folder);
    if (cached != m_projectNames.constEnd())
        return *cached;
    const QString name = GitLog::repositoryName(folder).value_or(FolderPath::lastComponent(folder));
    m_projectNames.insert(folder, name);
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

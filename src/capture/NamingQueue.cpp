/*
 * Holds file changes and jobs in arrival order until git has named their folders' projects. Each
 * entry is appended before anything runs, and handleNamed, called at once or when a naming
 * finishes, takes entries from the front and stops at the first one still unnamed. flush drains
 * the queue on quit.
 */
#include "NamingQueue.h"

#include "capture/CommitSource.h"
#include "capture/FileChangeSource.h"

#include <QPointer>

NamingQueue::NamingQueue(CommitSource& commits, Save save, QObject* parent)
    : QObject(parent)
    , m_commits(commits)
    , m_save(std::move(save))
{ }

void NamingQueue::add(const QStringList& paths, const QDateTime& at)
{
    enqueue({ FileChangeSource::folders(paths), paths, at, {} });
}

void NamingQueue::whenNamed(const QStringList& folders, std::function<void()> job)
{
    enqueue({ folders, {}, {}, std::move(job) });
}

void NamingQueue::enqueue(Entry entry)
{
    const QStringList unnamed = m_commits.unnamed(entry.folders);
    m_waiting.append(std::move(entry));
    // Even when its folders are named, the entry runs only after the earlier ones, since
    // handleNamed stops at the first one still waiting.
    if (unnamed.isEmpty())
        handleNamed();
    else
        name(unnamed);
}

void NamingQueue::flush()
{
    // m_waiting is emptied before saving; jobs are skipped and each batch gets the project names
    // that m_commits gives at this moment.
    for (const Entry& entry : std::exchange(m_waiting, {}))
        if (!entry.job)
            m_save(events(entry));
}

QCoro::Task<> NamingQueue::name(QStringList folders)
{
    QPointer<NamingQueue> self(this);
    auto naming = m_commits.name(std::move(folders));
    co_await naming;
    // If the queue was destroyed during the naming, nothing is handled.
    if (self)
        self->handleNamed();
}

void NamingQueue::handleNamed()
{
    while (!m_waiting.isEmpty()) {
        if (!m_commits.unnamed(m_waiting.first().folders).isEmpty())
            return;
        const Entry entry = m_waiting.takeFirst();
        if (entry.job)
            entry.job();
        else
            m_save(events(entry));
    }
}

QList<ActivityEvent> NamingQueue::events(const Entry& entry)
{
    return FileChangeSource::events(
        entry.paths, entry.at, [this](const QString& folder) { return m_commits.projectName(folder); });
}

/*
 * Holds batches of changed paths in arrival order until the commit source has named every folder
 * they touch, then saves them as file events. Naming runs as a coroutine, which resumes the saving
 * of batches when it ends.
 */
#include "FileChangeQueue.h"

#include "capture/CommitSource.h"
#include "capture/FileChangeSource.h"

#include <QPointer>

FileChangeQueue::FileChangeQueue(CommitSource& commits, Save save, QObject* parent)
    : QObject(parent)
    , m_commits(commits)
    , m_save(std::move(save))
{ }

void FileChangeQueue::add(const QStringList& paths, const QDateTime& at)
{
    m_waiting.append({ paths, at });
    // Even a batch whose folders are all named goes through saveNamed, so it never overtakes an
    // older batch still waiting.
    const QStringList unnamed = m_commits.unnamed(FileChangeSource::folders(paths));
    if (unnamed.isEmpty())
        saveNamed();
    else
        name(unnamed);
}

void FileChangeQueue::flush()
{
    for (const Batch& batch : std::exchange(m_waiting, {}))
        m_save(events(batch));
}

QCoro::Task<> FileChangeQueue::name(QStringList folders)
{
    // The queue may be destroyed while git runs, and the guard keeps the resumed coroutine from
    // touching it.
    QPointer<FileChangeQueue> self(this);
    auto naming = m_commits.name(std::move(folders));
    co_await naming;
    if (self)
        self->saveNamed();
}

void FileChangeQueue::saveNamed()
{
    while (!m_waiting.isEmpty()) {
        const Batch batch = m_waiting.first();
        if (!m_commits.unnamed(FileChangeSource::folders(batch.paths)).isEmpty())
            return;
        m_waiting.removeFirst();
        m_save(events(batch));
    }
}

QList<ActivityEvent> FileChangeQueue::events(const Batch& batch)
{
    return FileChangeSource::events(
        batch.paths, batch.at, [this](const QString& folder) { return m_commits.projectName(folder); });
}

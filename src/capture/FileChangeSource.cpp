/*
 * Owns the file watcher, creating it on start with the stored limits and forwarding its watched
 * signal. It also turns changed paths into zero-length file events tagged with the project of each
 * path's folder, and its static helpers let the queue name folders before the events are built.
 */
#include "FileChangeSource.h"

#include "capture/FolderPath.h"

#include <QSet>

FileChangeSource::FileChangeSource(Clock clock, int watchLimit, int folderLimit, std::function<void()> watched)
    : m_clock(std::move(clock))
    , m_watchLimit(watchLimit)
    , m_folderLimit(folderLimit)
    , m_watched(std::move(watched))
{ }

void FileChangeSource::start(FileWatcher::OnChange onChange, const QStringList& folders)
{
    m_watcher = std::make_unique<FileWatcher>(std::move(onChange), m_clock);
    m_watcher->setWatchLimit(m_watchLimit);
    m_watcher->setFolderLimit(m_folderLimit);
    // The watcher is the context object, so the connection goes away with it, and an empty
    // callback is skipped.
    QObject::connect(m_watcher.get(), &FileWatcher::watched, m_watcher.get(), [this] {
        if (m_watched)
            m_watched();
    });
    m_watcher->watch(folders);
}

void FileChangeSource::watch(const QStringList& folders)
{
    if (m_watcher)
        m_watcher->watch(folders);
}

QStringList FileChangeSource::foldersOverWatchLimit() const
{
    return m_watcher ? m_watcher->foldersOverWatchLimit() : QStringList();
}

QStringList FileChangeSource::foldersTooLarge() const
{
    return m_watcher ? m_watcher->foldersTooLarge() : QStringList();
}

QStringList FileChangeSource::folders(const QStringList& paths)
{
    // The set drops repeats while the list keeps first-seen order, so /a/x and /a/y give /a once.
    QStringList folders;
    QSet<QString> seen;
    for (const auto& path : paths) {
        const QString folder = FolderPath::parent(path);
        if (!seen.contains(folder)) {
            seen.insert(folder);
            folders.append(folder);
        }
    }
    return folders;
}

QList<ActivityEvent> FileChangeSource::events(
    const QStringList& paths, const QDateTime& now, const ProjectName& projectName)
{
    QList<ActivityEvent> events;
    // Start and end are both the batch time, so a file event has no length.
    for (const auto& path : paths)
        events.append({ now, now, ActivityEvent::Kind::file, {}, {}, FolderPath::lastComponent(path),
            projectName(FolderPath::parent(path)), {} });
    return events;
}

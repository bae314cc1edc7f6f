#pragma once

#include "capture/FileWatcher.h"
#include "core/ActivityEvent.h"
#include "core/Clock.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

// The files the user creates, renames or changes under the watched work folders, one file event
// per path with the project of the folder holding it.
class FileChangeSource {
public:
    using ProjectName = std::function<QString(const QString& folder)>;

    // The clock decides when a path reported again is held back. At most `watchLimit` folders are
    // watched (0: as many as the kernel allows), and at most `folderLimit` of each work folder (0:
    // no bound). `watched` is told each time the folders asked for are watched.
    explicit FileChangeSource(Clock clock, int watchLimit = 0, int folderLimit = 0, std::function<void()> watched = {});

    // Starts watching the folders; each batch of changed paths goes to `onChange`. Until then, and
    // after `watch` with no folders, nothing is watched.
    void start(FileWatcher::OnChange onChange, const QStringList& folders);
    // Watches these folders instead, when started.
    void watch(const QStringList& folders);
    // The watched folders whose subfolders are only partly watched (the inotify watch limit).
    QStringList foldersOverWatchLimit() const;
    // The watched folders with more folders than a work folder is watched for.
    QStringList foldersTooLarge() const;

    // The folders holding the paths, each once, in order.
    static QStringList folders(const QStringList& paths);
    // The file events of the paths at `now`.
    static QList<ActivityEvent> events(const QStringList& paths, const QDateTime& now, const ProjectName& projectName);

private:
    Clock m_clock;
    int m_watchLimit;
    int m_folderLimit;
    std::function<void()> m_watched;
    std::unique_ptr<FileWatcher> m_watcher;
};

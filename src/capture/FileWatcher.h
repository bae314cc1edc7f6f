#pragma once

#include "core/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <functional>

class InotifyTree;

// Tells which files under the work folders were created, renamed or modified. Changes are
// gathered for `latency` so that bursts arrive as one batch; a path reported less than ten
// minutes ago is held back; hidden, dependency and build folders never report.
class FileWatcher : public QObject {
    Q_OBJECT
public:
    using OnChange = std::function<void(const QStringList& paths)>;

    // What happened to a path in one change; the inotify layer translates its events into these
    // flags, and only created, renamed or modified files are reported.
    enum Flag : quint32 {
        itemCreated = 0x100,
        itemRenamed = 0x800,
        itemModified = 0x1000,
        itemIsFile = 0x10000,
    };

    static constexpr int defaultLatencyMilliseconds = 5000;
    static constexpr qint64 holdBackSeconds = 600;

    explicit FileWatcher(OnChange onChange, Clock clock = systemClock(),
        int latencyMilliseconds = defaultLatencyMilliseconds, QObject* parent = nullptr);
    ~FileWatcher() override;

    // Stops the current watch and starts one over the given folders; an empty list stops watching.
    // The watches are set up on a thread of the watcher's own (a work folder may hold tens of
    // thousands of folders), and watched() follows. A folder that is a symbolic link is watched
    // where it points and its changes keep the folder's own spelling.
    void watch(const QStringList& folders);
    bool isWatching() const { return m_watching; }
    // The folders of the last watch() whose trees are only partly watched for lack of inotify
    // watches; the user is told in the work folders' list.
    QStringList foldersOverWatchLimit() const { return m_overLimit; }
    // The folders of the last watch() with more folders than one work folder is watched for: only
    // their nearest folders are watched.
    QStringList foldersTooLarge() const { return m_tooLarge; }
    // Watches at most this many folders from the next watch() on; 0 leaves it to the kernel.
    void setWatchLimit(int folders) { m_watchLimit = folders; }
    // Watches at most this many folders of each work folder from the next watch() on; 0: no bound.
    void setFolderLimit(int folders) { m_folderLimit = folders; }

    static const QSet<QString>& ignored();
    // Filters one batch and hands what passes to the callback.
    void handle(const QStringList& paths, const QList<quint32>& flags);

Q_SIGNALS:
    // The folders of the last watch() are watched as far as they can be; `complete` is false when
    // one of them could not be watched at all (the others are).
    void watched(bool complete);

private:
    void deliver();
    void dropTree();

    OnChange m_onChange;
    Clock m_clock;
    QThread m_thread;
    InotifyTree* m_tree = nullptr; // lives on m_thread
    quint64 m_generation = 0; // of the last watch(): what an earlier one reports is dropped
    bool m_watching = false;
    QStringList m_overLimit;
    QStringList m_tooLarge;
    int m_watchLimit = 0;
    int m_folderLimit = 0;
    QHash<QString, QDateTime> m_lastSeen;
    QStringList m_pendingPaths;
    QList<quint32> m_pendingFlags;
    QTimer m_latency;
};

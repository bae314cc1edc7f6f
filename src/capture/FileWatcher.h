#pragma once

#include "core/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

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
    // False when a folder could not be watched (the others are); a folder that is a symbolic link
    // is watched where it points and its changes keep the folder's own spelling.
    bool watch(const QStringList& folders);
    bool isWatching() const;
    // The folders of the last watch() whose trees are only partly watched for lack of inotify
    // watches; the user is told in the work folders' list.
    QStringList foldersOverWatchLimit() const;
    // Watches at most this many folders from the next watch() on; 0 leaves it to the kernel.
    void setWatchLimit(int folders) { m_watchLimit = folders; }

    static const QSet<QString>& ignored();
    // Filters one batch and hands what passes to the callback.
    void handle(const QStringList& paths, const QList<quint32>& flags);

private:
    void deliver();

    OnChange m_onChange;
    Clock m_clock;
    std::unique_ptr<InotifyTree> m_tree;
    int m_watchLimit = 0;
    QHash<QString, QDateTime> m_lastSeen;
    QStringList m_pendingPaths;
    QList<quint32> m_pendingFlags;
    QTimer m_latency;
};

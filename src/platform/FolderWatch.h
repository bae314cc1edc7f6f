#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

#include <memory>

class QSocketNotifier;

// Tells the owning thread's event loop when a name appears in one of a few folders (and, when
// asked, when one vanishes), through inotify. What is written into a file already there is not
// reported, so a folder that also holds a busy file (the journal's write-ahead log) wakes nobody
// for it. A folder that does not exist yet is watched through the nearest folder above it that
// does, where its own appearance shows.
//
// It lets a check that would otherwise look at the file system on every tick look only after a
// report; whoever relies on it looks for itself whenever `isWatching()` is false.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    explicit FolderWatch(bool vanishing, QObject* parent = nullptr);
    ~FolderWatch() override;

    // Replaces what is watched. False when inotify is unavailable or a folder (or, for a missing
    // one, the folder above it) could not be watched: nothing is watched then.
    bool watch(const QStringList& folders);
    bool isWatching() const { return m_fd >= 0; }

Q_SIGNALS:
    // A name appeared (or vanished) at `path`. An empty path says that reports may have been lost
    // (the kernel's queue overflowed, or a watched folder itself went away); the watch has stopped.
    void changed(const QString& path);

private:
    void stop();
    void readEvents();

    bool m_vanishing = false;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, QString> m_folders;
};

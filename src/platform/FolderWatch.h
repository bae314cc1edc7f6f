#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QSocketNotifier;

// Tells, through inotify on the owning thread's event loop, whether a name appeared in one of a few
// folders (and, when asked, whether one vanished) since its owner last looked. What is written into
// a file already there is not noticed, so a folder that also holds a busy file (the journal's
// write-ahead log) wakes nobody for it. A folder that does not exist yet is watched through the
// nearest folder above it that does, where its own appearance shows.
//
// It lets a check that would otherwise look at the file system on every tick look only after a
// change; whoever relies on it looks for itself whenever `isWatching()` is false.
class FolderWatch : public QObject {
public:
    // `name` empty: any name counts; else only that one.
    explicit FolderWatch(bool vanishing, QString name = {}, QObject* parent = nullptr);
    ~FolderWatch() override;

    // Replaces what is watched, and counts as a change until the owner looked. False when inotify is
    // unavailable or a folder (or, for a missing one, the folder above it) could not be watched:
    // nothing is watched then.
    bool watch(const QStringList& folders);
    // False also once the watch stopped by itself: changes may have been missed (the kernel's
    // queue overflowed, or a watched folder itself went away).
    bool isWatching() const { return m_fd >= 0; }

    // Whether a name came (or went) since the owner last looked, which it says with `looked()`.
    bool changed() const { return m_changed; }
    void looked() { m_changed = false; }

private:
    void stop();
    void readEvents();

    bool m_vanishing = false;
    QString m_name;
    bool m_changed = true;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

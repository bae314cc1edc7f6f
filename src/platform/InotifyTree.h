#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QSocketNotifier;
struct inotify_event;

// Recursive watching of folder trees with inotify, delivered on the thread that owns the object
// through a socket notifier. New subfolders are watched as they appear. A folder that appears
// (created, or a whole tree moved in) is reported once, as a folder; the files already inside it
// are not, since nobody changed them there (a moved-in tree of hundreds of files is one move).
// A root may be a symbolic link: the folder it points to is watched, and changes are reported
// under the root as it was given. The folders of a root are watched nearest first, so that a
// root that cannot be watched whole keeps the watches of its upper folders. Setting up the
// watches of a large tree takes a while: the object may live on a thread of its own.
class InotifyTree : public QObject {
    Q_OBJECT
public:
    struct Change {
        QString path;
        bool isFolder = false;
        bool created = false;
        bool renamed = false;
        bool modified = false;
        bool removed = false;
        bool operator==(const Change&) const = default;
    };

    // `descend` decides whether a subfolder is watched (roots always are).
    explicit InotifyTree(std::function<bool(const QString& folder)> descend = {}, QObject* parent = nullptr);
    ~InotifyTree() override;

    // Replaces the watched roots; an empty list stops watching. False when inotify is unavailable
    // or a root could not be watched (missing, not a folder, not readable); the others are watched.
    bool watch(const QStringList& roots);
    bool isRunning() const { return m_fd >= 0; }
    int watchCount() const { return int(m_folders.size()); }
    // The roots of the last watch(), as given, with folders left unwatched because no watch was
    // left (the kernel's fs.inotify.max_user_watches, or the limit below): their changes are
    // partly lost. A folder that appears later and finds no watch adds its root too.
    const QStringList& rootsOverWatchLimit() const { return m_overLimit; }
    // Watches at most this many folders; 0 leaves the limit to the kernel. Tests reach the limit
    // with it without exhausting the user's watches.
    void setWatchLimit(int folders) { m_watchLimit = folders; }
    // Watches at most this many folders of each root, the root itself included; 0: no bound. The
    // roots with more folders than that, as given, are watched in part.
    void setFolderLimit(int folders) { m_folderLimit = folders; }
    const QStringList& rootsTooLarge() const { return m_tooLarge; }
    // Ends a watch() under way soon, with the watches it has set up so far; safe from any thread
    // (a thread that quits does not wait for a whole tree).
    void abandon() { m_abandoned = true; }

    // Hands each event waiting on a non-blocking inotify descriptor to `each`, until none is left.
    static void readPending(int fd, const std::function<void(const struct inotify_event&)>& each);

Q_SIGNALS:
    void changed(const QList<InotifyTree::Change>& changes);
    // The kernel's queue overflowed: some changes were lost.
    void overflowed();
    // Folders that appeared while watching found no watch left: the roots over a limit are now these.
    void rootsShortOfWatches(const QStringList& overWatchLimit, const QStringList& tooLarge);

private:
    struct Folder {
        QString path; // as its root is spelled
        int root = 0; // its root's place in m_roots
    };

    void stop();
    // Watches `folder` and the folders below it, nearest first; false when `folder` itself could
    // not be watched. `kernelPath` is where the folder really is when it differs from its spelling
    // (a linked root).
    bool addTree(const QString& folder, int root, const QString& kernelPath = {});
    void markOverLimit(const QString& folder);
    void readEvents();

    std::function<bool(const QString&)> m_descend;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, Folder> m_folders;
    QList<int> m_rootWatches; // watches per root
    int m_watchLimit = 0;
    int m_folderLimit = 0;
    bool m_hitLimit = false;
    std::atomic<bool> m_abandoned { false };
    QStringList m_roots;
    QStringList m_unwatched;
    QStringList m_overLimit;
    QStringList m_tooLarge;
};

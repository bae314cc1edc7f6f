#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QSocketNotifier;

// Recursive watching of folder trees with inotify, delivered on the thread that owns the object
// through a socket notifier. New subfolders are watched as they appear; files already inside a
// folder that appears (created or moved in) are reported as created, since their own events came
// before the watch existed.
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

    // Replaces the watched roots; an empty list stops watching. False when inotify is unavailable.
    bool watch(const QStringList& roots);
    bool isRunning() const { return m_fd >= 0; }
    int watchCount() const { return int(m_folders.size()); }
    // Set once the kernel refused a watch for lack of watches (fs.inotify.max_user_watches).
    bool hitWatchLimit() const { return m_hitLimit; }

Q_SIGNALS:
    void changed(const QList<InotifyTree::Change>& changes);
    // The kernel's queue overflowed: some changes were lost.
    void overflowed();

private:
    void stop();
    void addTree(const QString& folder, QList<Change>* found);
    void readEvents();

    std::function<bool(const QString&)> m_descend;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, QString> m_folders;
    bool m_hitLimit = false;
};

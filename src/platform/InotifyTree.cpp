/*
 * Watches whole folder trees through one inotify descriptor. m_folders maps each watch descriptor
 * to the folder's path (as its root is spelled) and to its root's index, and m_rootWatches counts
 * the watches of each root. addTree walks a tree breadth-first, adding a watch per folder until
 * the kernel or a configured limit runs out. It records the roots left short in m_overLimit or
 * m_tooLarge. readEvents turns raw events into Change values, keeps the bookkeeping in step when
 * watches vanish, watches folders as they appear, and emits signals once per batch.
 */
#include "platform/InotifyTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <deque>
#include <sys/inotify.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(inotifyLog, TALLYDAY_APP_ID ".inotify")

namespace {
// IN_ONLYDIR makes a watch on anything but a folder fail, and IN_DONT_FOLLOW keeps a watch on a
// link from landing on its target.
constexpr uint32_t folderMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
}

InotifyTree::InotifyTree(std::function<bool(const QString&)> descend, QObject* parent)
    : QObject(parent)
    , m_descend(std::move(descend))
{ }

InotifyTree::~InotifyTree()
{
    stop();
}

void InotifyTree::stop()
{
    // The notifier goes before the descriptor it listens on is closed. Every list is cleared, so a
    // later watch() starts from nothing.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_folders.clear();
    m_rootWatches.clear();
    m_roots.clear();
    m_unwatched.clear();
    m_overLimit.clear();
    m_tooLarge.clear();
}

bool InotifyTree::watch(const QStringList& roots)
{
    stop();
    if (roots.isEmpty())
        return true;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        qCWarning(inotifyLog, "inotify is unavailable: %s", strerror(errno));
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &InotifyTree::readEvents);
    m_roots = roots;
    // There is one counter per root, indexed like m_roots; Folder::root and the per-root limit
    // both refer to it.
    m_rootWatches.fill(0, roots.size());
    for (int index = 0; index < roots.size(); ++index) {
        const QString& root = roots[index];
        // The watch itself never follows a link (a linked subfolder could loop); a root that is a
        // link is watched where it points.
        const QString spelling = QDir::cleanPath(root);
        // canonicalFilePath() is empty for a path that does not exist, which is reported as such
        // rather than through errno.
        const QString target = QFileInfo(spelling).canonicalFilePath();
        if (target.isEmpty() || !addTree(spelling, index, target)) {
            qCWarning(inotifyLog, "a work folder cannot be watched: %s",
                target.isEmpty() ? "it does not exist" : strerror(errno));
            m_unwatched.append(root);
        }
    }
    // The result is true only when every root got at least its own watch.
    return m_unwatched.isEmpty();
}

bool InotifyTree::addTree(const QString& folder, int root, const QString& kernelPath)
{
    struct Pending {
        QString spelling;
        QString path;
    };
    // Only the starting folder can use a kernel path different from its spelling. Children are
    // built from the spelling and watched at that same path.
    std::deque<Pending> pending { { folder, kernelPath.isEmpty() ? folder : kernelPath } };
    bool first = true;
    for (; !pending.empty() && !m_abandoned; first = false) {
        const Pending next = std::move(pending.front());
        pending.pop_front();
        // With a folder limit of 3 and a root holding five subfolders, the root and two subfolders
        // are watched. The fourth pop finds 3, adds the root to m_tooLarge and returns true,
        // because the root itself was watched.
        if (m_folderLimit > 0 && m_rootWatches.value(root) >= m_folderLimit) {
            if (root < m_roots.size() && !m_tooLarge.contains(m_roots[root]))
                m_tooLarge.append(m_roots[root]);
            return !first;
        }
        // The watch limit counts the watches of all roots together, not of one root.
        const bool full = m_watchLimit > 0 && m_folders.size() >= m_watchLimit;
        const int wd = full ? -1 : ::inotify_add_watch(m_fd, QFile::encodeName(next.path).constData(), folderMask);
        if (wd < 0) {
            // ENOSPC from inotify_add_watch means the user's kernel watch quota is used up.
            if (full || errno == ENOSPC) {
                if (!m_hitLimit)
                    qCWarning(inotifyLog,
                        "out of inotify watches (fs.inotify.max_user_watches); some folders are not watched");
                m_hitLimit = true;
                markOverLimit(next.spelling);
                // No watch is left for the rest of this tree either.
                return !first;
            }
            // Any other failure of the starting folder (vanished, unreadable) fails the tree.
            // Below it, the folder is skipped and its siblings still go ahead.
            if (first)
                return false;
            continue;
        }
        m_folders.insert(wd, { next.spelling, root });
        if (root < m_rootWatches.size())
            ++m_rootWatches[root];
        const QDir dir(next.path);
        const auto entries
            = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
        for (const QString& name : entries) {
            // A link in the root's spelling is followed: only the last part is not.
            const QString child = next.spelling + QLatin1Char('/') + name;
            if (!m_descend || m_descend(child))
                pending.push_back({ child, child });
        }
    }
    return true;
}

void InotifyTree::markOverLimit(const QString& folder)
{
    // Folders keep their root's spelling: the root is the longest one the folder's path starts with.
    const QString* owner = nullptr;
    // The start value of -1 lets any matching root win first. With roots /w and /w/sub, the folder
    // /w/sub/x goes to /w/sub.
    qsizetype ownerLength = -1;
    for (const QString& root : std::as_const(m_roots)) {
        const QString spelling = QDir::cleanPath(root);
        // The trailing slash keeps the root /w from claiming /work.
        const bool inside = folder == spelling
            || folder.startsWith(spelling.endsWith(QLatin1Char('/')) ? spelling : spelling + QLatin1Char('/'));
        if (inside && spelling.size() > ownerLength) {
            owner = &root;
            ownerLength = spelling.size();
        }
    }
    if (owner && !m_overLimit.contains(*owner))
        m_overLimit.append(*owner);
}

void InotifyTree::readPending(int fd, const std::function<void(const struct inotify_event&)>& each)
{
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(fd, buffer, sizeof buffer);
        // On the non-blocking descriptor, an empty queue makes read fail at once, which ends the
        // loop.
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            // Each record is a header followed by len bytes of name, so the next record starts
            // past both.
            offset += ssize_t(sizeof(struct inotify_event) + event->len);
            each(*event);
        }
    }
}

void InotifyTree::readEvents()
{
    // These snapshots let rootsShortOfWatches fire only when folders that appeared during this
    // batch found no watch.
    const QStringList overLimit = m_overLimit;
    const QStringList tooLarge = m_tooLarge;
    QList<Change> changes;
    bool overflow = false;
    readPending(m_fd, [&](const struct inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {
            overflow = true;
            return;
        }
        if (event.mask & IN_IGNORED) {
            // IN_IGNORED means the kernel dropped the watch. Lowering the root's count frees room
            // under the per-root limit.
            if (const auto gone = m_folders.constFind(event.wd); gone != m_folders.constEnd()) {
                if (gone->root < m_rootWatches.size())
                    --m_rootWatches[gone->root];
                m_folders.erase(gone);
            }
            return;
        }
        const auto folder = m_folders.constFind(event.wd);
        if (folder == m_folders.constEnd())
            return;
        // A folder's own removal ends with IN_IGNORED; a folder moved inside the tree is
        // watched again under its new path through IN_MOVED_TO (same watch descriptor).
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF))
            return;
        // Events with no name concern the watched folder itself, which a Change cannot express.
        if (event.len == 0)
            return;
        const QString path = folder->path + QLatin1Char('/') + QFile::decodeName(event.name);
        Change change;
        change.path = path;
        // Each named event yields one Change, with its flags taken from that event's mask alone.
        change.isFolder = event.mask & IN_ISDIR;
        change.created = event.mask & IN_CREATE;
        change.renamed = event.mask & (IN_MOVED_FROM | IN_MOVED_TO);
        change.modified = event.mask & (IN_MODIFY | IN_CLOSE_WRITE);
        change.removed = event.mask & IN_DELETE;
        changes.append(change);
        // A folder that is created or moved in gets its whole subtree watched at once, inside the
        // same drain.
        if (change.isFolder && (event.mask & (IN_CREATE | IN_MOVED_TO)) && (!m_descend || m_descend(path)))
            addTree(path, folder->root);
    });
    // Signals go out after the queue is drained, in this order: limits first, then overflow, then
    // the batch of changes.
    if (m_overLimit != overLimit || m_tooLarge != tooLarge)
        Q_EMIT rootsShortOfWatches(m_overLimit, m_tooLarge);
    if (overflow) {
        qCWarning(inotifyLog, "inotify queue overflowed; some file changes were lost");
        Q_EMIT overflowed();
    }
    if (!changes.isEmpty())
        Q_EMIT changed(changes);
}

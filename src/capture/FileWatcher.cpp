/*
 * Watches folder trees through an InotifyTree living on a private thread, gathering its changes as
 * flag words until a single-shot latency timer hands the batch to handle. A generation counter,
 * raised by every watch call, makes replies from a dropped tree be ignored. handle keeps only file
 * creations, renames and modifications outside hidden or ignored folders, and holds back recently
 * seen paths.
 */
#include "capture/FileWatcher.h"

#include "platform/InotifyTree.h"

namespace {

// Any component starting with a dot or named in ignored() excludes the path, for example
// src/.git/x or app/node_modules/y.
bool hasHiddenOrIgnoredPart(const QString& path)
{
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part.startsWith(QLatin1Char('.')) || FileWatcher::ignored().contains(part))
            return true;
    return false;
}

} // namespace

FileWatcher::FileWatcher(OnChange onChange, Clock clock, int latencyMilliseconds, QObject* parent)
    : QObject(parent)
    , m_onChange(std::move(onChange))
    , m_clock(std::move(clock))
{
    m_latency.setSingleShot(true);
    m_latency.setInterval(latencyMilliseconds);
    connect(&m_latency, &QTimer::timeout, this, &FileWatcher::deliver);
}

FileWatcher::~FileWatcher()
{
    // The tree is abandoned before the thread is asked to quit, and wait blocks until that thread
    // has ended.
    dropTree();
    m_thread.quit();
    m_thread.wait();
}

const QSet<QString>& FileWatcher::ignored()
{
    static const QSet<QString> names { QStringLiteral("node_modules"), QStringLiteral("DerivedData"),
        QStringLiteral("build"), QStringLiteral("Pods"), QStringLiteral("vendor"), QStringLiteral("dist") };
    return names;
}

void FileWatcher::dropTree()
{
    if (!m_tree)
        return;
    // A tree still setting up its watches stops soon; it goes on its own thread.
    m_tree->abandon();
    // The tree lives on the other thread, so it is deleted there by that thread's event loop
    // rather than here.
    m_tree->deleteLater();
    m_tree = nullptr;
}

void FileWatcher::watch(const QStringList& folders)
{
    // Raising the generation first makes every queued reply of the previous tree compare unequal
    // and be dropped.
    ++m_generation;
    dropTree();
    m_watching = false;
    m_overLimit.clear();
    m_tooLarge.clear();
    m_latency.stop();
    m_pendingPaths.clear();
    m_pendingFlags.clear();
    // An empty list leaves everything cleared and no tree, which is how watching stops.
    if (folders.isEmpty())
        return;
    if (!m_thread.isRunning()) {
        m_thread.setObjectName(QStringLiteral("file watches"));
        m_thread.start();
    }
    // Folders whose changes are never reported are not worth a watch of their own.
    auto* tree = new InotifyTree([](const QString& folder) {
        const QString name = folder.section(QLatin1Char('/'), -1);
        return !name.startsWith(QLatin1Char('.')) && !ignored().contains(name);
    });
    tree->setWatchLimit(m_watchLimit);
    tree->setFolderLimit(m_folderLimit);
    tree->moveToThread(&m_thread);
    m_tree = tree;
    const quint64 generation = m_generation;
    // The tree lives on another thread, so this runs queued on this object's thread.
    connect(tree, &InotifyTree::changed, this, [this, generation](const QList<InotifyTree::Change>& changes) {
        if (generation != m_generation)
            return;
        for (const auto& change : changes) {
            // Folders get no itemIsFile bit, so handle drops their changes.
            quint32 flags = change.isFolder ? 0u : quint32(itemIsFile);
            if (change.created)
                flags |= itemCreated;
            if (change.renamed)
                flags |= itemRenamed;
            if (change.modified)
                flags |= itemModified;
            m_pendingPaths.append(change.path);
            m_pendingFlags.append(flags);
        }
        // The timer starts only on the first change of a burst, so a batch goes out one latency
        // after its first change, not its last.
        if (!m_latency.isActive())
            m_latency.start();
    });
    connect(tree, &InotifyTree::rootsShortOfWatches, this,
        [this, generation](const QStringList& overLimit, const QStringList& tooLarge) {
            if (generation != m_generation)
                return;
            m_overLimit = overLimit;
            m_tooLarge = tooLarge;
        });
    // The watches are set up on the watcher's thread; what came of it comes back here.
    QMetaObject::invokeMethod(tree, [this, tree, folders, generation] {
        // A folder that cannot be watched does not stop the others from being watched.
        const bool complete = tree->watch(folders);
        const bool running = tree->isRunning();
        const QStringList overLimit = tree->rootsOverWatchLimit();
        const QStringList tooLarge = tree->rootsTooLarge();
        // The results are posted back to this object's thread, and the generation check drops them
        // if watch was called again meanwhile.
        QMetaObject::invokeMethod(this, [=, this] {
            if (generation != m_generation)
                return;
            m_watching = running;
            m_overLimit = overLimit;
            m_tooLarge = tooLarge;
            Q_EMIT watched(complete && running);
        });
    });
}

void FileWatcher::deliver()
{
    // Taking the lists empties them, so changes arriving afterwards start the next batch.
    const QStringList paths = std::exchange(m_pendingPaths, {});
    const QList<quint32> flags = std::exchange(m_pendingFlags, {});
    handle(paths, flags);
}

void FileWatcher::handle(const QStringList& paths, const QList<quint32>& flags)
{
    const QDateTime now = m_clock();
    QStringList changed;
    const qsizetype count = std::min(paths.size(), flags.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString& path = paths[i];
        const quint32 flag = flags[i];
        if (!(flag & itemIsFile) || !(flag & (itemCreated | itemRenamed | itemModified)))
            continue;
        if (hasHiddenOrIgnoredPart(path))
            continue;
        const auto last = m_lastSeen.constFind(path);
        // With the 600-second hold-back, a path seen at 10:00 is skipped through 10:10 inclusive
        // and reported again after that, and a skipped sighting does not reset the time.
        if (last != m_lastSeen.constEnd() && last->msecsTo(now) <= holdBackSeconds * 1000)
            continue;
        m_lastSeen.insert(path, now);
        changed.append(path);
    }
    if (!changed.isEmpty() && m_onChange)
        m_onChange(changed);
}

#include "capture/FileWatcher.h"

#include "platform/InotifyTree.h"

namespace {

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

FileWatcher::~FileWatcher() = default;

const QSet<QString>& FileWatcher::ignored()
{
    static const QSet<QString> names { QStringLiteral("node_modules"), QStringLiteral("DerivedData"),
        QStringLiteral("build"), QStringLiteral("Pods"), QStringLiteral("vendor"), QStringLiteral("dist") };
    return names;
}

bool FileWatcher::watch(const QStringList& folders)
{
    m_tree.reset();
    m_latency.stop();
    m_pendingPaths.clear();
    m_pendingFlags.clear();
    if (folders.isEmpty())
        return true;
    // Folders whose changes are never reported are not worth a watch of their own.
    auto tree = std::make_unique<InotifyTree>([](const QString& folder) {
        const QString name = folder.section(QLatin1Char('/'), -1);
        return !name.startsWith(QLatin1Char('.')) && !ignored().contains(name);
    });
    tree->setWatchLimit(m_watchLimit);
    // A folder that cannot be watched does not stop the others from being watched.
    const bool complete = tree->watch(folders);
    if (!tree->isRunning())
        return false;
    connect(tree.get(), &InotifyTree::changed, this, [this](const QList<InotifyTree::Change>& changes) {
        for (const auto& change : changes) {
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
        if (!m_latency.isActive())
            m_latency.start();
    });
    m_tree = std::move(tree);
    return complete;
}

bool FileWatcher::isWatching() const
{
    return m_tree && m_tree->isRunning();
}

QStringList FileWatcher::foldersOverWatchLimit() const
{
    return m_tree ? m_tree->rootsOverWatchLimit() : QStringList();
}

void FileWatcher::deliver()
{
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
        if (last != m_lastSeen.constEnd() && last->msecsTo(now) <= holdBackSeconds * 1000)
            continue;
        m_lastSeen.insert(path, now);
        changed.append(path);
    }
    if (!changed.isEmpty() && m_onChange)
        m_onChange(changed);
}

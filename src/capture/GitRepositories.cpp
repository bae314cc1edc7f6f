#include "capture/GitRepositories.h"

#include "capture/GitRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>
#include <functional>

namespace GitLog {

namespace {

// A plain list, not a static object: a search given up at a quit may still be here while the
// program's static objects are destroyed.
bool isSkipped(const QString& name)
{
    static constexpr std::array<QLatin1StringView, 5> names { QLatin1StringView("node_modules"),
        QLatin1StringView("DerivedData"), QLatin1StringView("build"), QLatin1StringView("Pods"),
        QLatin1StringView("vendor") };
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Each real folder is searched once, however many links lead to it: a link back up ends there.
// In a folder its own subfolders go first, so a repository is named by its real path when a link
// beside it leads to the same one.
// A work folder of tens of thousands of folders takes seconds to search: the search ends at the
// deadline with what it found so far.
void search(
    const QString& folder, int level, QSet<QString>& visited, QStringList& found, const std::function<bool()>& over)
{
    if (over())
        return;
    const QDir dir(folder);
    QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::stable_partition(entries.begin(), entries.end(), [](const QFileInfo& entry) { return !entry.isSymLink(); });
    for (const QFileInfo& entry : std::as_const(entries)) {
        if (over())
            return;
        const QString real = entry.canonicalFilePath();
        if (real.isEmpty() || visited.contains(real))
            continue;
        visited.insert(real);
        const QString path = entry.absoluteFilePath();
        if (isRepository(path)) {
            found.append(path);
            continue;
        }
        if (level > 3 || isSkipped(entry.fileName()))
            continue;
        search(path, level + 1, visited, found, over);
    }
}

} // namespace

bool isRepository(const QString& folder)
{
    const QString dotGit = folder + QStringLiteral("/.git");
    const QFileInfo git(dotGit);
    if (git.isDir())
        return true;
    if (!git.isFile())
        return false;
    // As git reads such a file: "gitdir: " and the path, relative to the folder or absolute, up to
    // the line end; it counts when a git folder is there.
    QFile file(dotGit);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray line = file.read(4096);
    static const QByteArray prefix("gitdir: ");
    if (!line.startsWith(prefix))
        return false;
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    const QString target = QString::fromUtf8(line.mid(prefix.size()));
    if (target.isEmpty())
        return false;
    return QFileInfo(QDir(folder).filePath(target) + QStringLiteral("/HEAD")).isFile();
}

QStringList repositories(const QString& given, QDeadlineTimer deadline)
{
    return repositories(given, [&deadline] { return expired(deadline); });
}

QStringList repositories(const QString& given, const std::function<bool()>& over)
{
    if (over())
        return {};
    // "/home/me/app/" and "/home/me/app" are the same folder, named "app".
    const QString folder = QDir::cleanPath(given);
    if (isRepository(folder))
        return { folder };
    QStringList found;
    const QFileInfo info(folder);
    if (info.isDir()) {
        QSet<QString> visited { info.canonicalFilePath() };
        search(folder, 1, visited, found, over);
    }
    return found;
}

// The listing of .gitmodules comes as keys and values apart (a path may hold spaces or line ends).
QStringList submodules(const QString& repo, QDeadlineTimer deadline, int depth)
{
    if (depth > 3 || !QFileInfo(repo + QStringLiteral("/.gitmodules")).isFile())
        return {};
    const auto listing = runReading(
        { QStringLiteral("-C"), repo, QStringLiteral("config"), QStringLiteral("-z"), QStringLiteral("--file"),
            QStringLiteral(".gitmodules"), QStringLiteral("--get-regexp"), QStringLiteral("^submodule\\..*\\.path$") },
        deadline)
                             .text;
    if (!listing)
        return {};
    QStringList found;
    for (const QString& entry : listing->split(QChar(0), Qt::SkipEmptyParts)) {
        const qsizetype end = entry.indexOf(QLatin1Char('\n'));
        if (end < 0)
            continue;
        const QString relative = QDir::cleanPath(entry.mid(end + 1));
        if (relative.isEmpty() || relative == QLatin1String(".") || QDir::isAbsolutePath(relative)
            || relative == QLatin1String("..") || relative.startsWith(QStringLiteral("../")))
            continue;
        const QString path = repo + QLatin1Char('/') + relative;
        if (!isRepository(path))
            continue;
        found.append(path);
        found += submodules(path, deadline, depth + 1);
    }
    return found;
}

} // namespace GitLog

#include "capture/GitLog.h"

#include "capture/FolderPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTimeZone>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <memory>

namespace GitLog {

namespace {

const QSet<QString>& skippedNames()
{
    static const QSet<QString> names { QStringLiteral("node_modules"), QStringLiteral("DerivedData"),
        QStringLiteral("build"), QStringLiteral("Pods"), QStringLiteral("vendor") };
    return names;
}

// Each real folder is searched once, however many links lead to it: a link back up ends there.
// In a folder its own subfolders go first, so a repository is named by its real path when a link
// beside it leads to the same one.
void search(const QString& folder, int level, QSet<QString>& visited, QStringList& found)
{
    const QDir dir(folder);
    QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::stable_partition(entries.begin(), entries.end(), [](const QFileInfo& entry) { return !entry.isSymLink(); });
    for (const QFileInfo& entry : std::as_const(entries)) {
        const QString real = entry.canonicalFilePath();
        if (real.isEmpty() || visited.contains(real))
            continue;
        visited.insert(real);
        const QString path = entry.absoluteFilePath();
        if (isRepository(path)) {
            found.append(path);
            continue;
        }
        if (level > 3 || skippedNames().contains(entry.fileName()))
            continue;
        search(path, level + 1, visited, found);
    }
}

struct Output {
    std::optional<QString> text; // standard output of a run that succeeded
    QByteArray error; // what git said on standard error
};

Output runReading(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(QString::fromLatin1(gitPath));
    // A repository's configuration must not start programs of its own (file-system monitors,
    // signature checkers) and git must never wait for a password or take optional locks.
    process.setArguments(QStringList { QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
                             QStringLiteral("-c"), QStringLiteral("log.showSignature=false") }
        + arguments);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    // git's own words, untranslated, so that a refusal can be told from other failures.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(timeLimitMilliseconds))
        return {};
    if (!process.waitForFinished(timeLimitMilliseconds)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    Output output;
    output.error = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        output.text = QString::fromUtf8(process.readAllStandardOutput());
    return output;
}

// The user's address as the repository's configuration gives it; none when it has none.
std::optional<QString> userAddress(const QString& repo)
{
    const auto email = run({ QStringLiteral("-C"), repo, QStringLiteral("config"), QStringLiteral("user.email") });
    if (!email || email->trimmed().isEmpty())
        return std::nullopt;
    return email->trimmed();
}

// The checked-out submodules of a repository, nested ones included: the search never enters a
// repository it found, and work done in a submodule is the user's too. Only paths inside the
// repository count, whatever its .gitmodules says.
QStringList submodules(const QString& repo, int depth = 0)
{
    if (depth > 3 || !QFileInfo(repo + QStringLiteral("/.gitmodules")).isFile())
        return {};
    const auto listing = run({ QStringLiteral("-C"), repo, QStringLiteral("config"), QStringLiteral("--file"),
        QStringLiteral(".gitmodules"), QStringLiteral("--get-regexp"), QStringLiteral("^submodule\\..*\\.path$") });
    if (!listing)
        return {};
    QStringList found;
    for (const QString& line : listing->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString relative = QDir::cleanPath(line.section(QLatin1Char(' '), 1));
        if (relative.isEmpty() || relative == QLatin1String(".") || QDir::isAbsolutePath(relative)
            || relative == QLatin1String("..") || relative.startsWith(QStringLiteral("../")))
            continue;
        const QString path = repo + QLatin1Char('/') + relative;
        if (!isRepository(path))
            continue;
        found.append(path);
        found += submodules(path, depth + 1);
    }
    return found;
}

} // namespace

std::optional<QString> run(const QStringList& arguments)
{
    return runReading(arguments).text;
}

bool isInstalled()
{
    // A thread-safe one-time answer: a second thread arriving first waits for it.
    static const bool installed = run({ QStringLiteral("--version") }).has_value();
    return installed;
}

QString sinceText(const QDateTime& since)
{
    return since.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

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

QStringList repositories(const QString& given)
{
    // "/home/me/app/" and "/home/me/app" are the same folder, named "app".
    const QString folder = QDir::cleanPath(given);
    if (isRepository(folder))
        return { folder };
    QStringList found;
    const QFileInfo info(folder);
    if (info.isDir()) {
        QSet<QString> visited { info.canonicalFilePath() };
        search(folder, 1, visited, found);
    }
    return found;
}

std::optional<QString> title(const QString& subject)
{
    if (subject.trimmed().isEmpty())
        return std::nullopt;
    if (subject.size() <= longestTitle)
        return subject;
    // Cut between two user-perceived characters, never inside a syllable or a surrogate pair.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, subject);
    boundaries.setPosition(longestTitle - 1);
    if (!boundaries.isAtBoundary())
        boundaries.toPreviousBoundary();
    const qsizetype cut = std::max<qsizetype>(boundaries.position(), 0);
    return subject.left(cut).trimmed() + QChar(0x2026);
}

QList<ActivityEvent> commits(const QString& output, const QString& project, const QString& address)
{
    QList<ActivityEvent> events;
    const QChar separator(0x1f);
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        qsizetype at[3] = {};
        qsizetype from = 0;
        bool complete = true;
        for (qsizetype& position : at) {
            position = line.indexOf(separator, from);
            if (position < 0) {
                complete = false;
                break;
            }
            from = position + 1;
        }
        if (!complete)
            continue;
        // The whole address between the angle brackets, in any case: "me@example.com.evil" and a
        // name holding the address are someone else.
        if (line.mid(at[1] + 1, at[2] - at[1] - 1).compare(address, Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const double seconds = line.mid(at[0] + 1, at[1] - at[0] - 1).toDouble(&ok);
        if (!ok || !std::isfinite(seconds))
            continue;
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), QTimeZone::utc());
        ActivityEvent event;
        event.start = when;
        event.end = when;
        event.kind = ActivityEvent::Kind::commit;
        event.title = title(line.mid(at[2] + 1));
        event.projectHint = project;
        event.externalID = QStringLiteral("git:") + line.left(at[0]);
        events.append(event);
    }
    return events;
}

Scan scan(const QStringList& folders, const QDateTime& since)
{
    if (!isInstalled())
        return {};
    // A repository reached from two folders (or through a link) is read once.
    QStringList repos;
    QSet<QString> seen;
    for (const QString& folder : folders)
        for (const QString& found : repositories(folder))
            for (const QString& repo : QStringList { found } + submodules(found)) {
                const QString real = QFileInfo(repo).canonicalFilePath();
                if (seen.contains(real))
                    continue;
                seen.insert(real);
                repos.append(repo);
            }

    Scan result;
    for (const QString& repo : std::as_const(repos)) {
        // Only the user's history: branches, tags, remote-tracking branches and the commit checked
        // out (skipped while there is none). The stash, notes, the copies filter-branch keeps and
        // other tools' refs are not work the user did. Every author is listed and the user's
        // commits are picked here: git's author filter matches a part of "name <address>" and
        // minds the case. The author time dates a commit: a rebase or an amend keeps it, so the
        // work stays on the day it was done.
        const Output listing = runReading({ QStringLiteral("-C"), repo, QStringLiteral("log"),
            QStringLiteral("--since=") + sinceText(since), QStringLiteral("--format=%H%x1f%at%x1f%ae%x1f%s"),
            QStringLiteral("--branches"), QStringLiteral("--tags"), QStringLiteral("--remotes"),
            QStringLiteral("--ignore-missing"), QStringLiteral("HEAD"), QStringLiteral("--") });
        if (!listing.text) {
            if (listing.error.contains("dubious ownership"))
                result.refused.append(repo);
            continue;
        }
        if (listing.text->isEmpty())
            continue;
        const auto address = userAddress(repo);
        if (!address)
            continue;
        result.commits += commits(*listing.text, FolderPath::lastComponent(repo), *address);
    }
    return result;
}

QCoro::Task<Scan> scanInBackground(QStringList folders, QDateTime since)
{
    auto promise = std::make_shared<QPromise<Scan>>();
    QFuture<Scan> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, folders = std::move(folders), since = std::move(since)] {
        promise->addResult(scan(folders, since));
        promise->finish();
    });
    co_return co_await future;
}

std::optional<QString> repositoryName(const QString& folder)
{
    if (!isInstalled())
        return std::nullopt;
    const auto output = run({ QStringLiteral("-C"), folder, QStringLiteral("rev-parse"),
        QStringLiteral("--path-format=absolute"), QStringLiteral("--git-common-dir") });
    if (!output)
        return std::nullopt;
    QString common = output->trimmed();
    while (common.size() > 1 && common.endsWith(QLatin1Char('/')))
        common.chop(1);
    const QString parent = QFileInfo(common).path();
    const QString name = QFileInfo(parent).fileName();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QFuture<std::optional<QString>> repositoryNameInBackground(QString folder)
{
    return QtConcurrent::run([folder = std::move(folder)] { return repositoryName(folder); });
}

} // namespace GitLog

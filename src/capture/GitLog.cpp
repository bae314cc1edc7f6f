#include "capture/GitLog.h"

#include "capture/FolderPath.h"
#include "capture/GitCopies.h"
#include "capture/GitListing.h"
#include "capture/GitRefs.h"
#include "capture/GitRepositories.h"
#include "capture/GitRun.h"

#include <QFileInfo>
#include <QFuture>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <climits>
#include <memory>

namespace GitLog {

namespace {

QString firstLine(const QByteArray& text)
{
    return QString::fromUtf8(text.left(text.indexOf('\n'))).trimmed();
}

// Runs of a look that is given up at a quit: never the global pool, which the application's end
// waits for. The pool is never destroyed, so nothing waits for it either.
QThreadPool& lookPool()
{
    static QThreadPool* const pool = new QThreadPool;
    return *pool;
}

bool sameCommits(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    QStringList left = a;
    QStringList right = b;
    left.sort();
    right.sort();
    return left == right;
}

std::optional<QString> repositoryName(const QString& folder, QDeadlineTimer deadline)
{
    if (!isInstalled())
        return std::nullopt;
    const auto output = runReading({ QStringLiteral("-C"), folder, QStringLiteral("rev-parse"),
                                       QStringLiteral("--path-format=absolute"), QStringLiteral("--git-common-dir") },
        deadline)
                            .text;
    if (!output)
        return std::nullopt;
    QString common = FolderPath::withoutTrailingSlash(output->trimmed());
    QString holder = QFileInfo(common).path();
    // A git folder of another name (a submodule's under the superproject's, one made with
    // --separate-git-dir) tells nothing of the folder checked out: that folder names it.
    if (QFileInfo(common).fileName() != QLatin1String(".git")) {
        const auto top = runReading(
            { QStringLiteral("-C"), folder, QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel") }, deadline)
                             .text;
        if (top && !top->trimmed().isEmpty())
            holder = FolderPath::withoutTrailingSlash(top->trimmed());
    }
    const QString name = QFileInfo(holder).fileName();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QString projectOf(const QString& repository, QDeadlineTimer deadline)
{
    // A repository with its git folder inside is named by its real folder, as git names it for the
    // folders within: reached through a link, it keeps the name of the folder the link leads to.
    if (QFileInfo(repository + QStringLiteral("/.git")).isDir()) {
        const QString real = QFileInfo(repository).canonicalFilePath();
        return FolderPath::lastComponent(real.isEmpty() ? repository : real);
    }
    return repositoryName(repository, deadline).value_or(FolderPath::lastComponent(repository));
}

} // namespace

Scan scan(const QStringList& folders, const QDateTime& since, QDeadlineTimer deadline, const TipsByRepository& before)
{
    if (!isInstalled())
        return {};
    Scan result;
    // A repository reached from two folders (or through a link) is read once.
    QList<std::pair<QString, QString>> repos; // as found, and its real folder
    QSet<QString> seen;
    for (const QString& folder : folders)
        for (const QString& found : repositories(folder, deadline))
            for (const QString& repo : QStringList { found } + submodules(found, deadline)) {
                const QString real = QFileInfo(repo).canonicalFilePath();
                if (seen.contains(real))
                    continue;
                seen.insert(real);
                repos.append({ repo, real });
            }
    // A search cut short may have missed repositories, found or not.
    if (expired(deadline))
        result.complete = false;

    const qint64 sinceSeconds = since.toSecsSinceEpoch();
    for (const auto& [repo, real] : std::as_const(repos)) {
        if (expired(deadline)) {
            result.complete = false;
            break;
        }
        // A step cut short for time fails at once and would pass for a repository with nothing to
        // read: whatever of a repository was read when the time was up does not count.
        const auto cutShort = [&deadline] { return expired(deadline); };
        // The user's address as the repository's configuration gives it; none when it has none.
        const Output email = runReading(
            { QStringLiteral("-C"), repo, QStringLiteral("config"), QStringLiteral("user.email") }, deadline);
        if (!email.ended || cutShort()) {
            result.complete = false;
            continue;
        }
        const std::optional<QString> address = email.text && !email.text->trimmed().isEmpty()
            ? std::optional<QString>(email.text->trimmed())
            : std::nullopt;
        // Only the user's lines of the period are kept, whatever the listing walks.
        const Keep keep = [&address, sinceSeconds](const Line& line) {
            return address && line.authored >= sinceSeconds && isUsers(line, *address);
        };
        // Only the user's history: branches, tags, remote-tracking branches and the commit checked
        // out (skipped while there is none). The stash, notes, the copies filter-branch keeps and
        // other tools' refs are not work the user did. Every author is listed and the user's
        // commits are picked here: git's author filter matches a part of "name <address>" and
        // minds the case. The author time dates a commit: a rebase or an amend keeps it, so the
        // work stays on the day it was done.
        // The tips come first: a commit made while the history is read is new to the next look.
        std::optional<QStringList> tips = tipCommits(repo, deadline);
        if (cutShort()) {
            result.complete = false;
            continue;
        }
        Listed listed = listing(repo, sinceSeconds, std::nullopt, keep, deadline);
        if (!listed.lines && listed.ended) {
            if (listed.error.contains("dubious ownership")) {
                result.refused.append(repo);
                continue;
            }
            // A ref naming an object that is not there ends git's whole listing: the other refs
            // are read without it, and what could not be read is said.
            const QString error = firstLine(listed.error);
            const auto readable = readableTips(repo, deadline);
            tips = readable ? std::optional<QStringList>(readable->commits) : std::nullopt;
            if (readable && readable->commits.isEmpty())
                listed = Listed { QList<Line>(), {}, true };
            else if (readable)
                listed = listing(repo, sinceSeconds, readable->commits, keep, deadline);
            if (readable && !readable->missing.isEmpty())
                result.unreadable.append({ repo, readable->missing, error });
            else if (!listed.lines && listed.ended)
                result.unreadable.append({ repo, {}, listed.error.isEmpty() ? error : firstLine(listed.error) });
        }
        if (!listed.ended || cutShort()) {
            result.complete = false;
            continue;
        }
        if (!listed.lines)
            continue;
        QList<Line> lines = std::move(*listed.lines);
        // The walk above is bounded by the period, and git walks by commit time: what lies under a
        // tip or a parent committed long ago may come after its end. What the refs reach now that
        // they did not reach at the last look is listed whole, however it is dated, at the cost of
        // the new commits. A repository with nothing remembered, or whose remembered tips are no
        // longer all there (history rewritten and collected), has the bounded walk alone, and its
        // tips are remembered from now on.
        const auto remembered = before.constFind(real);
        if (tips && remembered != before.constEnd() && !sameCommits(*remembered, *tips)) {
            const Listed added = listingSince(repo, *tips, *remembered, keep, deadline);
            if (!added.ended || cutShort()) {
                result.complete = false;
                continue;
            }
            if (added.lines) {
                QSet<QString> listedHashes;
                for (const Line& line : std::as_const(lines))
                    listedHashes.insert(line.hash);
                for (const Line& line : *added.lines)
                    if (!listedHashes.contains(line.hash))
                        lines.append(line);
            }
        }
        QHash<QString, QString> copyOf;
        QString project;
        if (!lines.isEmpty()) {
            project = projectOf(repo, deadline);
            QList<qsizetype> all;
            for (qsizetype i = 0; i < lines.size(); ++i)
                all.append(i);
            copyOf = copies(repo, lines, all, deadline);
        }
        if (cutShort()) {
            result.complete = false;
            continue;
        }
        for (const Line& line : std::as_const(lines)) {
            ActivityEvent event = commitEvent(line, project);
            result.repositoryOf.insert(*event.externalID, real);
            result.commits.append(std::move(event));
        }
        result.copyOf.insert(copyOf);
        if (tips)
            result.tips.insert(real, *tips);
    }
    return result;
}

QCoro::Task<Scan> scanInBackground(
    QStringList folders, QDateTime since, TipsByRepository before, std::shared_ptr<const std::atomic_bool> givenUp)
{
    auto promise = std::make_shared<QPromise<Scan>>();
    QFuture<Scan> future = promise->future();
    promise->start();
    lookPool().start([promise, folders = std::move(folders), since = std::move(since), before = std::move(before),
                         givenUp = std::move(givenUp)] {
        const GivenUpWhen giving(givenUp.get());
        promise->addResult(scan(folders, since, QDeadlineTimer::Forever, before));
        promise->finish();
    });
    co_return co_await future;
}

bool waitForLooks(QDeadlineTimer deadline)
{
    return lookPool().waitForDone(int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX)));
}

std::optional<QString> repositoryName(const QString& folder)
{
    return repositoryName(folder, QDeadlineTimer::Forever);
}

QString projectOf(const QString& repository)
{
    return projectOf(repository, QDeadlineTimer::Forever);
}

QFuture<std::optional<QString>> repositoryNameInBackground(QString folder)
{
    return QtConcurrent::run([folder = std::move(folder)] { return repositoryName(folder); });
}
} // namespace GitLog

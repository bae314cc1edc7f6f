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
#include <QtConcurrentRun>

#include <QCoroFuture>

#include <memory>

namespace GitLog {

namespace {

QString firstLine(const QByteArray& text)
{
    return QString::fromUtf8(text.left(text.indexOf('\n'))).trimmed();
}

// The user's address as the repository's configuration gives it; none when it has none.
std::optional<QString> userAddress(const QString& repo, QDeadlineTimer deadline)
{
    const auto email
        = runReading({ QStringLiteral("-C"), repo, QStringLiteral("config"), QStringLiteral("user.email") }, deadline)
              .text;
    if (!email || email->trimmed().isEmpty())
        return std::nullopt;
    return email->trimmed();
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

Scan scan(const QStringList& folders, const QDateTime& since, QDeadlineTimer deadline)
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
    if (deadline.hasExpired())
        result.complete = false;

    const qint64 sinceSeconds = since.toSecsSinceEpoch();
    for (const auto& [repo, real] : std::as_const(repos)) {
        if (deadline.hasExpired()) {
            result.complete = false;
            break;
        }
        // Only the user's history: branches, tags, remote-tracking branches and the commit checked
        // out (skipped while there is none). The stash, notes, the copies filter-branch keeps and
        // other tools' refs are not work the user did. Every author is listed and the user's
        // commits are picked here: git's author filter matches a part of "name <address>" and
        // minds the case. The author time dates a commit: a rebase or an amend keeps it, so the
        // work stays on the day it was done.
        Output listed = listing(repo, sinceSeconds, std::nullopt, deadline);
        if (!listed.text && listed.ended) {
            if (listed.error.contains("dubious ownership")) {
                result.refused.append(repo);
                continue;
            }
            // A ref naming an object that is not there ends git's whole listing: the other refs
            // are read without it, and what could not be read is said.
            const QString error = firstLine(listed.error);
            const auto tips = readableTips(repo, deadline);
            if (tips && tips->commits.isEmpty())
                listed = Output { QString(), {}, true };
            else if (tips)
                listed = listing(repo, sinceSeconds, tips->commits, deadline);
            if (tips && !tips->missing.isEmpty())
                result.unreadable.append({ repo, tips->missing, error });
            else if (!listed.text && listed.ended)
                result.unreadable.append({ repo, {}, listed.error.isEmpty() ? error : firstLine(listed.error) });
        }
        if (!listed.ended)
            result.complete = false;
        if (!listed.text || listed.text->isEmpty())
            continue;
        const auto address = userAddress(repo, deadline);
        if (!address)
            continue;
        const QList<Line> lines = parseAll(*listed.text);
        QList<qsizetype> mine;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].authored >= sinceSeconds && isUsers(lines[i], *address))
                mine.append(i);
        if (mine.isEmpty())
            continue;
        const QString project = projectOf(repo, deadline);
        for (const qsizetype at : std::as_const(mine)) {
            ActivityEvent event = commitEvent(lines[at], project);
            result.repositoryOf.insert(*event.externalID, real);
            result.commits.append(std::move(event));
        }
        result.copyOf.insert(copies(repo, lines, mine, deadline));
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

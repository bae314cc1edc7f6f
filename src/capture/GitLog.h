#pragma once

#include "core/ActivityEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Finds the git repositories under the work folders and reads the user's commits from them. The
// repository files are never read by us (beyond the one line of a ".git" file that names where the
// repository lives): everything comes from /usr/bin/git, run with an argument list, a time limit
// and with the repository's own hooks into other programs switched off.
// The blocking functions may run on any thread; scanInBackground keeps the main thread free.
namespace GitLog {

inline constexpr const char* gitPath = "/usr/bin/git";
// The longest one git run may take before it is ended and counts as failed.
inline constexpr int timeLimitMilliseconds = 30000;
// The longest commit title kept, "…" included: a subject pasted by mistake stays one short line.
inline constexpr qsizetype longestTitle = 100;
// The listing of a repository, one git run walking its history, ends once this many commits in a
// row were committed before the time asked for.
inline constexpr int olderInARow = 1000;

// Whether git runs on this machine; decided once per process.
bool isInstalled();

// What git could not read of a repository: refs naming objects that are not there ("bad
// object"), or, with no refs named, the repository as a whole.
struct Unreadable {
    QString repository;
    QStringList refs;
    QString error; // git's first line about it

    bool operator==(const Unreadable&) const = default;
};

struct Scan {
    QList<ActivityEvent> commits;
    // Repositories git would not read because another user owns them ("dubious ownership").
    QStringList refused;
    QList<Unreadable> unreadable;
    // The real (canonical) folder of the repository each commit was found in, by external id.
    QHash<QString, QString> repositoryOf;
    // Commits that copy an earlier one still in the same repository's history, by external id, to
    // that earlier one's: the same author time, subject and patch, neither built on the other (a
    // commit picked onto another branch, or rebased while its first form is still on a remote branch).
    QHash<QString, QString> copyOf;
    // Every repository was read before the deadline.
    bool complete = true;

    bool operator==(const Scan&) const = default;
};

// The user's commit events in all repositories under the folders and their checked-out
// submodules whose author time is `since` or later: the commits on branches, tags,
// remote-tracking branches and the checked-out commit whose author address is the repository's
// user.email (ignoring case), each dated by its author time. A commit's project is its
// repository's name as repositoryName gives it. Repositories not read by the deadline are left
// out (the scan is then not complete).
// Never fails: every failure yields fewer events. Blocks while git runs.
Scan scan(const QStringList& folders, const QDateTime& since, QDeadlineTimer deadline = QDeadlineTimer::Forever);
// The same scan on a worker of the global thread pool, awaited without blocking the caller.
QCoro::Task<Scan> scanInBackground(QStringList folders, QDateTime since);

// The name of the repository holding the folder: the main repository's folder for a linked
// worktree, the checked-out folder for a submodule or a repository whose git folder lies
// elsewhere, always as the folder's real path names it (not a link leading to it).
// Blocks while git runs.
std::optional<QString> repositoryName(const QString& folder);
// The same name found on a worker of the global thread pool; the future can be awaited by several.
QFuture<std::optional<QString>> repositoryNameInBackground(QString folder);
// Whether the folder holds a repository: a ".git" folder, or a ".git" file naming the git folder
// elsewhere (a submodule, a linked worktree, a repository made with --separate-git-dir).
bool isRepository(const QString& folder);
// Repository folders found under the folder, down to four levels, in name order per level. Links
// to folders are followed; a folder reached twice (a link back up) is searched once.
QStringList repositories(const QString& folder);
// Events of the commit listing (hash, parents, author time, commit time, author address and
// subject, separated by U+001F) whose author address is `address`, ignoring case.
QList<ActivityEvent> commits(const QString& output, const QString& project, const QString& address);
// The listing's format for `git log --format`.
inline constexpr const char* listingFormat = "%H%x1f%P%x1f%at%x1f%ct%x1f%ae%x1f%s";
// The subject as a title: none when it is empty, cut with "…" when longer than `longestTitle`.
std::optional<QString> title(const QString& subject);

// Standard output of a git run that exits with status 0 within the time limit, else nothing.
std::optional<QString> run(const QStringList& arguments);
// The name for the repository found at `repository` (a folder of scan's search): its real
// folder's name, asking git only when its git folder lies elsewhere. Blocks while git runs.
QString projectOf(const QString& repository);

} // namespace GitLog

#pragma once

#include "core/ActivityEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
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

// Whether git runs on this machine; decided once per process.
bool isInstalled();

struct Scan {
    QList<ActivityEvent> commits;
    // Repositories git would not read because another user owns them ("dubious ownership").
    QStringList refused;

    bool operator==(const Scan&) const = default;
};

// The user's commit events in all repositories under the folders and their checked-out
// submodules, as far back as `since`: the commits on branches, tags, remote-tracking branches and
// the checked-out commit whose author address is the repository's user.email (ignoring case),
// each dated by its author time.
// Never fails: every failure yields fewer events. Blocks while git runs.
Scan scan(const QStringList& folders, const QDateTime& since);
// The same scan on a worker of the global thread pool, awaited without blocking the caller.
QCoro::Task<Scan> scanInBackground(QStringList folders, QDateTime since);

// The name of the repository holding the folder (the main repository's for a linked worktree).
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
// Events of the commit listing (hash, author time, author address and subject, separated by
// U+001F) whose author address is `address`, ignoring case.
QList<ActivityEvent> commits(const QString& output, const QString& project, const QString& address);
// The subject as a title: none when it is empty, cut with "…" when longer than `longestTitle`.
std::optional<QString> title(const QString& subject);

// The since time as git reads it: 2026-03-02T15:00:00Z.
QString sinceText(const QDateTime& since);
// Standard output of a git run that exits with status 0 within the time limit, else nothing.
std::optional<QString> run(const QStringList& arguments);

} // namespace GitLog

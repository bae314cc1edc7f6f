#pragma once

#include "capture/GitListing.h"
#include "capture/GitRepositories.h"
#include "capture/GitRun.h"
#include "core/ActivityEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// Reads the user's commits from the git repositories under the work folders, and names the
// repositories. Its parts: finding repositories (GitRepositories), running git (GitRun), the
// listing of a history (GitListing), mending a listing a broken ref ended (GitRefs) and telling
// copies apart (GitCopies). The blocking functions may run on any thread; scanInBackground keeps
// the main thread free.
namespace GitLog {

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
    // that earlier one's: the same author time, subject and patch (one that changes something),
    // neither built on the other (a
    // commit picked onto another branch, or rebased while its first form is still on a remote branch).
    QHash<QString, QString> copyOf;
    // The commits the refs of each repository read whole led to, by its real folder: what the next
    // look needs to read only what is new.
    QHash<QString, QStringList> tips;
    // Every repository was read before the deadline.
    bool complete = true;

    bool operator==(const Scan&) const = default;
};

// The tips of an earlier look, by the real folder of each repository (Scan::tips).
using TipsByRepository = QHash<QString, QStringList>;

// The user's commit events in all repositories under the folders and their checked-out
// submodules whose author time is `since` or later: the commits on branches, tags,
// remote-tracking branches and the checked-out commit whose author address is the repository's
// user.email (ignoring case), each dated by its author time. A commit's project is its
// repository's name as repositoryName gives it. Each repository's history is walked as far as the
// period asks (GitLog::listing) and, where `before` holds its tips of an earlier look, what its
// refs reach now and did not reach then is listed whole, however it is dated. Repositories not read
// by the deadline, or when the calling thread's work is given up (GivenUpWhen), are left out (the
// scan is then not complete).
// Never fails: every failure yields fewer events. Blocks while git runs.
Scan scan(const QStringList& folders, const QDateTime& since, QDeadlineTimer deadline = QDeadlineTimer::Forever,
    const TipsByRepository& before = {});
// The same scan on a worker of a pool of its own, awaited without blocking the caller. The
// application's end does not wait for that pool: once `givenUp` is set, the scan ends at its next
// step with what it read (not complete).
QCoro::Task<Scan> scanInBackground(QStringList folders, QDateTime since, TipsByRepository before = {},
    std::shared_ptr<const std::atomic_bool> givenUp = {});
// Waits for the scans on workers to end, until the deadline; whether they all did.
bool waitForLooks(QDeadlineTimer deadline);

// The name of the repository holding the folder: the main repository's folder for a linked
// worktree, the checked-out folder for a submodule or a repository whose git folder lies
// elsewhere, always as the folder's real path names it (not a link leading to it).
// Blocks while git runs.
std::optional<QString> repositoryName(const QString& folder);
// The same name found on a worker of the global thread pool; the future can be awaited by several.
QFuture<std::optional<QString>> repositoryNameInBackground(QString folder);
// The name for the repository found at `repository` (a folder of scan's search): its real
// folder's name, asking git only when its git folder lies elsewhere. Blocks while git runs.
QString projectOf(const QString& repository);

} // namespace GitLog

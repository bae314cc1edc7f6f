#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <functional>

// Finds the git repositories under the work folders: folders holding a repository, and the
// submodules checked out in them. Reads nothing of a repository but the one line of a ".git" file
// that names where it lives, and .gitmodules through git.
namespace GitLog {

// Whether the folder holds a repository: a ".git" folder, or a ".git" file naming the git folder
// elsewhere (a submodule, a linked worktree, a repository made with --separate-git-dir).
bool isRepository(const QString& folder);
// Repository folders found under the folder, down to four levels, in name order per level. Links
// to folders are followed; a folder reached twice (a link back up) is searched once. A search that
// reaches the deadline, or whose thread's work is given up, ends there with what it found.
QStringList repositories(const QString& folder, QDeadlineTimer deadline = QDeadlineTimer::Forever);
// The same search, ending once `over` answers true; it is asked before each folder is entered.
QStringList repositories(const QString& folder, const std::function<bool()>& over);
// The checked-out submodules of a repository, nested ones included: the search never enters a
// repository it found, and work done in a submodule is the user's too. Only paths inside the
// repository count, whatever its .gitmodules says. Blocks while git runs.
QStringList submodules(const QString& repo, QDeadlineTimer deadline, int depth = 0);

} // namespace GitLog

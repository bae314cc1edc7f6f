#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <optional>

// Mends a listing that a broken ref ended: a ref naming an object that is not there ends git's whole
// listing, so the refs are checked one by one and the readable ones listed without it.
namespace GitLog {

// The commits the user's refs lead to, and the refs naming objects that are not there.
struct Tips {
    QStringList commits;
    QStringList missing;
};

// The commits the branches, tags, remote-tracking branches and a detached checkout lead to, in one
// git run for the refs; none when git cannot list them (a ref naming an object that is not there:
// readableTips tells those apart). A tag of a tag, or of no commit, is left out. Blocks while git runs.
std::optional<QStringList> tipCommits(const QString& repo, QDeadlineTimer deadline);
// The tips of the branches, tags, remote-tracking branches and a detached checkout; none when git
// cannot list the refs. Blocks while git runs.
std::optional<Tips> readableTips(const QString& repo, QDeadlineTimer deadline);

} // namespace GitLog

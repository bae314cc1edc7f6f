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

// The tips of the branches, tags, remote-tracking branches and a detached checkout; none when git
// cannot list the refs. Blocks while git runs.
std::optional<Tips> readableTips(const QString& repo, QDeadlineTimer deadline);

} // namespace GitLog

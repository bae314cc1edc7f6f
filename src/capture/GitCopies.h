#pragma once

#include "capture/GitListing.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Tells a copy of a commit (picked onto another branch, rebased while its first form is still on a
// remote branch) from separate work that looks the same.
namespace GitLog {

// The patches of the commits, by hash, as `git patch-id` tells them apart (an empty change has an
// empty one); none when git could not tell. Blocks while git runs.
std::optional<QHash<QString, QString>> patches(const QString& repo, const QStringList& hashes, QDeadlineTimer deadline);
// Among the listed commits of `mine` (positions in `lines`), those copying an earlier commit still
// listed: the same author time, subject and patch, neither built on the other. Two commits of one
// second and subject that change different things are two pieces of work, and so are two that
// change nothing of their own (merges, empty commits): an empty patch proves no copy. The first made (by
// commit time, then the oldest listed) is the original; external ids of the copies to the
// original's.
QHash<QString, QString> copies(
    const QString& repo, const QList<Line>& lines, const QList<qsizetype>& mine, QDeadlineTimer deadline);

} // namespace GitLog

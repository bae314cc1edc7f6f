#pragma once

#include "capture/GitRun.h"
#include "core/ActivityEvent.h"

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The commit listing of a repository: one git walk of its history, read as git writes it, and its
// lines turned into the user's commit events.
namespace GitLog {

// The longest commit title kept, "…" included: a subject pasted by mistake stays one short line.
inline constexpr qsizetype longestTitle = 100;
// The listing of a repository, one git run walking its history, ends once this many commits in a
// row were committed before the time asked for, on every line of history the walk still holds.
inline constexpr int olderInARow = 1000;
// The listing's format for `git log --format`: hash, parents, author time, commit time, author
// address and subject, separated by U+001F.
inline constexpr const char* listingFormat = "%H%x1f%P%x1f%at%x1f%ct%x1f%ae%x1f%s";

// One line of the commit listing.
struct Line {
    QString hash;
    QStringList parents;
    qint64 authored = 0; // seconds since 1970
    qint64 committed = 0;
    QString address;
    QString subject;
};

std::optional<Line> parse(const QString& text);
QList<Line> parseAll(const QString& output);
// The commits reachable from the user's history (or from `tips`, when given), newest commit first,
// in one walk that is ended once `olderInARow` commits in a row were committed before `since` and
// every commit the walk still holds (a tip not reached yet, a parent not written yet) lies under
// such a run too. git's own --since ends its walk at the first older commit: one commit dated 1970
// on top of the day's would hide them; and git's walk writes the newest commit it holds next, so a
// tip dated 1970 comes after every commit of the other branches.
Output listing(const QString& repo, qint64 since, const std::optional<QStringList>& tips, QDeadlineTimer deadline);
// Events of the commit listing whose author address is `address`, ignoring case.
QList<ActivityEvent> commits(const QString& output, const QString& project, const QString& address);
// The subject as a title: none when it is empty, cut with "…" when longer than `longestTitle`.
std::optional<QString> title(const QString& subject);
// The event of a listed commit, dated by its author time, under the project.
ActivityEvent commitEvent(const Line& line, const QString& project);
// The whole address between the angle brackets, in any case: "me@example.com.evil" and a name
// holding the address are someone else.
bool isUsers(const Line& line, const QString& address);

} // namespace GitLog

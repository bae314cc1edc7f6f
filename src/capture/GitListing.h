#pragma once

#include "capture/GitRun.h"
#include "core/ActivityEvent.h"

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The commit listing of a repository: one git walk of its history, read as git writes it, and its
// lines turned into the user's commit events.
namespace GitLog {

// The longest commit title kept, "…" included: a subject pasted by mistake stays one short line.
inline constexpr qsizetype longestTitle = 100;
// The listing of a repository, one git run walking its history, ends once this many commits in a
// row were committed before the time asked for.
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

// Which lines of a listing are kept: a listing costs what its reader keeps, not the history it walks.
using Keep = std::function<bool(const Line&)>;

// A listing as it was read: the lines kept, in git's order (the newest commit first).
struct Listed {
    std::optional<QList<Line>> lines; // none when git failed
    QByteArray error; // what git said on standard error
    bool ended = false; // git ran to its end or the walk was ended, neither stopped for time nor left unstarted
};

// The commits reachable from the user's history (or from `tips`, when given), newest commit first,
// in one walk that is ended once `olderInARow` commits in a row were committed before `since`.
// git's own --since ends its walk at the first older commit: one commit dated 1970 on top of the
// day's would hide them. The walk is bounded by the commits since then, not by the history; but git
// writes the newest commit it holds next, so what lies under a tip or a parent committed long ago
// (a wrong clock) may come after the run that ends it: listingSince finds that once it is new.
Listed listing(const QString& repo, qint64 since, const std::optional<QStringList>& tips, const Keep& keep,
    QDeadlineTimer deadline);
// The commits reachable from `tips` and not from `before` (the tips of an earlier look), whatever
// their dates: what is new since then, at the cost of the new commits. A commit of `before` that is
// no longer there fails the listing.
Listed listingSince(
    const QString& repo, const QStringList& tips, const QStringList& before, const Keep& keep, QDeadlineTimer deadline);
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

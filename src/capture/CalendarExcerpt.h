#pragma once

#include <QByteArray>
#include <QDate>

#include <optional>

// The part of a calendar file's text that the meetings of some days can come from, taken from the
// text before libical builds a tree of it, so that reading a few days of a large export costs what
// those days need rather than what the whole file holds. Left out: events that neither repeat nor
// start near the days, nor change an occurrence near them, each with every copy of itself (the same
// UID and RECURRENCE-ID: the newest copy is chosen later). Lists of dates (RDATE, EXDATE) come out
// one date to a line: libical reads at most 500 values of one line and drops the rest.
namespace CalendarExcerpt {

// `first` and `last` are the first and last UTC dates of the range; an event that starts up to
// `reachBefore` days before it may still reach into it. Nothing when the excerpt would hold more
// than `maxLines` lines, a date of a list counted as a line (0: no bound); it is not written then.
std::optional<QByteArray> of(
    const QByteArray& text, const QDate& first, const QDate& last, int reachBefore, qsizetype maxLines = 0);

} // namespace CalendarExcerpt

#pragma once

#include <QByteArray>
#include <QDate>

#include <optional>

// The part of a calendar file's text that the meetings of some days can come from, taken from the
// text before libical builds a tree of it, so that reading a few days of a large export costs what
// those days need rather than what the whole file holds. It keeps at least what the reader would
// use of the whole file for those days: left out are events that neither last into the days (an
// extra period lasting its own length), nor repeat into them (a rule whose UNTIL ended before them
// does not, nor one whose COUNT surely did: a counted rule that may skip periods is followed as far
// as its skips can be told from its text, else kept), nor change an occurrence near them, each
// with every copy of itself (the same UID and an occurrence that may be the same instant, written
// in another zone: the newest copy is chosen later); a series whose later occurrences are moved is
// kept whole, as the reader looks far for them. Names are read unfolded. Lists of dates (RDATE,
// EXDATE) come out one date to a line: libical reads at most 500 values of one line and drops the
// rest.
namespace CalendarExcerpt {

// `first` and `last` are the first and last UTC dates of the range. Nothing when the excerpt would
// hold more than `maxLines` lines, a date of a list counted as a line (0: no bound); it is not
// written then.
std::optional<QByteArray> of(const QByteArray& text, const QDate& first, const QDate& last, qsizetype maxLines = 0);

} // namespace CalendarExcerpt

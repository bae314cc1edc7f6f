#include "capture/CalendarExcerpt.h"

#include "capture/CalendarReader.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace {

const char* lineEnd(const char* data, qsizetype at, qsizetype size)
{
    return static_cast<const char*>(memchr(data + at, '\n', size_t(size - at)));
}

// One property or BEGIN/END line, with the lines that continue it (a blank or a tab first).
struct Line {
    qsizetype begin = 0;
    qsizetype end = 0; // after its last line break
    qsizetype firstEnd = 0; // the end of its first line, without the break
};

Line lineAt(const QByteArray& text, qsizetype at)
{
    const char* data = text.constData();
    const qsizetype size = text.size();
    Line line { at, at, at };
    const char* first = lineEnd(data, at, size);
    line.end = first ? first - data + 1 : size;
    line.firstEnd = first ? first - data : size;
    if (line.firstEnd > at && data[line.firstEnd - 1] == '\r')
        --line.firstEnd;
    while (line.end < size && (data[line.end] == ' ' || data[line.end] == '\t')) {
        const char* next = lineEnd(data, line.end, size);
        line.end = next ? next - data + 1 : size;
    }
    return line;
}

// The line as one text: continuations joined, line breaks gone.
QByteArray unfolded(const QByteArray& text, const Line& line)
{
    QByteArray joined;
    for (qsizetype at = line.begin; at < line.end;) {
        const char* data = text.constData();
        const char* next = lineEnd(data, at, line.end);
        qsizetype stop = next ? next - data : line.end;
        const qsizetype resume = next ? stop + 1 : line.end;
        if (stop > at && data[stop - 1] == '\r')
            --stop;
        const qsizetype start = at == line.begin ? at : at + 1; // a continuation's blank goes
        if (stop > start)
            joined.append(data + start, stop - start);
        at = resume;
    }
    return joined;
}

// Whether the line is the property `name` (of any case), read as unfolded: a name may be folded
// across lines too ("RRU" and " LE:FREQ=WEEKLY").
bool named(const char* data, const Line& line, const char* name)
{
    qsizetype at = line.begin;
    const auto next = [&]() -> int {
        // A line break followed by a blank or a tab continues the line.
        for (;;) {
            if (at >= line.end)
                return -1;
            if (data[at] == '\r' && at + 1 < line.end && data[at + 1] == '\n')
                ++at;
            if (data[at] == '\n') {
                at += 2; // the break and the continuation's blank
                continue;
            }
            return static_cast<unsigned char>(data[at++]);
        }
    };
    const auto lower = [](int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (const char* wanted = name; *wanted; ++wanted) {
        const int c = next();
        if (c < 0 || lower(c) != lower(static_cast<unsigned char>(*wanted)))
            return false;
    }
    const int after = next();
    return after == ':' || after == ';';
}

// Where a property's value begins: after the first colon outside a quoted parameter.
qsizetype valueStart(const QByteArray& property)
{
    bool quoted = false;
    for (qsizetype i = 0; i < property.size(); ++i) {
        if (property[i] == '"')
            quoted = !quoted;
        else if (property[i] == ':' && !quoted)
            return i + 1;
    }
    return -1;
}

QDate dateOf(const QByteArray& property)
{
    const qsizetype at = valueStart(property);
    if (at < 0)
        return {};
    return QDate::fromString(QString::fromLatin1(property.mid(at, 8)), QStringLiteral("yyyyMMdd"));
}

// The date a value begins with (yyyyMMdd), read without making a text of it.
QDate leadingDate(const char* value, qsizetype length)
{
    while (length > 0 && (*value == ' ' || *value == '\t')) {
        ++value;
        --length;
    }
    if (length < 8)
        return {};
    int digits[8];
    for (int i = 0; i < 8; ++i) {
        if (value[i] < '0' || value[i] > '9')
            return {};
        digits[i] = value[i] - '0';
    }
    return QDate(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3], digits[4] * 10 + digits[5],
        digits[6] * 10 + digits[7]);
}

// A list of dates, written a date to a line in the excerpt.
struct List {
    Line line;
    bool rdate = false;
};

// Each value of a list as it is read, and whether it is near the range.
template <typename Each>
void forEachValue(const QByteArray& property, const std::function<bool(const QDate&)>& near, Each each)
{
    const qsizetype start = valueStart(property);
    if (start < 0)
        return;
    const char* data = property.constData();
    for (qsizetype at = start; at <= property.size();) {
        const char* comma = static_cast<const char*>(memchr(data + at, ',', size_t(property.size() - at)));
        const qsizetype end = comma ? comma - data : property.size();
        const QDate day = leadingDate(data + at, end - at);
        each(at, end, !day.isValid() || near(day));
        at = end + 1;
    }
}

// The list a value to a line; only the values near the range unless `all`.
QByteArray oneToALine(const QByteArray& text, const Line& line, const std::function<bool(const QDate&)>& near, bool all)
{
    const QByteArray property = unfolded(text, line);
    const QByteArray head = property.left(valueStart(property));
    QByteArray lines;
    forEachValue(property, near, [&](qsizetype begin, qsizetype end, bool isNear) {
        const QByteArray one = property.mid(begin, end - begin).trimmed();
        if (!one.isEmpty() && (all || isNear))
            lines += head + one + "\r\n";
    });
    return lines;
}

// The days a DURATION value covers at most, part of a day counting as a day; -1 when it is not one.
qint64 durationDays(const QByteArray& value)
{
    qint64 days = 0;
    qint64 number = 0;
    bool inTime = false;
    bool partDay = false;
    for (const char c : value) {
        if (c >= '0' && c <= '9') {
            number = std::min<qint64>(number * 10 + (c - '0'), 100000000);
        } else if (c == 'W' || c == 'w') {
            days += number * 7;
            number = 0;
        } else if ((c == 'D' || c == 'd') && !inTime) {
            days += number;
            number = 0;
        } else if (c == 'T' || c == 't') {
            inTime = true;
        } else if (inTime && (c == 'H' || c == 'h' || c == 'M' || c == 'm' || c == 'S' || c == 's')) {
            partDay = partDay || number > 0;
            days += number / (c == 'H' || c == 'h' ? 24 : c == 'M' || c == 'm' ? 1440 : 86400);
            number = 0;
        }
    }
    return days + (partDay ? 1 : 0);
}

// The longest period of an RDATE list of periods (start/end or start/length), in days, part of a
// day counting as a day: an occurrence of it lasts that long, not the event's own length.
qint64 longestPeriodDays(const QByteArray& property)
{
    const qsizetype start = valueStart(property);
    if (start < 0)
        return 0;
    qint64 longest = 0;
    for (const QByteArray& value : property.mid(start).split(',')) {
        const qsizetype slash = value.indexOf('/');
        if (slash < 0)
            continue;
        const QByteArray begin = value.left(slash).trimmed();
        const QByteArray end = value.mid(slash + 1).trimmed();
        const QDate from = leadingDate(begin.constData(), begin.size());
        const QDate to = leadingDate(end.constData(), end.size());
        if (end.startsWith('P') || end.startsWith('p') || end.startsWith("+P") || end.startsWith("+p"))
            longest = std::max(longest, durationDays(end));
        else if (from.isValid() && to.isValid())
            longest = std::max(longest, from.daysTo(to) + 1);
        else
            longest = CalendarReader::maxMeetingDays; // a period not told: as long as any meeting lasts
    }
    return std::min<qint64>(longest, CalendarReader::maxMeetingDays);
}

// A whole number in a rule's part, or nothing.
std::optional<qint64> number(const QByteArray& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Whether every BYMONTHDAY of the list is a day every month has (the 1st to the 28th, from either end).
bool everyMonthHas(const QByteArray& days)
{
    for (const QByteArray& day : days.split(',')) {
        const std::optional<qint64> value = number(day.trimmed());
        if (!value || *value == 0 || qAbs(*value) > 28)
            return false;
    }
    return true;
}

// Whether every BYDAY of the list is a weekday that each period has: a weekday of every week, or
// one numbered no further from either end of the period than `furthest` allows.
bool everyPeriodHas(const QByteArray& days, qint64 furthest)
{
    static const QList<QByteArray> weekdays { "MO", "TU", "WE", "TH", "FR", "SA", "SU" };
    for (const QByteArray& day : days.split(',')) {
        const QByteArray entry = day.trimmed();
        if (entry.size() < 2 || !weekdays.contains(entry.right(2)))
            return false;
        const QByteArray position = entry.chopped(2);
        if (position.isEmpty())
            continue;
        const std::optional<qint64> value = number(position);
        if (!value || *value == 0 || qAbs(*value) > furthest)
            return false;
    }
    return true;
}

// The day after the last occurrence of a counted rule of months or years with no day of its own:
// the start's day of the month, in the months it names (BYMONTH) or every month (of months) or the
// start's month (of years), skipping the months that lack that day (the 31st, 29 February), as
// the reader does. Stops at the first period that begins after `horizon` (it is returned then),
// and gives up (invalid) after a bound of steps.
QDate countedDayEnd(
    bool yearly, qint64 count, qint64 interval, const QByteArray& byMonth, const QDate& start, const QDate& horizon)
{
    QList<int> months;
    for (const QByteArray& month : byMonth.split(',')) {
        const std::optional<qint64> value = number(month.trimmed());
        if (!byMonth.isEmpty() && (!value || *value < 1 || *value > 12))
            return {};
        if (value)
            months.append(int(*value));
    }
    if (months.isEmpty() && yearly)
        months.append(start.month());
    std::sort(months.begin(), months.end());
    months.erase(std::unique(months.begin(), months.end()), months.end()); // a month named twice is one
    const int day = start.day();
    qint64 found = 0;
    for (qint64 step = 0; step < 200000; ++step) {
        const qint64 offset = step * interval;
        if (offset > 1200000)
            return {};
        const QDate period = yearly ? QDate(start.year(), 1, 1).addYears(int(offset))
                                    : QDate(start.year(), start.month(), 1).addMonths(int(offset));
        if (!period.isValid())
            return {};
        if (period > horizon)
            return period;
        for (const int month : yearly ? months : QList<int> { period.month() }) {
            if (!months.isEmpty() && !months.contains(month))
                continue;
            const QDate date(period.year(), month, day);
            if (date.isValid() && date >= start && ++found >= count)
                return date.addDays(1);
        }
    }
    return {};
}

// The day after the last day a repeat rule can give an occurrence on, for a series starting on
// `start`: its UNTIL, or what its COUNT reaches at the latest; past `horizon` when it reaches
// that far. Invalid while the rule has no end, or one that is not told for sure from its parts (a
// rule of some months only, a fifth weekday, a position in a set: such a rule may skip any number
// of periods), so that the series is kept.
QDate ruleEnd(const QByteArray& rule, const QDate& start, const QDate& horizon)
{
    QHash<QByteArray, QByteArray> parts;
    for (const QByteArray& part : rule.split(';')) {
        if (part.trimmed().isEmpty())
            continue;
        const qsizetype equals = part.indexOf('=');
        const QByteArray name = part.left(equals).trimmed().toUpper();
        if (name.isEmpty() || equals < 0 || parts.contains(name))
            return {};
        parts.insert(name, part.mid(equals + 1).trimmed().toUpper());
    }
    if (parts.contains("UNTIL")) {
        const QByteArray until = parts.value("UNTIL");
        const QDate last = leadingDate(until.constData(), until.size());
        return last.isValid() ? last.addDays(1) : QDate();
    }
    const std::optional<qint64> count = number(parts.value("COUNT"));
    const std::optional<qint64> interval
        = parts.contains("INTERVAL") ? number(parts.value("INTERVAL")) : std::optional<qint64>(1);
    if (!count || *count <= 0 || *count > 1000000 || !interval || *interval > 1000000 || !start.isValid())
        return {};
    const qint64 every = std::max<qint64>(1, *interval);
    const QByteArray frequency = parts.value("FREQ");
    const bool yearly = frequency == "YEARLY";
    const bool monthly = frequency == "MONTHLY";
    const qint64 period = yearly                                                                              ? 366
        : monthly                                                                                             ? 31
        : frequency == "WEEKLY"                                                                               ? 7
        : frequency == "DAILY" || frequency == "HOURLY" || frequency == "MINUTELY" || frequency == "SECONDLY" ? 1
                                                                                                              : 0;
    if (period == 0)
        return {};
    // Parts that only add times to a day that holds an occurrence.
    static const QSet<QByteArray> times { "FREQ", "COUNT", "INTERVAL", "WKST", "BYHOUR", "BYMINUTE", "BYSECOND" };
    QSet<QByteArray> days; // the other parts
    for (auto it = parts.constBegin(); it != parts.constEnd(); ++it)
        if (!times.contains(it.key()))
            days.insert(it.key());
    const bool fine = period == 1 && frequency != "DAILY";
    if (fine && !days.isEmpty())
        return {};
    const QByteArray byDay = parts.value("BYDAY");
    const QByteArray byMonthDay = parts.value("BYMONTHDAY");
    bool steady = days.isEmpty(); // every period (after the first) holds an occurrence
    if (frequency == "WEEKLY")
        steady = days.isEmpty() || (days == QSet<QByteArray> { "BYDAY" } && everyPeriodHas(byDay, 53));
    if (monthly || yearly) {
        const bool inMonths = monthly || parts.contains("BYMONTH");
        if (days == QSet<QByteArray> { "BYMONTHDAY" } || days == QSet<QByteArray> { "BYMONTHDAY", "BYMONTH" })
            steady = !(monthly && parts.contains("BYMONTH")) && everyMonthHas(byMonthDay);
        else if (days == QSet<QByteArray> { "BYDAY" } || days == QSet<QByteArray> { "BYDAY", "BYMONTH" })
            steady = !(monthly && parts.contains("BYMONTH")) && everyPeriodHas(byDay, inMonths ? 4 : 52);
        else if (days.isEmpty() || days == QSet<QByteArray> { "BYMONTH" })
            return countedDayEnd(yearly, *count, every, parts.value("BYMONTH"), start, horizon);
        else
            steady = false;
    }
    if (!steady)
        return {};
    // The count's last occurrence lies in the period `count` after the start's at the latest.
    return start.addDays((*count * every + 1) * period + 1);
}

struct Event {
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArray uid;
    QByteArray recurrenceID;
    QDate recurrenceDay;
    bool movesLater = false; // changes this and later occurrences (which may come from far away)
    QDate start; // the day of its start (invalid: none could be read)
    QDate endDay; // the day of its DTEND, if any
    qint64 lengthDays = 0; // from its DURATION
    std::vector<QByteArray> rules; // the values of its repeat rules, read once its start is known
    bool endless = false; // a repeat rule without an end told for sure
    QDate repeatsUntil; // the latest end of its rules
    bool extraDates = false; // RDATE
    qint64 periodDays = 0; // the longest of its extra periods
    qsizetype lines = 0; // its lines besides its lists
    std::vector<List> lists;

    // The days a meeting of it can last, as the reader bounds them.
    qint64 reach() const
    {
        qint64 days = std::max(lengthDays, periodDays);
        if (start.isValid() && endDay.isValid())
            days = std::max(days, start.daysTo(endDay));
        return std::clamp<qint64>(days, 0, CalendarReader::maxMeetingDays);
    }
};

} // namespace

namespace CalendarExcerpt {

std::optional<QByteArray> of(const QByteArray& text, const QDate& first, const QDate& last, qsizetype maxLines)
{
    if (!first.isValid() || !last.isValid())
        return text;
    // A time on a zone's clock lies within a day of the same time in UTC.
    const QDate earliest = first.addDays(-2);
    const QDate latest = last.addDays(2);
    // Whether something from `from` to `to` (days) may fall in the range.
    const auto spans = [&](const QDate& from, const QDate& to) { return from <= latest && to >= earliest; };

    const char* data = text.constData();
    std::vector<Event> events;
    Event event; // the event being read
    bool open = false;
    int depth = 0;
    qsizetype otherLines = 0; // outside the events
    for (qsizetype at = 0; at < text.size();) {
        const Line line = lineAt(text, at);
        at = line.end;
        ++(open ? event.lines : otherLines);
        if (named(data, line, "BEGIN")) {
            if (!open && depth == 1 && unfolded(text, line).mid(6).trimmed().toUpper() == "VEVENT") {
                event = Event();
                event.begin = line.begin;
                event.lines = 1; // this line, counted among the others above
                --otherLines;
                open = true;
            }
            ++depth;
            continue;
        }
        if (named(data, line, "END")) {
            depth = std::max(0, depth - 1);
            if (open && depth == 1) {
                event.end = line.end;
                for (const QByteArray& rule : event.rules) {
                    const QDate until = ruleEnd(rule, event.start, earliest);
                    event.endless = event.endless || !until.isValid();
                    if (until.isValid() && (!event.repeatsUntil.isValid() || until > event.repeatsUntil))
                        event.repeatsUntil = until;
                }
                events.push_back(std::move(event));
                open = false;
            }
            continue;
        }
        if (!open || depth != 2)
            continue;
        if (named(data, line, "UID")) {
            const QByteArray property = unfolded(text, line);
            event.uid = property.mid(valueStart(property)).trimmed();
        } else if (named(data, line, "DTSTART")) {
            event.start = dateOf(unfolded(text, line));
        } else if (named(data, line, "DTEND")) {
            event.endDay = dateOf(unfolded(text, line));
        } else if (named(data, line, "DURATION")) {
            const QByteArray property = unfolded(text, line);
            event.lengthDays = std::max<qint64>(0, durationDays(property.mid(valueStart(property))));
        } else if (named(data, line, "RECURRENCE-ID")) {
            const QByteArray property = unfolded(text, line);
            event.recurrenceID = property.mid(valueStart(property)).trimmed();
            event.recurrenceDay = dateOf(property);
            event.movesLater = property.left(valueStart(property)).toUpper().contains("RANGE=THISANDFUTURE");
        } else if (named(data, line, "RRULE")) {
            const QByteArray property = unfolded(text, line);
            event.rules.push_back(property.mid(valueStart(property)));
        } else if (named(data, line, "RDATE") || named(data, line, "EXDATE")) {
            const bool rdate = named(data, line, "RDATE");
            event.extraDates = event.extraDates || rdate;
            if (rdate && std::find(data + line.begin, data + line.end, '/') != data + line.end)
                event.periodDays = std::max(event.periodDays, longestPeriodDays(unfolded(text, line)));
            // Written out only if the event is kept: a file may hold millions of such dates.
            if (std::find(data + line.begin, data + line.end, ',') != data + line.end) {
                event.lists.push_back({ line, rdate });
                --event.lines;
            }
        }
    }

    // What the reader does with a series is decided by all its parts: the longest meeting of any,
    // and whether later occurrences are moved (from as far as the reader looks for them).
    QHash<QByteArray, qint64> reachOf;
    QSet<QByteArray> movedLater;
    for (const Event& one : events) {
        if (one.uid.isEmpty())
            continue;
        qint64& reach = reachOf[one.uid];
        reach = std::max(reach, one.reach());
        if (one.movesLater)
            movedLater.insert(one.uid);
    }
    const auto reachOfUid = [&](const Event& one) { return one.uid.isEmpty() ? one.reach() : reachOf.value(one.uid); };
    // Whether the event itself may give or take away a meeting in the range.
    const auto needed = [&](const Event& one) {
        if (!one.start.isValid() || one.extraDates || one.movesLater)
            return true;
        if (spans(one.start, one.start.addDays(one.reach())))
            return true;
        if (one.recurrenceDay.isValid() && spans(one.recurrenceDay, one.recurrenceDay.addDays(reachOfUid(one))))
            return true;
        if (!one.rules.empty())
            return one.start <= latest && (one.endless || one.repeatsUntil.addDays(one.reach()) >= earliest);
        return false;
    };
    // Every copy of what is needed goes with it: of a series (or a single event), all copies; of a
    // changed occurrence, every copy whose RECURRENCE-ID may name the same instant (written in
    // another zone, its day differs by one at most).
    const auto keyOf = [](const QByteArray& uid, const QDate& day) {
        return uid + '\n' + (day.isValid() ? QByteArray::number(day.toJulianDay()) : QByteArray());
    };
    QSet<QByteArray> neededKeys;
    for (const Event& one : events) {
        if (one.uid.isEmpty() || !needed(one))
            continue;
        if (one.recurrenceID.isEmpty())
            neededKeys.insert(keyOf(one.uid, {}));
        else if (one.recurrenceDay.isValid())
            for (int shift : { -1, 0, 1 })
                neededKeys.insert(keyOf(one.uid, one.recurrenceDay.addDays(shift)));
        else
            neededKeys.insert(one.uid + "\nid " + one.recurrenceID);
    }
    const auto kept = [&](const Event& one) {
        if (one.uid.isEmpty())
            return needed(one);
        if (movedLater.contains(one.uid))
            return true;
        if (one.recurrenceID.isEmpty())
            return neededKeys.contains(keyOf(one.uid, {}));
        if (!one.recurrenceDay.isValid())
            return neededKeys.contains(one.uid + "\nid " + one.recurrenceID);
        return neededKeys.contains(keyOf(one.uid, one.recurrenceDay));
    };
    // A list's far dates neither add a meeting nor take one away near the range, unless later
    // occurrences of its series are moved.
    const auto allOf = [&](const Event& one) { return !one.uid.isEmpty() && movedLater.contains(one.uid); };
    const auto nearFor = [&](const Event& one) {
        const qint64 reach = reachOfUid(one);
        return std::function<bool(const QDate&)>(
            [&, reach](const QDate& day) { return day.isValid() && spans(day, day.addDays(reach)); });
    };

    qsizetype lines = otherLines;
    std::vector<bool> keep(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& one = events[i];
        keep[i] = kept(one);
        if (!keep[i])
            continue;
        lines += one.lines;
        const auto near = nearFor(one);
        for (const List& list : one.lists)
            forEachValue(unfolded(text, list.line), near,
                [&](qsizetype, qsizetype, bool isNear) { lines += allOf(one) || isNear ? 1 : 0; });
        if (maxLines > 0 && lines > maxLines)
            return std::nullopt;
    }

    QByteArray excerpt;
    bool changed = false;
    qsizetype copied = 0;
    auto copyUpTo = [&](qsizetype offset) {
        excerpt.append(data + copied, offset - copied);
        copied = offset;
    };
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& one = events[i];
        if (!keep[i]) {
            copyUpTo(one.begin);
            copied = one.end;
            changed = true;
            continue;
        }
        for (const List& list : one.lists) {
            copyUpTo(list.line.begin);
            excerpt += oneToALine(text, list.line, nearFor(one), allOf(one));
            copied = list.line.end;
            changed = true;
        }
    }
    if (!changed)
        return text;
    copyUpTo(text.size());
    return excerpt;
}

} // namespace CalendarExcerpt

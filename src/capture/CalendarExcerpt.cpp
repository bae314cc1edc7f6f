#include "capture/CalendarExcerpt.h"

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

bool named(const char* data, const Line& line, const char* name)
{
    const auto length = qsizetype(strlen(name));
    return line.firstEnd - line.begin > length && qstrnicmp(data + line.begin, name, length) == 0
        && (data[line.begin + length] == ':' || data[line.begin + length] == ';');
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
    qsizetype values = 0;
    qsizetype nearValues = 0; // those near the range, or without a date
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

struct Event {
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArray uid;
    QByteArray recurrenceID;
    bool needed = false; // repeats, changes later occurrences, or starts near the range
    bool dated = false; // its start could be read
    qsizetype lines = 0; // its lines besides its lists
    std::vector<List> lists;
    bool movesLater = false; // changes this and later occurrences (which may come from far away)

    QByteArray key() const { return uid + '\n' + recurrenceID; }
};

} // namespace

namespace CalendarExcerpt {

std::optional<QByteArray> of(
    const QByteArray& text, const QDate& first, const QDate& last, int reachBefore, qsizetype maxLines)
{
    if (!first.isValid() || !last.isValid())
        return text;
    // A time on a zone's clock lies within a day of the same time in UTC.
    const QDate earliest = first.addDays(-qint64(reachBefore) - 2);
    const QDate latest = last.addDays(2);
    const std::function<bool(const QDate&)> near
        = [&](const QDate& day) { return day.isValid() && day >= earliest && day <= latest; };

    const char* data = text.constData();
    std::vector<Event> events;
    Event event; // the event being read
    bool open = false;
    int depth = 0;
    bool changed = false;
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
            const QDate day = dateOf(unfolded(text, line));
            event.dated = day.isValid();
            event.needed = event.needed || near(day);
        } else if (named(data, line, "RECURRENCE-ID")) {
            const QByteArray property = unfolded(text, line);
            event.recurrenceID = property.mid(valueStart(property)).trimmed();
            const bool andLater = property.left(valueStart(property)).toUpper().contains("RANGE=THISANDFUTURE");
            event.movesLater = andLater;
            event.needed = event.needed || andLater || near(dateOf(property));
        } else if (named(data, line, "RRULE")) {
            event.needed = true;
        } else if (named(data, line, "RDATE") || named(data, line, "EXDATE")) {
            event.needed = event.needed || named(data, line, "RDATE");
            // Written out only if the event is kept: a file may hold millions of such dates.
            if (std::find(data + line.begin, data + line.end, ',') != data + line.end) {
                List list { line };
                forEachValue(unfolded(text, line), near, [&](qsizetype, qsizetype, bool isNear) {
                    ++list.values;
                    list.nearValues += isNear ? 1 : 0;
                });
                event.lists.push_back(list);
                --event.lines;
            }
        }
    }

    QSet<QByteArray> neededKeys;
    QSet<QByteArray> movedLater; // series whose far occurrences may be moved near the range
    for (const Event& one : events) {
        if (!one.uid.isEmpty() && (one.needed || !one.dated))
            neededKeys.insert(one.key());
        if (one.movesLater)
            movedLater.insert(one.uid);
    }
    auto kept = [&](const Event& one) {
        return one.needed || !one.dated || (!one.uid.isEmpty() && neededKeys.contains(one.key()));
    };
    // A list's far dates neither add a meeting nor take one away near the range, unless later
    // occurrences of its series are moved.
    auto allOf = [&](const Event& one) { return !one.uid.isEmpty() && movedLater.contains(one.uid); };
    qsizetype lines = otherLines;
    for (const Event& one : events) {
        if (!kept(one))
            continue;
        lines += one.lines;
        for (const List& list : one.lists)
            lines += allOf(one) ? list.values : list.nearValues;
    }
    if (maxLines > 0 && lines > maxLines)
        return std::nullopt;

    QByteArray excerpt;
    qsizetype copied = 0;
    auto copyUpTo = [&](qsizetype offset) {
        excerpt.append(data + copied, offset - copied);
        copied = offset;
    };
    for (const Event& one : events) {
        if (!kept(one)) {
            copyUpTo(one.begin);
            copied = one.end;
            changed = true;
            continue;
        }
        for (const List& list : one.lists) {
            copyUpTo(list.line.begin);
            excerpt += oneToALine(text, list.line, near, allOf(one));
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

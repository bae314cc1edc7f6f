#include "capture/CalendarExcerpt.h"

#include <QList>
#include <QSet>

#include <cstring>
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

struct Rewrite {
    qsizetype begin;
    qsizetype end;
    QByteArray text;
};

struct Event {
    qsizetype begin = 0;
    qsizetype end = 0;
    QByteArray uid;
    QByteArray recurrenceID;
    bool needed = false; // repeats, changes later occurrences, or starts near the range
    bool dated = false; // its start could be read
    std::vector<Rewrite> rewrites;

    QByteArray key() const { return uid + '\n' + recurrenceID; }
};

} // namespace

namespace CalendarExcerpt {

QByteArray of(const QByteArray& text, const QDate& first, const QDate& last, int reachBefore)
{
    if (!first.isValid() || !last.isValid())
        return text;
    // A time on a zone's clock lies within a day of the same time in UTC.
    const QDate earliest = first.addDays(-qint64(reachBefore) - 2);
    const QDate latest = last.addDays(2);
    auto near = [&](const QDate& day) { return day.isValid() && day >= earliest && day <= latest; };

    const char* data = text.constData();
    std::vector<Event> events;
    Event event; // the event being read
    bool open = false;
    int depth = 0;
    bool changed = false;
    for (qsizetype at = 0; at < text.size();) {
        const Line line = lineAt(text, at);
        at = line.end;
        if (named(data, line, "BEGIN")) {
            if (!open && depth == 1 && unfolded(text, line).mid(6).trimmed().toUpper() == "VEVENT") {
                event = Event();
                event.begin = line.begin;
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
            event.needed = event.needed || andLater || near(dateOf(property));
        } else if (named(data, line, "RRULE")) {
            event.needed = true;
        } else if (named(data, line, "RDATE") || named(data, line, "EXDATE")) {
            event.needed = event.needed || named(data, line, "RDATE");
            const QByteArray property = unfolded(text, line);
            const qsizetype value = valueStart(property);
            if (value < 0 || !property.mid(value).contains(','))
                continue;
            const QByteArray head = property.left(value);
            QByteArray lines;
            for (const QByteArray& one : property.mid(value).split(','))
                if (!one.trimmed().isEmpty())
                    lines += head + one.trimmed() + "\r\n";
            event.rewrites.push_back({ line.begin, line.end, lines });
        }
    }

    QSet<QByteArray> neededKeys;
    for (const Event& one : events)
        if (!one.uid.isEmpty() && (one.needed || !one.dated))
            neededKeys.insert(one.key());
    QByteArray excerpt;
    qsizetype copied = 0;
    auto copyUpTo = [&](qsizetype offset) {
        excerpt.append(data + copied, offset - copied);
        copied = offset;
    };
    for (const Event& one : events) {
        const bool kept = one.needed || !one.dated || (!one.uid.isEmpty() && neededKeys.contains(one.key()));
        if (!kept) {
            copyUpTo(one.begin);
            copied = one.end;
            changed = true;
            continue;
        }
        for (const Rewrite& rewrite : one.rewrites) {
            copyUpTo(rewrite.begin);
            excerpt += rewrite.text;
            copied = rewrite.end;
            changed = true;
        }
    }
    if (!changed)
        return text;
    copyUpTo(text.size());
    return excerpt;
}

} // namespace CalendarExcerpt

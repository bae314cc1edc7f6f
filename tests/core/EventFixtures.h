/*
 * Builds ActivityEvent values pinned to one UTC day and renders WorkBlock lists as one-line
 * strings, so tests can state expected groupings compactly. window and moment both go through ev,
 * and summary prints its times through clock.
 */
#pragma once

#include "core/ActivityEvent.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

// Small builders for the events of one fixed day (Monday 9 March 2026, UTC).
namespace Fixtures {

// Every result lies on the same UTC date, so expected values never depend on the machine's zone.
inline QDateTime at(int hour, int minute, int second = 0, int msec = 0)
{
    return QDateTime(QDate(2026, 3, 9), QTime(hour, minute, second, msec), QTimeZone::utc());
}

inline ActivityEvent ev(ActivityEvent::Kind kind, const QDateTime& start, const QDateTime& end,
    std::optional<QString> bundle = std::nullopt, std::optional<QString> name = std::nullopt,
    std::optional<QString> title = std::nullopt, std::optional<QString> project = std::nullopt)
{
    // Fields follow the aggregate's order; the eighth is always left unset here.
    return { start, end, kind, bundle, name, title, project, std::nullopt };
}

inline ActivityEvent window(const QDateTime& start, const QDateTime& end, const QString& bundle,
    std::optional<QString> project = std::nullopt, const QString& title = QStringLiteral("t"))
{
    // The bundle doubles as the app name, and the title defaults to "t" so summary lines always
    // show something.
    return ev(ActivityEvent::Kind::window, start, end, bundle, bundle, title, project);
}

inline ActivityEvent moment(
    ActivityEvent::Kind kind, const QDateTime& at, const QString& title, std::optional<QString> project = std::nullopt)
{
    // A zero-length event: start and end are the same instant and no app is named.
    return ev(kind, at, at, std::nullopt, std::nullopt, title, project);
}

inline QString clock(const QDateTime& at)
{
    const auto time = at.toUTC().time();
    // Milliseconds are printed only when non-zero, e.g. 09:00:00 but 09:00:00.250.
    return time.msec() ? time.toString(QStringLiteral("HH:mm:ss.zzz")) : time.toString(QStringLiteral("HH:mm:ss"));
}

// "project:P 09:00:00-09:10:00 [t1,t2]": flow, stretch and the titles of its events.
inline QStringList summary(const QList<WorkBlock>& blocks)
{
    // Indexed by the flow kind's integer value, so this relies on kinds 0 to 3 coming in this
    // order.
    static const char* cases[] = { "project", "app", "meeting", "agent" };
    QStringList lines;
    for (const auto& block : blocks) {
        QStringList titles;
        for (const auto& e : block.events)
            titles.append(e.title.value_or(QStringLiteral("-")));
        lines.append(QStringLiteral("%1:%2 %3-%4 [%5]")
                         .arg(QLatin1String(cases[int(block.flow.kind)]), block.flow.name, clock(block.start),
                             clock(block.end), titles.join(QLatin1Char(','))));
    }
    return lines;
}

} // namespace Fixtures

#pragma once

#include "ActivityEvent.h"
#include "DailyLog.h"

#include <QFuture>
#include <QList>
#include <QString>

// Drafts a day's work log from its evidence: notes, meetings, commit and task groups, then the
// projects and applications with the most foreground time.
struct DailyDraft {
    static constexpr int maxLines = 8;

    // At most eight lines, each with a fresh id and the status its text suggests.
    static QList<LogItem> items(const QList<ActivityEvent>& events);
    // The same on a worker thread for a day of many events (the work grows with them; a day of
    // tens of thousands of rows and meetings took a quarter of a second), at once for a small day.
    static QFuture<QList<LogItem>> itemsOffThread(const QList<ActivityEvent>& events);
    static constexpr qsizetype offThreadFrom = 2000;

    // How seconds become whole minutes: the draft's lines and the statistics drop the part of a
    // minute; the popover's status line and block rows round to the nearest minute, half a minute up.
    enum class Rounding { towardZero, nearest };

    // Seconds as whole minutes in Korean hours and minutes: "0분", "1시간", "1시간 30분", with a
    // "-" before a negative span of a minute or more.
    static QString duration(double seconds, Rounding rounding = Rounding::towardZero);
};

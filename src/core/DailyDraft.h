#pragma once

#include "ActivityEvent.h"
#include "DailyLog.h"

#include <QList>
#include <QString>

// Drafts a day's work log from its evidence: notes, meetings, commit and task groups, then the
// projects and applications with the most foreground time.
struct DailyDraft {
    static constexpr int maxLines = 8;

    // At most eight lines, each with a fresh id and the status its text suggests.
    static QList<LogItem> items(const QList<ActivityEvent>& events);

    // Seconds as whole minutes in Korean hours and minutes: "0분", "1시간", "1시간 30분".
    static QString duration(double seconds);
};

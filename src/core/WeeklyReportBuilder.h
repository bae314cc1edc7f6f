#pragma once

#include "DailyLog.h"
#include "WeeklyReport.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

// Builds a week's report from its confirmed daily logs in a style profile: lines done on any day
// are done, the last confirmed day's open lines are in progress (unless done elsewhere), every
// issue of the week is reported, and the plan for next week is the last confirmed day's.
struct WeeklyReportBuilder {
    // weekStart and zone give only the title; meetings and commits only the evidence line.
    static WeeklyReport build(const QList<DailyLog>& logs, const StyleProfile& profile, const QDateTime& weekStart,
        int meetings, int commits, const QTimeZone& zone = QTimeZone::systemTimeZone());
};

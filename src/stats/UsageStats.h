#pragma once

#include "core/ActivityEvent.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

struct DayStats;

// The one computation behind every usage figure: from one event list per calendar day it derives
// foreground time per application and project, the longest focus, switches, agent time, commits
// and task events, minutes per day and hour and each day's application stints. Pure; it reads no
// store and keeps nothing.
struct UsageStats {
    // One ranked row; the name is also the row's identity.
    struct Row {
        QString name;
        double seconds = 0;
        bool operator==(const Row&) const = default;
    };

    // One foreground event of a day, as a stretch of its application.
    struct Segment {
        QString app;
        QDateTime start;
        QDateTime end;
        bool operator==(const Segment&) const = default;
    };

    // The longest uninterrupted run on one project or application.
    struct Focus {
        QString name;
        QDateTime start;
        QDateTime end;
        bool operator==(const Focus&) const = default;
    };

    enum class Period { today, thisWeek, lastWeek };

    double recorded = 0; // seconds, the sum over `apps`
    double agent = 0; // seconds of coding-agent blocks
    int commits = 0; // distinct external ids (an event without one counts each time)
    int tasks = 0; // the same for task events
    QList<Row> apps; // most first; equal seconds by name
    QList<Row> projects; // most first; equal seconds by the lower-cased project
    int switches = 0; // changes of application between consecutive foreground events
    std::optional<Focus> longestFocus;
    QList<QList<double>> minutesByDayHour; // per given day, 24 slots of minutes
    QList<double> recordedByDay; // per given day, seconds
    QList<int> commitsByHour = QList<int>(24, 0); // commit events per hour of the day, all days
    QHash<QString, QString> bundleOfApp; // application name -> identifier, the latest met
    QList<QList<Segment>> segmentsByDay; // per given day, the foreground events by start

    bool operator==(const UsageStats&) const = default;

    // One list of events per calendar day, in day order (each list in any order); `zone` decides the
    // hours of the day. Never fails.
    static UsageStats make(
        const QList<QList<ActivityEvent>>& days, const QTimeZone& zone = QTimeZone::systemTimeZone());

    // The statistics of the days whose partial results are given, in day order: the same as `make`
    // over those days' events.
    static UsageStats merge(const QList<DayStats>& days);

    // The rows to show of a ranked list: the leading rows of at least `minimum` seconds, at most
    // `limit` of them (or limit - 1 when more follow), and the rest folded into one row "기타".
    static QList<Row> top(const QList<Row>& rows, int limit, double minimum);

    // The starts of the days a period covers at `now`, oldest first (weeks begin on Monday).
    static QList<QDateTime> days(
        Period period, const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone());

    static QList<Period> allPeriods() { return { Period::today, Period::thisWeek, Period::lastWeek }; }
    // The stored word of a period ("today", "thisWeek", "lastWeek") and back; any other text gives nothing.
    static QString word(Period period);
    static std::optional<Period> periodFromWord(const QString& word);
    // "오늘", "이번 주", "지난 주".
    static QString label(Period period);

private:
    static QList<Row> rows(const QList<QString>& names, const QList<double>& seconds);
};

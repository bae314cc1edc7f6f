#pragma once

#include "DailyLog.h"
#include "EventStore.h"
#include "WeeklyReport.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <optional>

// The plain-text summary of how the journal has been used, for beta feedback: since when it is
// kept, on how many work days a daily log was confirmed, and for every saved weekly report when it
// was copied and how much of its draft was changed. Pure: every figure follows from the arguments.
namespace BetaStats {

QString text(const QList<DailyLog>& logs, const QList<SavedReport>& reports, const std::optional<QDateTime>& firstEvent,
    const QDateTime& today, const QSet<int>& workDays, const QString& version,
    const QTimeZone& zone = QTimeZone::systemTimeZone());

// "-" when the whole is 0, else the rounded percentage ("13%").
QString percent(qint64 part, qint64 whole);

// The lines of a report that are compared: its title, then "<status> <item>" for every item that
// is not blank.
QStringList comparedLines(const WeeklyReport& report);

// Removals plus insertions of the shortest edit script that turns `from` into `to`.
qint64 changes(const QStringList& from, const QStringList& to);

// The program's version, as the build names it.
QString buildVersion();

} // namespace BetaStats

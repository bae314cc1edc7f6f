#pragma once

#include <QDateTime>
#include <QTimeZone>

// Days begin at local midnight; the instants that bound them are in UTC.
namespace LocalDay {

// The first instant of the day holding `at` in `zone` (the local zone unless given).
inline QDateTime start(const QDateTime& at, const QTimeZone& zone = QTimeZone::systemTimeZone())
{
    return at.toTimeZone(zone).date().startOfDay(zone).toUTC();
}

// The first instant of the day after the one holding `at` in `zone` (a calendar day later, so 23-
// and 25-hour days are whole days).
inline QDateTime next(const QDateTime& at, const QTimeZone& zone = QTimeZone::systemTimeZone())
{
    return at.toTimeZone(zone).date().addDays(1).startOfDay(zone).toUTC();
}

} // namespace LocalDay

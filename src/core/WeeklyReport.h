#pragma once

#include "DailyLog.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

// The weekly report (주간보고): a title, ordered sections of item texts, and an evidence line that
// says on what the report rests (kept with the report, never exported).
struct WeeklyReport {
    struct Section {
        QString header;
        ItemStatus status = ItemStatus::done;
        QStringList items;
        bool operator==(const Section&) const = default;
    };

    QString title;
    QList<Section> sections;
    QString evidence;

    bool operator==(const WeeklyReport&) const = default;

    // Fills "{year}", "{month}" and "{week}" (week of the month) from the Thursday of the week
    // that starts at weekStart, in Monday-first weeks with four-day minimum.
    static QString titleFor(
        const QString& titleTemplate, const QDateTime& weekStart, const QTimeZone& zone = QTimeZone::systemTimeZone());

    QJsonObject toJson() const;
    static WeeklyReport fromJson(const QJsonObject& object); // throws DecodingError
};

// The style in which a report is written.
struct StyleProfile {
    struct Section {
        QString header;
        ItemStatus status = ItemStatus::done;
        bool operator==(const Section&) const = default;
    };

    QString titleTemplate;
    QList<Section> sections;
    QString bullet;

    bool operator==(const StyleProfile&) const = default;

    static const StyleProfile& standard();
    // Which status a section header collects, from its words; nothing when it names none.
    static std::optional<ItemStatus> status(const QString& header);

    QJsonObject toJson() const;
    static StyleProfile fromJson(const QJsonObject& object); // throws DecodingError
};

size_t qHash(const StyleProfile& profile, size_t seed = 0);

// The ISO-8601 week id "2025-W01" of a point in time in the given zone; keys saved reports.
QString weekID(const QDateTime& at, const QTimeZone& zone = QTimeZone::systemTimeZone());
QString weekID(const QDate& date);

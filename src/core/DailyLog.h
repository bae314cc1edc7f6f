#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>

// The weekly-report section that a daily-log line feeds.
enum class ItemStatus { done, inProgress, issue, nextWeek };

namespace ItemStatuses {
QList<ItemStatus> all();
QString word(ItemStatus status); // "done", "inProgress", …
std::optional<ItemStatus> fromWord(const QString& word); // exact, case-sensitive
QString label(ItemStatus status); // "완료", "진행 중", "이슈", "차주 계획"
// The status that a line's words suggest.
ItemStatus guess(const QString& text);
} // namespace ItemStatuses

inline size_t qHash(ItemStatus status, size_t seed = 0)
{
    return qHash(int(status), seed);
}

// One line of a daily log.
struct LogItem {
    QUuid id;
    QString text;
    ItemStatus status = ItemStatus::done;

    static LogItem make(const QString& text, ItemStatus status) { return { QUuid::createUuid(), text, status }; }

    bool operator==(const LogItem&) const = default;

    QJsonObject toJson() const;
    static LogItem fromJson(const QJsonObject& object); // throws DecodingError
    // "3F2504E0-4F89-11D3-9A0C-0305E82C3301"
    static QString idText(const QUuid& id);
};

// One day's work log; confirmedAt is absent while the log is a draft.
struct DailyLog {
    QString day;
    QList<LogItem> items;
    std::optional<QDateTime> confirmedAt;

    bool operator==(const DailyLog&) const = default;

    // The log with an id of its own on every line: a line that repeats the id of a line before it
    // (a log an earlier version stored after putting two copies of one line together) gets an id
    // made from that id and its place, the same at every reading, so that a line is deleted or
    // edited alone.
    DailyLog withDistinctIds() const;

    // The day key "yyyy-MM-dd" of a point in time in the given zone (the local zone by default).
    static QString key(const QDateTime& at, const QTimeZone& zone = QTimeZone::systemTimeZone());
    static QString key(const QDate& date);

    QJsonObject toJson() const;
    static DailyLog fromJson(const QJsonObject& object); // throws DecodingError

    static QJsonArray itemsToJson(const QList<LogItem>& items);
    static QList<LogItem> itemsFromJson(const QJsonArray& array); // throws DecodingError
};

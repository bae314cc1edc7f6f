/*
 * Maps log-line statuses to stored words, Korean labels and keyword guesses, and converts log
 * items and daily logs to and from JSON. word() and fromWord() round-trip a status, and fromWord()
 * searches in the order of all(). Decoding throws DecodingError on an unreadable id, an unknown
 * status word or an item that is not an object, with the Json helpers handling required fields.
 * withDistinctIds() rewrites repeated line ids so that the same log always gets the same new ids.
 */
#include "DailyLog.h"

#include "Json.h"
#include "Keywords.h"

#include <QJsonArray>
#include <QSet>

namespace ItemStatuses {

QList<ItemStatus> all()
{
    return { ItemStatus::done, ItemStatus::inProgress, ItemStatus::issue, ItemStatus::nextWeek };
}

QString word(ItemStatus status)
{
    switch (status) {
    case ItemStatus::done:
        return QStringLiteral("done");
    case ItemStatus::inProgress:
        return QStringLiteral("inProgress");
    case ItemStatus::issue:
        return QStringLiteral("issue");
    case ItemStatus::nextWeek:
        return QStringLiteral("nextWeek");
    }
    // Reached only for a value outside the enumerators; it yields an empty word or label.
    return {};
}

std::optional<ItemStatus> fromWord(const QString& text)
{
    for (auto status : all())
        if (word(status) == text)
            return status;
    return std::nullopt;
}

QString label(ItemStatus status)
{
    switch (status) {
    case ItemStatus::done:
        return QStringLiteral("완료");
    case ItemStatus::inProgress:
        return QStringLiteral("진행 중");
    case ItemStatus::issue:
        return QStringLiteral("이슈");
    case ItemStatus::nextWeek:
        return QStringLiteral("차주 계획");
    }
    return {};
}

// The order of checks decides conflicts. Issue words win over everything, and " 중" (with its
// leading space) comes before the next-week words, so "다음 주 진행 중" is in progress. Plain "진행" comes
// after them, so "다음 주 진행 예정" is next week, and text matching nothing counts as done.
ItemStatus guess(const QString& text)
{
    using Keywords::has;
    if (has(text,
            { QStringLiteral("대기"), QStringLiteral("보류"), QStringLiteral("문제"), QStringLiteral("지연"),
                QStringLiteral("이슈"), QStringLiteral("장애") }))
        return ItemStatus::issue;
    if (has(text, { QStringLiteral(" 중") }))
        return ItemStatus::inProgress;
    if (has(text,
            { QStringLiteral("다음 주"), QStringLiteral("차주"), QStringLiteral("예정"), QStringLiteral("목표") }))
        return ItemStatus::nextWeek;
    if (has(text, { QStringLiteral("진행"), QStringLiteral("착수") }))
        return ItemStatus::inProgress;
    return ItemStatus::done;
}

} // namespace ItemStatuses

QString LogItem::idText(const QUuid& id)
{
    // Upper case with no braces, the form toJson() writes.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject LogItem::toJson() const
{
    return {
        { QStringLiteral("id"), idText(id) },
        { QStringLiteral("text"), text },
        { QStringLiteral("status"), ItemStatuses::word(status) },
    };
}

LogItem LogItem::fromJson(const QJsonObject& object)
{
    LogItem item;
    auto idString = Json::requireString(object, QStringLiteral("id"));
    item.id = QUuid::fromString(idString);
    if (item.id.isNull() && idString != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        throw DecodingError(QStringLiteral("줄 번호 \"%1\"을(를) 읽을 수 없습니다").arg(idString));
    item.text = Json::requireString(object, QStringLiteral("text"));
    // The status must match a word exactly, case included, or decoding fails.
    auto statusText = Json::requireString(object, QStringLiteral("status"));
    auto status = ItemStatuses::fromWord(statusText);
    if (!status)
        throw DecodingError(QStringLiteral("알 수 없는 상태 \"%1\"").arg(statusText));
    item.status = *status;
    return item;
}

QString DailyLog::key(const QDateTime& at, const QTimeZone& zone)
{
    // The date is taken after conversion to the zone, so 23:30 UTC in a UTC+9 zone falls on the
    // next day's key.
    return key(at.toTimeZone(zone).date());
}

QString DailyLog::key(const QDate& date)
{
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

DailyLog DailyLog::withDistinctIds() const
{
    DailyLog result = *this;
    QSet<QUuid> ids;
    ids.reserve(items.size());
    // The first line with an id keeps it. A later repeat gets a version-5 id made from its id and
    // "index/attempt", e.g. "2/0" for a repeat at index 2, and the loop tries further attempts
    // until the id is unseen.
    for (qsizetype at = 0; at < result.items.size(); ++at) {
        QUuid& id = result.items[at].id;
        for (int attempt = 0; ids.contains(id); ++attempt)
            id = QUuid::createUuidV5(id, QStringLiteral("%1/%2").arg(at).arg(attempt));
        ids.insert(id);
    }
    return result;
}

QJsonArray DailyLog::itemsToJson(const QList<LogItem>& items)
{
    QJsonArray array;
    for (const auto& item : items)
        array.append(item.toJson());
    return array;
}

QList<LogItem> DailyLog::itemsFromJson(const QJsonArray& array)
{
    QList<LogItem> items;
    items.reserve(array.size());
    for (const auto& value : array) {
        if (!value.isObject())
            throw DecodingError(QStringLiteral("업무일지 줄이 객체가 아닙니다"));
        // One bad item throws, and none of the items decoded before it are returned.
        items.append(LogItem::fromJson(value.toObject()));
    }
    return items;
}

QJsonObject DailyLog::toJson() const
{
    QJsonObject object {
        { QStringLiteral("day"), day },
        { QStringLiteral("items"), itemsToJson(items) },
    };
    // An absent confirmation is left out of the object; fromJson treats a missing or null field as
    // absent.
    if (confirmedAt)
        object.insert(QStringLiteral("confirmedAt"), Json::isoDate(*confirmedAt));
    return object;
}

DailyLog DailyLog::fromJson(const QJsonObject& object)
{
    DailyLog log;
    log.day = Json::requireString(object, QStringLiteral("day"));
    log.items = itemsFromJson(Json::requireArray(object, QStringLiteral("items")));
    if (object.contains(QStringLiteral("confirmedAt")) && !object.value(QStringLiteral("confirmedAt")).isNull())
        log.confirmedAt = Json::requireDate(object, QStringLiteral("confirmedAt"));
    return log;
}

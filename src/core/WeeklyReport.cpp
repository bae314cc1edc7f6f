/*
 * Encodes weekly reports and style profiles as JSON objects and decodes them back, throwing
 * DecodingError on any shape or status it does not accept, and fills title templates for a given
 * week. StyleProfile::status maps a header to an item status by keyword groups, and standard()
 * gives the fallback profile used when nothing else is known. weekID names the ISO week a date or
 * moment falls in.
 */
#include "WeeklyReport.h"

#include "Json.h"
#include "Keywords.h"

#include <QJsonArray>

namespace {

ItemStatus requireStatus(const QJsonObject& object)
{
    auto text = Json::requireString(object, QStringLiteral("status"));
    auto status = ItemStatuses::fromWord(text);
    // An unknown status word fails the whole object rather than being skipped.
    if (!status)
        throw DecodingError(QStringLiteral("알 수 없는 상태 \"%1\"").arg(text));
    return *status;
}

QJsonObject requireObjectValue(const QJsonValue& value)
{
    if (!value.isObject())
        throw DecodingError(QStringLiteral("구역이 객체가 아닙니다"));
    return value.toObject();
}

} // namespace

QString WeeklyReport::titleFor(const QString& titleTemplate, const QDateTime& weekStart, const QTimeZone& zone)
{
    // weekStart is taken as a Monday in `zone`: three days on gives the Thursday whose year and
    // month name the week, so a week starting Monday the 29th of a 31-day month counts as week 1
    // of the next month.
    const QDate thursday = weekStart.toTimeZone(zone).date().addDays(3);
    // With Monday weeks and a four-day minimum, the week holding a Thursday is week n of the
    // Thursday's month where the Thursday is among days 7n-6 … 7n.
    const int weekOfMonth = (thursday.day() - 1) / 7 + 1;
    QString result = titleTemplate;
    // Each placeholder is replaced wherever it appears; a Thursday on the 10th fills {week} with
    // (10 - 1) / 7 + 1 = 2.
    result.replace(QStringLiteral("{year}"), QString::number(thursday.year()));
    result.replace(QStringLiteral("{month}"), QString::number(thursday.month()));
    result.replace(QStringLiteral("{week}"), QString::number(weekOfMonth));
    return result;
}

QJsonObject WeeklyReport::toJson() const
{
    QJsonArray sectionArray;
    for (const auto& section : sections)
        sectionArray.append(QJsonObject {
            { QStringLiteral("header"), section.header },
            { QStringLiteral("status"), ItemStatuses::word(section.status) },
            { QStringLiteral("items"), QJsonArray::fromStringList(section.items) },
        });
    return {
        { QStringLiteral("title"), title },
        { QStringLiteral("sections"), sectionArray },
        { QStringLiteral("evidence"), evidence },
    };
}

WeeklyReport WeeklyReport::fromJson(const QJsonObject& object)
{
    WeeklyReport report;
    report.title = Json::requireString(object, QStringLiteral("title"));
    report.evidence = Json::requireString(object, QStringLiteral("evidence"));
    for (const auto& value : Json::requireArray(object, QStringLiteral("sections"))) {
        auto sectionObject = requireObjectValue(value);
        Section section;
        section.header = Json::requireString(sectionObject, QStringLiteral("header"));
        section.status = requireStatus(sectionObject);
        for (const auto& item : Json::requireArray(sectionObject, QStringLiteral("items"))) {
            // A non-string item fails the whole report instead of being dropped.
            if (!item.isString())
                throw DecodingError(QStringLiteral("항목이 문자열이 아닙니다"));
            section.items.append(item.toString());
        }
        report.sections.append(section);
    }
    return report;
}

const StyleProfile& StyleProfile::standard()
{
    // Built once on first call and shared; its title carries all three placeholders that titleFor
    // fills.
    static const StyleProfile profile {
        QStringLiteral("{year}년 {month}월 {week}주차 주간업무보고"),
        {
            { QStringLiteral("■ 금주 완료"), ItemStatus::done },
            { QStringLiteral("■ 진행 중"), ItemStatus::inProgress },
            { QStringLiteral("■ 이슈"), ItemStatus::issue },
            { QStringLiteral("■ 차주 계획"), ItemStatus::nextWeek },
        },
        QStringLiteral("- "),
    };
    return profile;
}

std::optional<ItemStatus> StyleProfile::status(const QString& header)
{
    using Keywords::has;
    // The groups are tried in this order and the first match wins, so a header matching words of
    // two groups takes the earlier group.
    if (has(header,
            { QStringLiteral("이슈"), QStringLiteral("문제"), QStringLiteral("리스크"), QStringLiteral("특이"),
                QStringLiteral("건의") }))
        return ItemStatus::issue;
    if (has(header,
            { QStringLiteral("계획"), QStringLiteral("예정"), QStringLiteral("차주"), QStringLiteral("다음 주"),
                QStringLiteral("다음주") }))
        return ItemStatus::nextWeek;
    if (has(header, { QStringLiteral("진행") }))
        return ItemStatus::inProgress;
    if (has(header,
            { QStringLiteral("완료"), QStringLiteral("실적"), QStringLiteral("성과"), QStringLiteral("한 일"),
                QStringLiteral("금주"), QStringLiteral("이번 주") }))
        return ItemStatus::done;
    return std::nullopt;
}

QJsonObject StyleProfile::toJson() const
{
    QJsonArray sectionArray;
    for (const auto& section : sections)
        sectionArray.append(QJsonObject {
            { QStringLiteral("header"), section.header },
            { QStringLiteral("status"), ItemStatuses::word(section.status) },
        });
    return {
        { QStringLiteral("titleTemplate"), titleTemplate },
        { QStringLiteral("sections"), sectionArray },
        { QStringLiteral("bullet"), bullet },
    };
}

StyleProfile StyleProfile::fromJson(const QJsonObject& object)
{
    StyleProfile profile;
    profile.titleTemplate = Json::requireString(object, QStringLiteral("titleTemplate"));
    profile.bullet = Json::requireString(object, QStringLiteral("bullet"));
    for (const auto& value : Json::requireArray(object, QStringLiteral("sections"))) {
        auto sectionObject = requireObjectValue(value);
        profile.sections.append(
            { Json::requireString(sectionObject, QStringLiteral("header")), requireStatus(sectionObject) });
    }
    return profile;
}

size_t qHash(const StyleProfile& profile, size_t seed)
{
    // The section count is mixed in first, then every header and status in order, then the bullet,
    // so profiles differing only in section order hash differently.
    seed = qHashMulti(seed, profile.titleTemplate, profile.sections.size());
    for (const auto& section : profile.sections)
        seed = qHashMulti(seed, section.header, int(section.status));
    return qHashMulti(seed, profile.bullet);
}

QString weekID(const QDate& date)
{
    int year = 0;
    // The year comes from weekNumber, the ISO week-year, not from date.year(): days at the turn of
    // a year can belong to a week of the neighbouring year.
    const int week = date.weekNumber(&year);
    // A four-digit year, then W and a two-digit week, so week 3 becomes W03.
    return QString::asprintf("%04d-W%02d", year, week);
}

QString weekID(const QDateTime& at, const QTimeZone& zone)
{
    return weekID(at.toTimeZone(zone).date());
}

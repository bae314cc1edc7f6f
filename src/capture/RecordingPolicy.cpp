#include "RecordingPolicy.h"

#include "core/AppTables.h"
#include "core/Blanks.h"
#include "core/Json.h"
#include "platform/ApplicationIdentity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

const QString kExcludedApps = QStringLiteral("excludedApps");
const QString kAppNameOnlyApps = QStringLiteral("appNameOnlyApps");
const QString kExcludedTitleWords = QStringLiteral("excludedTitleWords");
const QString kWorkDays = QStringLiteral("workDays");
const QString kWorkMinutes = QStringLiteral("workMinutes");

// Weekday numbers as the policy counts them (1 = Sunday) from Qt's (1 = Monday … 7 = Sunday).
int weekdayNumber(const QDate& date)
{
    return date.dayOfWeek() % 7 + 1;
}

// Stored lists may hold an older or hand-typed spelling of an application; the recorder compares
// with the one identifier the front-window layer reports, so the stored ones are read as that.
QSet<QString> canonicalSet(const QStringList& ids)
{
    QSet<QString> set;
    for (const QString& id : ids)
        set.insert(ApplicationIdentity::canonicalID(id));
    return set;
}

QJsonArray sortedArray(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return QJsonArray::fromStringList(list);
}

QStringList requireStrings(const QJsonArray& array, const QString& key)
{
    QStringList result;
    for (const auto& value : array) {
        if (!value.isString())
            throw DecodingError(QStringLiteral("%1에 문자열이 아닌 값이 있습니다").arg(key));
        result.append(value.toString());
    }
    return result;
}

int requireInteger(const QJsonValue& value, const QString& key)
{
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || number != std::floor(number) || std::abs(number) > 1e9)
        throw DecodingError(QStringLiteral("%1에 정수가 아닌 값이 있습니다").arg(key));
    return int(number);
}

} // namespace

RecordingPolicy::RecordingPolicy()
    : excludedApps(AppTables::excludedApps())
    , appNameOnlyApps(AppTables::appNameOnlyApps())
    , systemApps(AppTables::systemApps())
    , privateBrowsingMarkers(AppTables::privateBrowsingMarkers())
    , excludedTitleWords(AppTables::excludedTitleWords())
    , workDays { 2, 3, 4, 5, 6 }
    , workMinutes { 480, 1260 }
    , zone(QTimeZone::systemTimeZone())
{ }

bool RecordingPolicy::allows(const QDateTime& at) const
{
    if (pausedUntil && at < *pausedUntil)
        return false;
    const QDateTime local = at.toTimeZone(zone);
    if (!workDays.contains(weekdayNumber(local.date())))
        return false;
    const int minute = local.time().hour() * 60 + local.time().minute();
    return workMinutes.lower <= minute && minute < workMinutes.upper;
}

QString RecordingPolicy::hoursText() const
{
    static const int order[] = { 2, 3, 4, 5, 6, 7, 1 };
    static const QHash<int, QString> names {
        { 1, QStringLiteral("일") },
        { 2, QStringLiteral("월") },
        { 3, QStringLiteral("화") },
        { 4, QStringLiteral("수") },
        { 5, QStringLiteral("목") },
        { 6, QStringLiteral("금") },
        { 7, QStringLiteral("토") },
    };
    QList<int> kept;
    for (const int day : order)
        if (workDays.contains(day))
            kept.append(day);

    QString days;
    if (kept.size() == 7) {
        days = QStringLiteral("매일");
    } else if (kept == QList<int> { 2, 3, 4, 5, 6 }) {
        days = QStringLiteral("월~금");
    } else {
        QStringList parts;
        for (const int day : kept)
            parts.append(names.value(day));
        days = parts.join(QStringLiteral("\u00B7"));
    }
    const auto time = [](int minutes) {
        return QString::number(minutes / 60) + QLatin1Char(':')
            + QStringLiteral("%1").arg(minutes % 60, 2, 10, QLatin1Char('0'));
    };
    return days + QLatin1Char(' ') + time(workMinutes.lower) + QStringLiteral("\u2013") + time(workMinutes.upper);
}

QStringList RecordingPolicy::titleWords(const QString& text)
{
    QStringList words;
    for (const auto& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString word = Blanks::trim(piece);
        if (!word.isEmpty())
            words.append(word);
    }
    return words;
}

QJsonObject RecordingPolicy::toJson() const
{
    QList<int> days(workDays.begin(), workDays.end());
    std::sort(days.begin(), days.end());
    QJsonArray dayArray;
    for (const int day : days)
        dayArray.append(day);
    return {
        { kExcludedApps, sortedArray(excludedApps) },
        { kAppNameOnlyApps, sortedArray(appNameOnlyApps) },
        { kExcludedTitleWords, QJsonArray::fromStringList(excludedTitleWords) },
        { kWorkDays, dayArray },
        { kWorkMinutes, QJsonArray { workMinutes.lower, workMinutes.upper } },
    };
}

RecordingPolicy RecordingPolicy::fromJson(const QJsonObject& object)
{
    QStringList fellBack;
    RecordingPolicy policy = fromJson(object, fellBack);
    if (!fellBack.isEmpty())
        throw DecodingError(fellBack.first());
    return policy;
}

RecordingPolicy RecordingPolicy::fromJson(const QJsonObject& object, QStringList& fellBack)
{
    RecordingPolicy policy;
    const auto field = [&fellBack](const QString& key, const auto& read) {
        try {
            read();
        } catch (const DecodingError& error) {
            fellBack.append(key + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    };
    field(kExcludedApps, [&] {
        policy.excludedApps = canonicalSet(requireStrings(Json::requireArray(object, kExcludedApps), kExcludedApps));
    });
    field(kAppNameOnlyApps, [&] {
        policy.appNameOnlyApps
            = canonicalSet(requireStrings(Json::requireArray(object, kAppNameOnlyApps), kAppNameOnlyApps));
    });

    // A hand-edited file may hold days that are no weekday or minutes outside the day. Such a field
    // keeps its default as a whole, like any other value that cannot be read: what is left of it
    // once the bad values are dropped (no day, an empty stretch of the day) would quietly turn the
    // recording off. A list with no day at all is the user's own choice from the settings page and
    // stays as it is.
    field(kWorkDays, [&] {
        QSet<int> days;
        for (const auto& value : Json::requireArray(object, kWorkDays)) {
            const int day = requireInteger(value, kWorkDays);
            if (day < 1 || day > 7)
                throw DecodingError(QStringLiteral("%1은(는) 요일이 아닙니다").arg(day));
            days.insert(day);
        }
        policy.workDays = days;
    });
    field(kWorkMinutes, [&] {
        const auto minutes = Json::requireArray(object, kWorkMinutes);
        if (minutes.size() != 2)
            throw DecodingError(QStringLiteral("근무 시간은 두 개의 수여야 합니다"));
        static constexpr int minutesPerDay = 24 * 60;
        const auto dayMinute = [](const QJsonValue& value) {
            const int minute = requireInteger(value, kWorkMinutes);
            if (minute < 0 || minute > minutesPerDay)
                throw DecodingError(QStringLiteral("%1분은 하루 안에 없습니다").arg(minute));
            return minute;
        };
        const MinuteRange range = { dayMinute(minutes[0]), dayMinute(minutes[1]) };
        if (range.lower > range.upper)
            throw DecodingError(QStringLiteral("근무 시간의 시작이 끝보다 늦습니다"));
        // The settings page never stores a stretch shorter than an hour.
        if (range.lower == range.upper)
            throw DecodingError(QStringLiteral("근무 시간이 비어 있습니다"));
        policy.workMinutes = range;
    });

    field(kExcludedTitleWords, [&] {
        const auto words = object.value(kExcludedTitleWords);
        if (words.isUndefined() || words.isNull())
            return;
        if (!words.isArray())
            throw DecodingError(QStringLiteral("\"%1\"이(가) 배열이 아닙니다").arg(kExcludedTitleWords));
        policy.excludedTitleWords = requireStrings(words.toArray(), kExcludedTitleWords);
    });
    return policy;
}

RecordingPolicy RecordingPolicy::decode(const QByteArray& data, QStringList& fellBack)
{
    try {
        return fromJson(Json::parseObject(data), fellBack);
    } catch (const DecodingError&) { }
    // JSON has no NaN or infinity; a number spelled so (or too big for a double) would otherwise
    // make the whole object unreadable. Outside strings, each becomes a string, which fails
    // where a number is needed and nowhere else.
    static const QRegularExpression number(
        QStringLiteral(R"re("(?:[^"\\]|\\.)*"|(-?(?:NaN|Infinity|inf)|-?\d+(?:\.\d+)?[eE][+-]?\d{3,}))re"));
    QString text = QString::fromUtf8(data);
    QString mended;
    qsizetype at = 0;
    for (auto match = number.globalMatch(text); match.hasNext();) {
        const auto found = match.next();
        if (found.capturedLength(1) == 0)
            continue;
        mended += text.mid(at, found.capturedStart(1) - at) + QLatin1Char('"') + found.captured(1) + QLatin1Char('"');
        at = found.capturedEnd(1);
    }
    mended += text.mid(at);
    return fromJson(Json::parseObject(mended.toUtf8()), fellBack);
}

QByteArray RecordingPolicy::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

RecordingPolicy RecordingPolicy::decode(const QByteArray& data)
{
    return fromJson(Json::parseObject(data));
}

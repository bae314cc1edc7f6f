/*
 * Strict helpers for reading and writing the journal's JSON values. The require readers fail with
 * a DecodingError naming the key when it is missing or has the wrong type. optionalString and
 * putOptional make an absent key mean no value. Dates go out as UTC with whole seconds and come
 * back only when they carry an explicit zone. parseObject, parseArray and compact convert between
 * raw bytes and those values.
 */
#include "Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

namespace Json {

static QJsonValue require(const QJsonObject& object, const QString& key)
{
    // A key that is present with a JSON null value passes this check, so the typed readers reject
    // it as the wrong type rather than as missing.
    auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodingError(QStringLiteral("필수 항목 \"%1\"이(가) 없습니다").arg(key));
    return *it;
}

QString requireString(const QJsonObject& object, const QString& key)
{
    auto value = require(object, key);
    if (!value.isString())
        throw DecodingError(QStringLiteral("\"%1\"이(가) 문자열이 아닙니다").arg(key));
    return value.toString();
}

QJsonArray requireArray(const QJsonObject& object, const QString& key)
{
    auto value = require(object, key);
    if (!value.isArray())
        throw DecodingError(QStringLiteral("\"%1\"이(가) 배열이 아닙니다").arg(key));
    return value.toArray();
}

QJsonObject requireObject(const QJsonObject& object, const QString& key)
{
    auto value = require(object, key);
    if (!value.isObject())
        throw DecodingError(QStringLiteral("\"%1\"이(가) 객체가 아닙니다").arg(key));
    return value.toObject();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    auto it = object.constFind(key);
    // A missing key and an explicit null both mean no value, but a number or object under the key
    // is still an error.
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    if (!it->isString())
        throw DecodingError(QStringLiteral("\"%1\"이(가) 문자열이 아닙니다").arg(key));
    return it->toString();
}

void putOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    // An empty optional leaves the key out rather than writing null, and optionalString reads
    // either form back as nullopt.
    if (value)
        object.insert(key, *value);
}

QString isoDate(const QDateTime& at)
{
    // Milliseconds are dropped, not rounded: 18:30:00.750 at UTC+9 becomes "2025-03-07T09:30:00Z".
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QDateTime parseIsoDate(const QString& text)
{
    auto parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Text with no offset and no "Z" parses as local time and is rejected, so the result never
    // depends on the machine's zone; fractional seconds are accepted.
    if (!parsed.isValid() || parsed.timeSpec() == Qt::LocalTime)
        throw DecodingError(QStringLiteral("날짜 \"%1\"을(를) 읽을 수 없습니다").arg(text));
    return parsed.toUTC();
}

QDateTime requireDate(const QJsonObject& object, const QString& key)
{
    return parseIsoDate(requireString(object, key));
}

QJsonObject parseObject(const QByteArray& bytes)
{
    QJsonParseError error;
    auto document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON of the other shape, such as an array here, fails just like a syntax error, and
    // the parser's own message is not kept.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodingError(QStringLiteral("JSON 객체가 아닙니다"));
    return document.object();
}

QJsonArray parseArray(const QByteArray& bytes)
{
    QJsonParseError error;
    auto document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw DecodingError(QStringLiteral("JSON 배열이 아닙니다"));
    return document.array();
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace Json

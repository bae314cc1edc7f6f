#pragma once

#include "JournalError.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Strict readers and the date forms shared by the journal's JSON values.
namespace Json {

QString requireString(const QJsonObject& object, const QString& key);
QJsonArray requireArray(const QJsonObject& object, const QString& key);
QJsonObject requireObject(const QJsonObject& object, const QString& key);
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
void putOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value);

// ISO-8601 internet date-time in UTC with whole seconds: "2025-03-07T09:30:00Z".
QString isoDate(const QDateTime& at);
QDateTime parseIsoDate(const QString& text); // throws DecodingError
QDateTime requireDate(const QJsonObject& object, const QString& key);

QJsonObject parseObject(const QByteArray& bytes); // throws DecodingError
QJsonArray parseArray(const QByteArray& bytes); // throws DecodingError
QByteArray compact(const QJsonObject& object); // keys sorted, no whitespace
QByteArray compact(const QJsonArray& array);

} // namespace Json

/*
 * Gives a stored account connection its JSON form and reads it back, builds the account failures
 * with their Korean sentences, and supplies the helpers of the token requests: the service's error
 * reason, the form body, a form post with a one-minute transfer time-out, and an ISO-8601
 * date-time parser. postForm builds its body with formBody and hands it to NetworkGate with
 * same-origin redirects, so codes and tokens stay with the endpoint they were sent to.
 */
#include "accounts/OAuth.h"

#include "accounts/NetworkGate.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {

// Seconds from the Unix epoch to 1 January 2001 00:00:00 UTC.
constexpr qint64 kReferenceEpoch = 978307200;

// A token post that runs longer than this is aborted by the transport and reaches the caller as
// NetworkGate::Failure.
constexpr int kTokenTimeoutMs = 60 * 1000;

} // namespace

QByteArray OAuthConnection::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("accessToken"), accessToken);
    if (refreshToken)
        object.insert(QStringLiteral("refreshToken"), *refreshToken);
    if (expiresAt)
        object.insert(QStringLiteral("expiresAt"), double(expiresAt->toMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch);
    object.insert(QStringLiteral("userID"), userID);
    object.insert(QStringLiteral("name"), name);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<OAuthConnection> OAuthConnection::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Bytes that are not JSON, or JSON whose top level is not an object, give no connection.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue access = object.value(QStringLiteral("accessToken"));
    const QJsonValue user = object.value(QStringLiteral("userID"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!access.isString() || !user.isString() || !name.isString())
        return std::nullopt;
    OAuthConnection connection;
    connection.accessToken = access.toString();
    connection.userID = user.toString();
    connection.name = name.toString();
    // Optional members may be missing or null; any other type makes the whole value unreadable.
    const QJsonValue refresh = object.value(QStringLiteral("refreshToken"));
    if (refresh.isString())
        connection.refreshToken = refresh.toString();
    else if (!refresh.isUndefined() && !refresh.isNull())
        return std::nullopt;
    const QJsonValue expires = object.value(QStringLiteral("expiresAt"));
    // This reverses encode: 1.5 becomes (1.5 + 978307200) × 1000 = 978307201500 ms, rounded to the
    // nearest millisecond, in UTC.
    if (expires.isDouble())
        connection.expiresAt = QDateTime::fromMSecsSinceEpoch(
            qint64(std::llround((expires.toDouble() + kReferenceEpoch) * 1000.0)), QTimeZone::utc());
    else if (!expires.isUndefined() && !expires.isNull())
        return std::nullopt;
    return connection;
}

OAuthFailure::OAuthFailure(Kind kind, QString detail, QString description)
    : AccountError(std::move(description))
    , m_kind(kind)
    , m_detail(std::move(detail))
{ }

OAuthFailure OAuthFailure::noCode(const QString& detail)
{
    // Each factory keeps the raw detail for code that checks kind() and detail(), and wraps it in
    // the sentence the user sees.
    return OAuthFailure(
        Kind::noCode, detail, QStringLiteral("로그인이 끝나지 않았습니다(") + detail + QStringLiteral(")."));
}

OAuthFailure OAuthFailure::token(const QString& detail)
{
    return OAuthFailure(Kind::token, detail, QStringLiteral("토큰을 받지 못했습니다(") + detail + QStringLiteral(")."));
}

OAuthFailure OAuthFailure::api(const QString& detail)
{
    return OAuthFailure(Kind::api, detail, QStringLiteral("읽지 못했습니다(") + detail + QStringLiteral(")."));
}

OAuthFailure OAuthFailure::notConfigured()
{
    return OAuthFailure(
        Kind::notConfigured, QString(), QStringLiteral("아직 준비되지 않았습니다(클라이언트 ID 없음)."));
}

OAuthFailure OAuthFailure::state()
{
    return OAuthFailure(Kind::state, QString(), QStringLiteral("로그인 응답이 맞지 않습니다. 다시 시도하세요."));
}

QString oauthErrorDetail(const QJsonObject& answer)
{
    // A description wins over the bare error code when both are strings; values of other types are
    // passed over.
    for (const char* key : { "error_description", "error" }) {
        const QJsonValue value = answer.value(QLatin1String(key));
        if (value.isString())
            return value.toString();
    }
    return QStringLiteral("?");
}

QByteArray formBody(const FormFields& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // For example, the pair ("code", "a b/c") gives code=a%20b%2Fc; an empty list gives an
        // empty body.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

QCoro::Task<QJsonObject> postForm(NetworkGate& gate, QUrl url, FormFields fields)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTokenTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    auto post = gate.post(request, formBody(fields), NetworkGate::Redirects::sameOrigin);
    const NetworkGate::Response response = co_await post;
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    // Neither the HTTP status nor the body fails here: an error answer still yields its object,
    // and a body that is not a JSON object yields an empty one, which the caller's own checks then
    // reject.
    co_return document.isObject() ? document.object() : QJsonObject();
}

std::optional<QDateTime> isoDate(const QString& text)
{
    // Groups 1 to 6 hold the date and time fields, 7 the fraction, 8 the Z, and 9 to 11 the
    // offset's sign, hours and minutes.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern checks only digit counts; QDate and QTime reject values such as a month 13, an
    // hour 24 or a second 60.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (match.captured(8).isEmpty()) {
        const int hours = match.captured(10).toInt();
        const int minutes = match.captured(11).toInt();
        // No place on earth is further than ±18:00 from UTC; a larger offset is no time at all.
        if (minutes > 59 || hours * 60 + minutes > 18 * 60)
            return std::nullopt;
        // An empty group 8 means an offset was given; subtracting it gives UTC, so +09:00 is 32400
        // seconds and 09:30 local becomes 00:30 UTC, while +18:30 was already refused above as
        // 1110 minutes.
        offsetSeconds = (hours * 60 + minutes) * 60 * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    // Whole seconds only: the fraction is dropped, which rounds down for every instant.
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-offsetSeconds);
}

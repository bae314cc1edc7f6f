/*
 * Connects a Slack user token and turns the user's messages of the day into task events.
 * signInAndExchange runs the browser sign-in and trades the returned code and verifier for tokens
 * through postForm; renewed trades the refresh token for new ones; fetch builds the day's search
 * URL, sends it with the bearer token through the gate, and passes the answer to tasks, which
 * keeps only each message's channel and time. Member ids are checked before they are kept and
 * again before they enter a query.
 */
#include "accounts/Slack.h"

#include "accounts/ClientIDs.h"
#include "accounts/NetworkGate.h"
#include "accounts/WebSignIn.h"
#include "core/DailyLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {

// A search that runs longer than a minute is aborted and surfaces as NetworkGate::Failure.
constexpr int kRequestTimeoutMs = 60 * 1000;

QString text(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A value that is not a string, a missing one included, reads as empty text.
    return value.isString() ? value.toString() : QString();
}

bool hasText(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).isString();
}

// A "ts" text that is a decimal number as a whole, without blanks around it.
std::optional<double> seconds(const QString& ts)
{
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$)"));
    if (!number.match(ts).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = ts.toDouble(&ok);
    // Only the seconds of a date from year 1 to 9999: a larger number does not fit the whole
    // seconds it is turned into, and is no time of a message anyway.
    constexpr double earliest = -62135596800.0; // 0001-01-01T00:00:00Z
    constexpr double latest = 253402300799.0; // 9999-12-31T23:59:59Z
    if (!ok || !std::isfinite(value) || value < earliest || value > latest)
        return std::nullopt;
    return value;
}

} // namespace

Slack::Slack(Environment environment, QObject* parent)
    : WebAccount(QStringLiteral("slack"), std::move(environment), parent)
{ }

QString Slack::buildClientID()
{
    // When this build setting is empty, isAvailable() reports the account as unavailable.
    return QStringLiteral(TALLYDAY_SLACK_CLIENT_ID);
}

bool Slack::isMemberID(const QString& id)
{
    // Capitals and digits only: "U0123ABC" passes, while a lowercase id or one holding ">" or a
    // blank fails, so no id can leave the from:<@…> clause.
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9]{1,64}$"));
    return pattern.match(id).hasMatch();
}

std::optional<QUrl> Slack::searchRequestURL(const QString& memberID, const QString& dayKey)
{
    // Only the shape yyyy-MM-dd is checked here, not whether the day exists.
    static const QRegularExpression day(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    if (!isMemberID(memberID) || !day.match(dayKey).hasMatch())
        return std::nullopt;
    QUrl url = searchURL();
    // formBody percent-encodes the pairs, so the query arrives already encoded and StrictMode
    // keeps it as given; from:<@U1> on: becomes from%3A%3C%40U1%3E%20on%3A.
    url.setQuery(
        QString::fromLatin1(formBody(
            { { QStringLiteral("query"), QStringLiteral("from:<@") + memberID + QStringLiteral("> on:") + dayKey },
                { QStringLiteral("count"), QStringLiteral("100") },
                { QStringLiteral("sort"), QStringLiteral("timestamp") } })),
        QUrl::StrictMode);
    return url;
}

QCoro::Task<OAuthConnection> Slack::signInAndExchange()
{
    const QString id = clientID();
    // The sign-in asks for the single user scope search:read; its result carries the code and the
    // verifier that the exchange below must send.
    auto browser = signIn(web(), authorizeURL(), id, redirectURI(), scheme(),
        { { QStringLiteral("user_scope"), QStringLiteral("search:read") } });
    const SignInResult result = co_await browser;

    auto exchange = postForm(gate(), tokenURL(),
        { { QStringLiteral("client_id"), id }, { QStringLiteral("code"), result.code },
            { QStringLiteral("redirect_uri"), redirectURI() }, { QStringLiteral("code_verifier"), result.verifier },
            { QStringLiteral("grant_type"), QStringLiteral("authorization_code") } });
    const QJsonObject answer = co_await exchange;
    const QJsonObject user = answer.value(QStringLiteral("authed_user")).toObject();
    // A token answer counts only with "ok" exactly true and with a user token and user id as
    // strings inside "authed_user"; otherwise the service's own reason is reported.
    if (answer.value(QStringLiteral("ok")) != QJsonValue(true) || !hasText(user, "access_token")
        || !hasText(user, "id"))
        throw OAuthFailure::token(oauthErrorDetail(answer));
    // The id goes into every search; one that is no member id is not kept.
    if (!isMemberID(text(user, "id")))
        throw OAuthFailure::token(QStringLiteral("사용자 ID가 올바르지 않음"));

    OAuthConnection connection;
    connection.accessToken = text(user, "access_token");
    if (hasText(user, "refresh_token"))
        connection.refreshToken = text(user, "refresh_token");
    // expires_in is in seconds from now: 43200 sets the expiry twelve hours after now(); without
    // it the connection has no expiry.
    if (const QJsonValue lifetime = user.value(QStringLiteral("expires_in")); lifetime.isDouble())
        connection.expiresAt = now().addMSecs(qint64(lifetime.toDouble() * 1000.0));
    connection.userID = text(user, "id");
    const QJsonValue team = answer.value(QStringLiteral("team")).toObject().value(QStringLiteral("name"));
    // The workspace name labels the connection; without one the label is "Slack".
    connection.name = team.isString() ? team.toString() : QStringLiteral("Slack");
    co_return connection;
}

QCoro::Task<OAuthConnection> Slack::renewed(OAuthConnection connection)
{
    auto refresh = postForm(gate(), tokenURL(),
        { { QStringLiteral("grant_type"), QStringLiteral("refresh_token") },
            { QStringLiteral("client_id"), clientID() },
            { QStringLiteral("refresh_token"), connection.refreshToken.value_or(QString()) } });
    // connection is a copy: its fields are replaced and the copy is returned, so the caller's
    // value changes only if it keeps the result.
    const QJsonObject answer = co_await refresh;
    // The tokens come inside "authed_user", or at the top level.
    const QJsonObject user = answer.value(QStringLiteral("authed_user")).isObject()
        ? answer.value(QStringLiteral("authed_user")).toObject()
        : answer;
    if (!hasText(user, "access_token"))
        throw OAuthFailure::token(oauthErrorDetail(answer));
    connection.accessToken = text(user, "access_token");
    // The refresh token is replaced only when the answer carries a new one; otherwise the old one
    // stays.
    if (hasText(user, "refresh_token"))
        connection.refreshToken = text(user, "refresh_token");
    // Unlike sign-in, an answer without expires_in clears the old expiry instead of leaving it.
    if (const QJsonValue lifetime = user.value(QStringLiteral("expires_in")); lifetime.isDouble())
        connection.expiresAt = now().addMSecs(qint64(lifetime.toDouble() * 1000.0));
    else
        connection.expiresAt.reset();
    co_return connection;
}

QCoro::Task<QList<ActivityEvent>> Slack::fetch(OAuthConnection connection, QDateTime now)
{
    // DailyLog::key gives now's day; an id that fails isMemberID stops the read before any request
    // is sent.
    const std::optional<QUrl> url = searchRequestURL(connection.userID, DailyLog::key(now));
    if (!url)
        throw OAuthFailure::api(QStringLiteral("사용자 ID가 올바르지 않음"));
    QNetworkRequest request(*url);
    request.setTransferTimeout(kRequestTimeoutMs);
    // The user token travels only in this header, never in the URL.
    request.setRawHeader("Authorization", "Bearer " + connection.accessToken.toUtf8());
    auto search = gate().get(request);
    const NetworkGate::Response response = co_await search;
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    const QJsonObject answer = document.isObject() ? document.object() : QJsonObject();
    // Whatever the HTTP status, a body without "ok": true ends as an API failure carrying Slack's
    // error code, or "?".
    if (answer.value(QStringLiteral("ok")) != QJsonValue(true)) {
        throw OAuthFailure::api(hasText(answer, "error") ? text(answer, "error") : QStringLiteral("?"));
    }
    // tasks reads the same bytes again from scratch and needs nothing from this request.
    co_return tasks(response.body);
}

QList<ActivityEvent> Slack::tasks(const QByteArray& body)
{
    QList<ActivityEvent> events;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return events;
    // A missing "messages" or "matches" reads as an empty array, so an unreadable answer gives no
    // events rather than an error.
    const QJsonValue matches
        = document.object().value(QStringLiteral("messages")).toObject().value(QStringLiteral("matches"));
    for (const QJsonValue& value : matches.toArray()) {
        const QJsonObject match = value.toObject();
        const QJsonValue channelValue = match.value(QStringLiteral("channel"));
        // Matches without a channel id, without a "ts" string, or whose ts is no usable number are
        // skipped one at a time.
        if (!channelValue.isObject() || !hasText(channelValue.toObject(), "id") || !hasText(match, "ts"))
            continue;
        const QJsonObject channel = channelValue.toObject();
        const QString ts = text(match, "ts");
        const std::optional<double> at = seconds(ts);
        if (!at)
            continue;

        QString title;
        // is_im and is_mpim count as false when missing or not boolean; a channel without a name
        // is titled by its id, as #C123.
        if (channel.value(QStringLiteral("is_im")).toBool(false))
            title = QStringLiteral("DM");
        else if (channel.value(QStringLiteral("is_mpim")).toBool(false))
            title = QStringLiteral("그룹 DM");
        else
            title = QLatin1Char('#') + (hasText(channel, "name") ? text(channel, "name") : text(channel, "id"));

        ActivityEvent event;
        // The fraction is floored: ts "1700000000.789" starts at second 1700000000, and "-1.5"
        // floors to -2; start equals end, so each event is a single moment.
        event.start = QDateTime::fromSecsSinceEpoch(qint64(std::floor(*at)), QTimeZone::utc());
        event.end = event.start;
        event.kind = ActivityEvent::Kind::task;
        event.title = title;
        event.projectHint = QStringLiteral("Slack");
        // The ts text goes in exactly as sent, fraction included, as in slack:C123:1700000000.789.
        event.externalID = QStringLiteral("slack:") + text(channel, "id") + QLatin1Char(':') + ts;
        events.append(event);
    }
    return events;
}

/*
 * Implements a Google account that reads the user's Drive activity. signInAndExchange runs a
 * browser sign-in and trades the returned code and PKCE verifier for tokens. renewed swaps a
 * refresh token for a new access token. fetch sends one activity query that starts at local
 * midnight of `now`, and tasks turns the answer into task events. The connection returned by the
 * sign-in step is what the renew and fetch steps take in.
 */
#include "accounts/GoogleDrive.h"

#include "accounts/ClientIDs.h"
#include "accounts/NetworkGate.h"
#include "accounts/TokenStore.h"
#include "accounts/WebSignIn.h"
#include "core/DailyLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>

#include <algorithm>
#include <cstdlib>

namespace {

// The transfer timeout for the activity query: 60 s.
constexpr int kRequestTimeoutMs = 60 * 1000;
// Used when a token answer has no numeric "expires_in": the token is treated as valid for one
// hour, which is 3,600,000 ms added to now().
constexpr int kDefaultLifetimeSeconds = 3600;

struct Action {
    const char* kind;
    const char* word;
};
// The order matters. A detail that holds several kinds takes the first match in create, edit,
// comment order. `kind` goes into the event's externalID and `word` is appended to its title.
constexpr Action kActions[] = { { "create", "작성" }, { "edit", "편집" }, { "comment", "댓글" } };

bool isCurrentUser(const QJsonValue& actor)
{
    // Any missing level gives an empty object, so the result is false unless the value
    // user.knownUser.isCurrentUser is exactly true.
    return actor.toObject()
        .value(QStringLiteral("user"))
        .toObject()
        .value(QStringLiteral("knownUser"))
        .toObject()
        .value(QStringLiteral("isCurrentUser"))
        .toBool(false);
}

} // namespace

GoogleDrive::GoogleDrive(Environment environment, QObject* parent)
    : WebAccount(QStringLiteral("google"), std::move(environment), parent)
{ }

QString GoogleDrive::buildClientID()
{
    return QStringLiteral(TALLYDAY_GOOGLE_CLIENT_ID);
}

QString GoogleDrive::reversedClientID(const QString& clientID)
{
    // Example: "123-abc.apps.googleusercontent.com" gives "com.googleusercontent.apps.123-abc".
    // Empty segments are dropped, so "a..b" gives "b.a".
    QStringList parts = clientID.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    std::reverse(parts.begin(), parts.end());
    return parts.join(QLatin1Char('.'));
}

QString GoogleDrive::redirectURI(const QString& clientID)
{
    // This keeps the client id's case, while callbackScheme() lowercases the same reversed id.
    return reversedClientID(clientID) + QStringLiteral(":/oauth2redirect");
}

QCoro::Task<OAuthConnection> GoogleDrive::signInAndExchange()
{
    const QString id = clientID();
    const QString redirect = redirectURI(id);
    // The same `redirect` string is sent again in the token exchange below.
    auto browser
        = signIn(web(), authorizeURL(), id, redirect, callbackScheme(), { { QStringLiteral("scope"), scope() } });
    const SignInResult result = co_await browser;

    // Trades the one-time code for tokens and proves the sign-in with the PKCE verifier that the
    // browser step produced.
    auto exchange = postForm(gate(), tokenURL(),
        { { QStringLiteral("code"), result.code }, { QStringLiteral("client_id"), id },
            { QStringLiteral("redirect_uri"), redirect },
            { QStringLiteral("grant_type"), QStringLiteral("authorization_code") },
            { QStringLiteral("code_verifier"), result.verifier } });
    const QJsonObject answer = co_await exchange;
    const QJsonValue access = answer.value(QStringLiteral("access_token"));
    // An answer without a string access token throws, carrying the server's error detail. A
    // refresh token is optional and is kept only when it is a string.
    if (!access.isString())
        throw OAuthFailure::token(oauthErrorDetail(answer));

    OAuthConnection connection;
    connection.accessToken = access.toString();
    if (const QJsonValue refresh = answer.value(QStringLiteral("refresh_token")); refresh.isString())
        connection.refreshToken = refresh.toString();
    const QJsonValue lifetime = answer.value(QStringLiteral("expires_in"));
    // Example: "expires_in": 3599 gives now + 3,599,000 ms. If the value is absent or not a
    // number, 3600 s is used.
    connection.expiresAt = now().addMSecs(
        qint64((lifetime.isDouble() ? lifetime.toDouble() : double(kDefaultLifetimeSeconds)) * 1000.0));
    connection.name = connectionName();
    co_return connection;
}

QCoro::Task<OAuthConnection> GoogleDrive::renewed(OAuthConnection connection)
{
    // Without a stored refresh token, an empty string is sent. Only the access token and expiry of
    // the given connection change; the refresh token and name come back as they were passed in.
    auto refresh = postForm(gate(), tokenURL(),
        { { QStringLiteral("grant_type"), QStringLiteral("refresh_token") },
            { QStringLiteral("client_id"), clientID() },
            { QStringLiteral("refresh_token"), connection.refreshToken.value_or(QString()) } });
    const QJsonObject answer = co_await refresh;
    const QJsonValue access = answer.value(QStringLiteral("access_token"));
    if (!access.isString())
        throw OAuthFailure::token(oauthErrorDetail(answer));
    connection.accessToken = access.toString();
    const QJsonValue lifetime = answer.value(QStringLiteral("expires_in"));
    connection.expiresAt = now().addMSecs(
        qint64((lifetime.isDouble() ? lifetime.toDouble() : double(kDefaultLifetimeSeconds)) * 1000.0));
    co_return connection;
}

QString GoogleDrive::startOfDay(const QDateTime& now)
{
    // The offset is taken at midnight itself, so a day whose offset changes later still starts
    // with midnight's offset.
    const QDateTime start = now.toLocalTime().date().startOfDay();
    const int offset = start.offsetFromUtc();
    // Example: an offset of +32400 s gives 540 minutes, so "+09:00". An offset of -12600 s gives
    // 210 minutes, so "-03:30". The sign comes from the offset and the size from its absolute
    // value.
    const int minutes = std::abs(offset) / 60;
    return start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString GoogleDrive::filter(const QDateTime& now)
{
    // Limits the query to activity from local midnight on, and to the same three action kinds that
    // kActions maps.
    return QStringLiteral("time >= \"") + startOfDay(now)
        + QStringLiteral("\" AND detail.action_detail_case:(CREATE EDIT COMMENT)");
}

QCoro::Task<QList<ActivityEvent>> GoogleDrive::fetch(OAuthConnection connection, QDateTime now)
{
    QNetworkRequest request(queryURL());
    request.setTransferTimeout(kRequestTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + connection.accessToken.toUtf8());
    // A single query asking for up to 100 activities.
    const QJsonObject body { { QStringLiteral("filter"), filter(now) }, { QStringLiteral("pageSize"), 100 } };
    auto query = gate().post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    const NetworkGate::Response response = co_await query;
    // Any status other than 200, including other 2xx codes, throws an API failure naming the
    // status.
    if (response.status != 200)
        throw OAuthFailure::api(QStringLiteral("HTTP ") + QString::number(response.status));
    co_return tasks(response.body);
}

QList<ActivityEvent> GoogleDrive::tasks(const QByteArray& body)
{
    QList<ActivityEvent> events;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return events;
    const QJsonValue activities = document.object().value(QStringLiteral("activities"));
    if (!activities.isArray())
        return events;
    for (const QJsonValue& value : activities.toArray()) {
        const QJsonObject activity = value.toObject();

        const QJsonArray actors = activity.value(QStringLiteral("actors")).toArray();
        // An activity with no actors, or with none marked as the current user, is skipped.
        if (std::none_of(actors.begin(), actors.end(), isCurrentUser))
            continue;

        const QJsonValue detail = activity.value(QStringLiteral("primaryActionDetail"));
        if (!detail.isObject())
            continue;
        const Action* action = nullptr;
        for (const Action& candidate : kActions)
            if (detail.toObject().contains(QLatin1String(candidate.kind))) {
                action = &candidate;
                break;
            }
        if (!action)
            continue;

        // Uses the single timestamp when there is one, and otherwise the end of the activity's
        // time range. If neither parses as a date, the activity is skipped.
        QJsonValue stamp = activity.value(QStringLiteral("timestamp"));
        if (!stamp.isString())
            stamp = activity.value(QStringLiteral("timeRange")).toObject().value(QStringLiteral("endTime"));
        const std::optional<QDateTime> at = stamp.isString() ? isoDate(stamp.toString()) : std::nullopt;
        if (!at)
            continue;

        // Each Drive item target that has both a string name and a string title becomes its own
        // event, with start and end at the same instant.
        for (const QJsonValue& target : activity.value(QStringLiteral("targets")).toArray()) {
            const QJsonObject item = target.toObject().value(QStringLiteral("driveItem")).toObject();
            const QJsonValue name = item.value(QStringLiteral("name"));
            const QJsonValue title = item.value(QStringLiteral("title"));
            if (!name.isString() || !title.isString())
                continue;
            ActivityEvent event;
            event.start = *at;
            event.end = *at;
            event.kind = ActivityEvent::Kind::task;
            event.title = title.toString() + QLatin1Char(' ') + QString::fromUtf8(action->word);
            event.projectHint = QStringLiteral("Google Drive");
            // Joins the item's name, DailyLog::key of the instant and the action kind. Two edits
            // of the same file that get the same key therefore share one externalID.
            event.externalID = QStringLiteral("gdrive:") + name.toString() + QLatin1Char(':') + DailyLog::key(*at)
                + QLatin1Char(':') + QLatin1String(action->kind);
            events.append(event);
        }
    }
    return events;
}

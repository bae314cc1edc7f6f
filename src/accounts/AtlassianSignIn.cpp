/*
 * Runs the browser sign-in: the MCP server's resource metadata names the authorization server,
 * whose own metadata supplies three endpoints that are checked before use. A loopback listener is
 * started, a public client is registered for its address, the authorization page is opened and the
 * redirect awaited. The code is exchanged for tokens, an MCP session on the new token then picks
 * the first accessible site and the user's account id, and only the finished connection is stored.
 * A QPointer to the account is rechecked after the later waits, and a scope guard stops the
 * listener and clears m_pending however the sign-in ends.
 */
#include "accounts/AtlassianAccount.h"

#include "accounts/AtlassianActivity.h"
#include "accounts/LoopbackRedirect.h"
#include "accounts/MCPClient.h"
#include "accounts/NetworkGate.h"
#include "accounts/PKCE.h"
#include "accounts/TokenStore.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QUrlQuery>
#include <QUuid>

namespace {

// The first value of a query item; absent when there is no such item or it has no value.
std::optional<QString> firstValue(const QList<QPair<QString, QString>>& items, const QString& name)
{
    // Only the first item with the name counts and later duplicates are ignored; an empty value
    // reads as absent, so an empty code is treated like no code.
    for (const auto& [key, value] : items)
        if (key == name)
            return value.isEmpty() ? std::nullopt : std::optional(value);
    return std::nullopt;
}

std::optional<QUrl> endpointMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QString::fromLatin1(key));
    if (!value.isString())
        return std::nullopt;
    // Strict parsing rejects malformed text, and relative references are refused so that only full
    // addresses reach isServiceEndpoint.
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

} // namespace

QUrl AtlassianAccount::authorizationServerMetadataURL(const QJsonObject& resourceMetadata)
{
    const QJsonValue servers = resourceMetadata.value(QStringLiteral("authorization_servers"));
    if (!servers.isArray() || servers.toArray().isEmpty())
        return {};
    // A single non-string entry voids the whole list; of the strings, only the first issuer is
    // used.
    for (const QJsonValue& server : servers.toArray())
        if (!server.isString())
            return {};
    const QUrl issuer(servers.toArray().first().toString(), QUrl::StrictMode);
    if (!issuer.isValid() || issuer.host().isEmpty())
        return {};
    // The issuer's scheme and port are dropped and its path follows the well-known suffix: an
    // issuer on host H with path /p yields HTTPS on H at
    // /.well-known/oauth-authorization-server/p, and an issuer without a path ends at the suffix.
    const QUrl url(QStringLiteral("https://") + issuer.host(QUrl::FullyEncoded)
            + QStringLiteral("/.well-known/oauth-authorization-server") + issuer.path(QUrl::FullyEncoded),
        QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

QUrl AtlassianAccount::authorizationURL(const QUrl& endpoint, const QString& clientID, const QString& redirectURI,
    const QString& state, const QString& challenge)
{
    QUrlQuery query;
    const QList<QPair<QString, QString>> items {
        { QStringLiteral("response_type"), QStringLiteral("code") },
        { QStringLiteral("client_id"), clientID },
        { QStringLiteral("redirect_uri"), redirectURI },
        { QStringLiteral("scope"), scopes().join(u' ') },
        { QStringLiteral("state"), state },
        { QStringLiteral("code_challenge"), challenge },
        { QStringLiteral("code_challenge_method"), QStringLiteral("S256") },
        { QStringLiteral("resource"), mcpURL().toString(QUrl::FullyEncoded) },
        { QStringLiteral("prompt"), QStringLiteral("consent") },
    };
    // Every value is escaped whole, so nothing in it can add or change an item.
    QStringList pairs;
    for (const auto& [name, value] : items)
        pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
    // Any query the endpoint already had is replaced, and its fragment is cleared, so the
    // sign-in's items end the address.
    QUrl url = endpoint;
    url.setQuery(pairs.join(u'&'), QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

QCoro::Task<QString> AtlassianAccount::signIn()
{
    // The account may be destroyed while a co_await is pending; self is checked after the later
    // waits before members are touched again.
    QPointer<AtlassianAccount> self(this);

    // Where to sign in: the MCP server names its authorization server, which describes itself.
    const QJsonObject resource = co_await getJSON(protectedResourceMetadataURL());
    const QUrl metadataURL = authorizationServerMetadataURL(resource);
    if (metadataURL.isEmpty() || !isServiceEndpoint(metadataURL))
        throw Failure::metadata();
    const QJsonObject metadata = co_await getJSON(metadataURL);
    const auto authorizationEndpoint = endpointMember(metadata, "authorization_endpoint");
    // The token endpoint is kept as text because exchange takes a string; it is still parsed
    // strictly below for the host check.
    const QJsonValue tokenValue = metadata.value(QString::fromUtf8("token_endpoint"));
    const auto registrationEndpoint = endpointMember(metadata, "registration_endpoint");
    if (!authorizationEndpoint || !tokenValue.isString() || !registrationEndpoint)
        throw Failure::metadata();
    const QString tokenEndpoint = tokenValue.toString();
    // The metadata is outside input: its endpoints are used only on Atlassian's own hosts over
    // HTTPS, before the browser is opened or anything is posted.
    if (!isServiceEndpoint(*authorizationEndpoint) || !isServiceEndpoint(*registrationEndpoint)
        || !isServiceEndpoint(QUrl(tokenEndpoint, QUrl::StrictMode)))
        throw Failure::metadata();
    qCInfo(atlassianLog, "1 메타데이터 받음");

    // Parented to the account and kept in m_pending, so the account can reach the sign-in that
    // waits for the browser.
    auto* listener = new LoopbackRedirect(this);
    m_pending = listener;
    // Whatever ends the sign-in from here on stops the listener and clears the slot.
    struct Cleanup {
        QPointer<AtlassianAccount> account;
        QPointer<LoopbackRedirect> listener;
        // Runs on every exit from here, thrown or returned: a listener still alive is failed with
        // AccountCancelled and scheduled for deletion, and m_pending is cleared only while it
        // still points to this listener, so a newer sign-in's listener is left alone.
        ~Cleanup()
        {
            if (listener) {
                listener->fail(std::make_exception_ptr(AccountCancelled()));
                listener->deleteLater();
            }
            if (account && account->m_pending == listener)
                account->m_pending = nullptr;
        }
    } cleanup { self, listener };

    // The port comes from start(), so the redirect address, and with it the client registration,
    // can differ between sign-ins.
    const quint16 port = listener->start();
    const QString redirectURI
        = QString::fromUtf8("http://127.0.0.1:") + QString::number(port) + QString::fromUtf8("/callback");
    qCInfo(atlassianLog, "2 로컬 주소 %s", qUtf8Printable(redirectURI));

    QJsonObject registration;
    registration.insert(QString::fromUtf8("client_name"), QString::fromUtf8("Tallyday"));
    registration.insert(QString::fromUtf8("redirect_uris"), QJsonArray { redirectURI });
    registration.insert(QString::fromUtf8("grant_types"),
        QJsonArray { QString::fromUtf8("authorization_code"), QString::fromUtf8("refresh_token") });
    registration.insert(QString::fromUtf8("response_types"), QJsonArray { QString::fromUtf8("code") });
    // A public client with no secret; the PKCE verifier sent with the token request proves the
    // code's origin instead.
    registration.insert(QString::fromUtf8("token_endpoint_auth_method"), QString::fromUtf8("none"));
    const QJsonObject registered = co_await postJSON(*registrationEndpoint, registration);
    const QJsonValue clientValue = registered.value(QString::fromUtf8("client_id"));
    if (!clientValue.isString())
        throw Failure::token(QString::fromUtf8("등록 실패"));
    const QString clientID = clientValue.toString();
    qCInfo(atlassianLog, "3 앱 등록 마침");
    // A listener that is gone or already finished means the sign-in ended while the registration
    // was in flight, so the browser is never opened.
    if (!self || !cleanup.listener || cleanup.listener->isFinished())
        throw AccountCancelled(); // cancelled while registering

    const QString verifier = PKCE::makeVerifier();
    // A fresh random state ties the redirect to this request; the listener is given it, and it is
    // compared again below.
    const QString state = QUuid::createUuid().toString(QUuid::WithoutBraces);
    listener->expectState(state);
    const QUrl authorize
        = authorizationURL(*authorizationEndpoint, clientID, redirectURI, state, PKCE::challenge(verifier));
    if (m_env.openBrowser)
        m_env.openBrowser(authorize);
    else
        QDesktopServices::openUrl(authorize);
    qCInfo(atlassianLog, "4 브라우저 열고 기다림");
    // Waits at most signInTimeLimit; any error the listener raises propagates from here and ends
    // the sign-in.
    const QUrl redirect = co_await listener->callback(m_env.signInTimeLimit);
    if (!self)
        throw AccountCancelled();

    const QList<QPair<QString, QString>> items = QUrlQuery(redirect).queryItems(QUrl::FullyDecoded);
    QStringList names;
    for (const auto& item : items)
        names.append(item.first);
    // Only the names of the returned items are logged, never their values, so the code and state
    // stay out of the log.
    qCInfo(atlassianLog, "5 브라우저에서 돌아옴: %s", qUtf8Printable(names.join(u',')));
    // The state is compared before the code is read, so a redirect with a wrong or missing state
    // fails as a state mismatch even when it carries an error.
    if (firstValue(items, QString::fromUtf8("state")) != state)
        throw Failure::state();
    const auto code = firstValue(items, QString::fromUtf8("code"));
    if (!code)
        throw Failure::noCode(firstValue(items, QString::fromUtf8("error")).value_or(QString::fromUtf8("취소")));
    Q_EMIT activateRequested();

    // The redirect address and resource repeat those of the authorization request, and the
    // verifier is the one whose challenge went to the browser.
    const QList<QPair<QString, QString>> form {
        { QString::fromUtf8("grant_type"), QString::fromUtf8("authorization_code") },
        { QString::fromUtf8("code"), *code },
        { QString::fromUtf8("redirect_uri"), redirectURI },
        { QString::fromUtf8("client_id"), clientID },
        { QString::fromUtf8("code_verifier"), verifier },
        { QString::fromUtf8("resource"), mcpURL().toString(QUrl::FullyEncoded) },
    };
    // No refresh token is passed, as there is no earlier connection to carry one over from.
    Connection made = co_await exchange(tokenEndpoint, clientID, form, std::nullopt);
    qCInfo(atlassianLog, "6 토큰 받음");
    if (!self)
        throw AccountCancelled();

    MCPClient client(mcpURL(), made.accessToken, &gate(), version());
    // The session is initialized before any tool is called.
    co_await client.initialize();
    const QString resources
        = co_await client.callTool(QString::fromUtf8("getAccessibleAtlassianResources"), QJsonObject());
    const QList<AtlassianActivity::Site> sites = AtlassianActivity::sites(resources);
    qCInfo(atlassianLog, "7 사이트 %lld개, 응답 키 %s", qlonglong(sites.size()),
        qUtf8Printable(AtlassianActivity::shape(resources)));
    if (sites.isEmpty())
        throw Failure::noSite();
    // When several sites are accessible, the first one listed is connected.
    made.cloudID = sites.first().id;
    made.siteName = sites.first().name;

    const QString me = co_await client.callTool(QString::fromUtf8("atlassianUserInfo"), QJsonObject());
    const auto accountID = AtlassianActivity::accountID(me);
    if (!accountID) {
        qCCritical(atlassianLog, "8 내 계정 못 읽음");
        throw Failure::noAccount();
    }
    qCInfo(atlassianLog, "8 내 계정 읽음");
    made.accountID = *accountID;
    if (!self)
        throw AccountCancelled();

    // A connection the secret store refused is no connection: the failure ends the sign-in, and
    // the connection stored before (if any) stays as it was.
    co_await tokens().saveInBackground(made.encode(), QString::fromUtf8("atlassian"));
    bool readBack = false;
    if (self) {
        // The read-back feeds only the log line; the site name is returned whatever it finds.
        auto reading = self->readConnection();
        readBack = (co_await reading).has_value();
    }
    qCInfo(atlassianLog, "9 저장함, 다시 읽기 %s", readBack ? "성공" : "실패");
    co_return made.siteName;
}

/*
 * Drives AtlassianAccount's sign-in and stored connection against a FakeAtlassian that plays the
 * authorization server, the MCP server, the secret store and the browser. browseBack gives the
 * fake a browser that opens the authorization page and then sends an HTTP GET to the loopback
 * redirect the account listens on, so connect() can finish with no person involved. Each test
 * builds an account from environment(fake) and waits for connect(), disconnect() or a static
 * helper with TestAwait::await. It then checks what the fake recorded: pages opened, requests
 * sent, token forms and the stored connection.
 */
#include "Await.h"
#include "FakeAtlassian.h"
#include "TestRegistry.h"

#include "accounts/LoopbackRedirect.h"
#include "accounts/MCPClient.h"
#include "accounts/PKCE.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

using TestAwait::await;

namespace {

// A browser that goes straight back to the redirect URI of the authorization page it is given,
// with the query that `reply` makes from the page's items (empty: it never comes back).
void browseBack(FakeAtlassian& fake, std::function<QString(const QUrlQuery&)> reply)
{
    // fake.open keeps a copy of this lambda, which holds fake by reference and reply by value, so
    // the fake must outlive every open. Each URL is recorded before anything else, so tests that
    // count fake.opened see the page even when no redirect follows.
    auto environmentOpen = [&fake, reply](const QUrl& url) {
        fake.opened.append(url);
        const QUrlQuery items(url);
        const QString query = reply(items);
        // A null query (QString() from reply) stands for a browser that never returns. The open
        // still reports success, so the account keeps waiting until cancel or its time limit;
        // aBrowserThatNeverComesBackEndsAfterTheTimeLimit relies on this.
        if (query.isNull())
            return true;
        // The redirect URI is read fully decoded so its path and port can be used as they are,
        // e.g. path /callback and the port the account listens on.
        const QUrl redirect(items.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        // The socket has no parent; the disconnected connection below deletes it once the
        // account's loopback server closes the connection.
        auto* socket = new QTcpSocket;
        // The request is written only after the connection is up, and the socket is the context
        // object, so the lambda goes away with it. The request holds just the redirect path, the
        // reply's query and a Host header.
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, redirect, query] {
            socket->write(
                "GET " + redirect.path().toUtf8() + "?" + query.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Always connects to IPv4 loopback, the same host the redirect URI is checked to name in
        // signsInAndStoresTheConnection.
        socket->connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        return true;
    };
    fake.open = environmentOpen;
}

// The well-behaved browser reply: a fixed code, "the-code", and the state copied from the page, so
// the account's state check passes and the code exchange goes ahead.
QString codeAndState(const QUrlQuery& items)
{
    return "code=the-code&state=" + items.queryItemValue("state");
}

} // namespace

// Tests of the interactive sign-in and the stored connection: metadata discovery, the
// authorization page, registration, the PKCE code exchange, each kind of failure, cancel, the time
// limit and disconnect.
class AtlassianSignInTest : public QObject {
    Q_OBJECT

    static AtlassianAccount::Environment environment(FakeAtlassian& fake)
    {
        // openBrowser calls fake.open at each call rather than keeping a copy of it, so browseBack
        // or a test may replace fake.open after the environment is built.
        auto environment = fake.environment();
        environment.openBrowser = [&fake](const QUrl& url) { return fake.open(url); };
        // Bounds a stuck sign-in at 20 s so a broken test fails instead of hanging; only the
        // time-limit test shortens it.
        environment.signInTimeLimit = std::chrono::seconds(20);
        return environment;
    }

private Q_SLOTS:
    void findsTheAuthorizationServerMetadata_data()
    {
        QTest::addColumn<QJsonValue>("servers");
        QTest::addColumn<QString>("url"); // empty: no usable issuer
        QTest::newRow("no path") << QJsonValue(QJsonArray { "https://auth.atlassian.com" })
                                 << "https://auth.atlassian.com/.well-known/oauth-authorization-server";
        // A lone "/" path is kept, so the expected URL ends in a slash after the well-known
        // prefix.
        QTest::newRow("root path") << QJsonValue(QJsonArray { "https://auth.atlassian.com/" })
                                   << "https://auth.atlassian.com/.well-known/oauth-authorization-server/";
        QTest::newRow("path, port, query dropped")
            << QJsonValue(QJsonArray { "http://auth.atlassian.com:444/x?y=1#z", "https://second.example" })
            << "https://auth.atlassian.com/.well-known/oauth-authorization-server/x";
        QTest::newRow("empty list") << QJsonValue(QJsonArray()) << "";
        QTest::newRow("not texts") << QJsonValue(QJsonArray { 5 }) << "";
        QTest::newRow("not a list") << QJsonValue("https://auth.atlassian.com") << "";
        // "auth" parses as a relative URL with no host, so no metadata URL is made.
        QTest::newRow("no host") << QJsonValue(QJsonArray { "auth" }) << "";
    }
    void findsTheAuthorizationServerMetadata()
    {
        QFETCH(QJsonValue, servers);
        QFETCH(QString, url);
        // The resource metadata is passed as a one-member object. An empty QUrl prints as empty
        // text, which is what the rows with no usable issuer expect.
        const QUrl found = AtlassianAccount::authorizationServerMetadataURL({ { "authorization_servers", servers } });
        QCOMPARE(found.toString(QUrl::FullyEncoded), url);
    }

    // The stored form: every member but the refresh token is needed, the expiry counts seconds
    // from the start of 2001 (UTC).
    void readsTheStoredConnection_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // The members have no braces, so rows can add or strip text before wrapping it in {}.
        const QByteArray all
            = R"("clientID":"c","tokenEndpoint":"https://auth.atlassian.com/oauth/token","accessToken":"a",)"
              R"("expiresAt":86400.5,"cloudID":"x","accountID":"y","siteName":"S")";
        QTest::newRow("without refresh token") << "{" + all + "}" << true;
        QTest::newRow("with refresh token") << "{" + all + R"(,"refreshToken":"r","extra":1})" << true;
        QTest::newRow("refresh token not text") << "{" + all + R"(,"refreshToken":5})" << false;
        // Dropping siteName makes decoding fail, because every member but the refresh token is
        // required.
        QTest::newRow("site missing") << QByteArray(all).replace(R"(,"siteName":"S")", "").prepend('{').append('}')
                                      << false;
        // The expiry must be a JSON number; the same value written as text is refused.
        QTest::newRow("expiry as text") << QByteArray(all).replace("86400.5", R"("86400")").prepend('{').append('}')
                                        << false;
        QTest::newRow("not JSON") << QByteArray("atlassian") << false;
    }
    void readsTheStoredConnection()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const auto connection = AtlassianAccount::Connection::decode(json);
        QCOMPARE(connection.has_value(), decodes);
        if (!connection)
            return;
        QCOMPARE(connection->expiresAt, QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC));
        // Decoding yields a refresh token exactly when the JSON has that key, and an unknown
        // member such as "extra" is ignored.
        QCOMPARE(connection->refreshToken.has_value(), json.contains("refreshToken"));
        // Written back, the same value, and no refresh-token key when there is none.
        QCOMPARE(AtlassianAccount::Connection::decode(connection->encode()), connection);
        QCOMPARE(connection->encode().contains("refreshToken"), json.contains("refreshToken"));
    }

    void signsInAndStoresTheConnection_data()
    {
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("metadataPath");
        QTest::newRow("issuer without a path") << "https://auth.atlassian.com"
                                               << "/.well-known/oauth-authorization-server";
        QTest::newRow("issuer with a path, http and a port") << "http://auth.atlassian.com:8443/tenant"
                                                             << "/.well-known/oauth-authorization-server/tenant";
    }
    void signsInAndStoresTheConnection()
    {
        QFETCH(QString, issuer);
        QFETCH(QString, metadataPath);
        FakeAtlassian fake;
        fake.resourceMetadata = { { "authorization_servers", QJsonArray { issuer } } };
        fake.metadataPath = metadataPath;
        browseBack(fake, codeAndState);
        AtlassianAccount account(environment(fake));
        QSignalSpy connecting(&account, &AtlassianAccount::connectingChanged);
        QSignalSpy changed(&account, &AtlassianAccount::connectionChanged);

        // connect() returns the site name. await runs an event loop until the coroutine ends, so
        // the fake's servers and the loopback redirect are served in the meantime.
        QCOMPARE(await(account.connect()), "Team Site");

        // The authorization page: exactly the nine items, in order, whatever query it had.
        QCOMPARE(fake.opened.size(), 1);
        const QUrl page = fake.opened.first();
        QCOMPARE(page.host(), "auth.atlassian.com");
        QCOMPARE(page.path(), "/authorize");
        // queryItems keeps the page's order, so the name list below checks the order as well as
        // the set.
        const auto items = QUrlQuery(page).queryItems(QUrl::FullyDecoded);
        QStringList names;
        for (const auto& item : items)
            names.append(item.first);
        QCOMPARE(names,
            (QStringList { "response_type", "client_id", "redirect_uri", "scope", "state", "code_challenge",
                "code_challenge_method", "resource", "prompt" }));
        const QUrlQuery query(page);
        QCOMPARE(query.queryItemValue("client_id"), "client-9");
        QCOMPARE(query.queryItemValue("scope", QUrl::FullyDecoded),
            "read:me read:account offline_access search:jira:agent-interface read:jira:agent-interface "
            "search:confluence:agent-interface read:confluence:agent-interface");
        // In the raw URL the scope must use %20 for blanks and %3A for colons, not "+" or bare
        // colons.
        QVERIFY(page.toString(QUrl::FullyEncoded).contains("scope=read%3Ame%20read%3Aaccount"));
        QCOMPARE(query.queryItemValue("resource", QUrl::FullyDecoded), "https://mcp.atlassian.com/v2/mcp");
        QCOMPARE(query.queryItemValue("prompt"), "consent");
        const QString redirectURI = query.queryItemValue("redirect_uri", QUrl::FullyDecoded);
        // The redirect must be on IPv4 loopback at path /callback; the port may be any port the
        // account chose.
        QVERIFY(QRegularExpression("^http://127\\.0\\.0\\.1:\\d+/callback$").match(redirectURI).hasMatch());

        // Registration of a public client for that redirect.
        const auto registration = std::find_if(fake.auth.requests.begin(), fake.auth.requests.end(),
            [](const auto& request) { return request.target == "/oidc/register"; });
        QVERIFY(registration != fake.auth.requests.end());
        const QJsonObject registered = QJsonDocument::fromJson(registration->body).object();
        QCOMPARE(registered.value("redirect_uris").toArray(), QJsonArray { redirectURI });
        QCOMPARE(registered.value("token_endpoint_auth_method").toString(), "none");
        QCOMPARE(registered.value("grant_types").toArray(), (QJsonArray { "authorization_code", "refresh_token" }));
        // The first request to the authorization host is the metadata fetch, at the path derived
        // from the issuer.
        QCOMPARE(fake.auth.requests.first().target, metadataPath.toUtf8());

        // The code exchange proves the verifier behind the challenge sent.
        QCOMPARE(fake.tokenForms().size(), 1);
        const QUrlQuery form = fake.tokenForms().first();
        QCOMPARE(form.queryItemValue("grant_type"), "authorization_code");
        QCOMPARE(form.queryItemValue("code"), "the-code");
        QCOMPARE(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirectURI);
        QCOMPARE(form.queryItemValue("client_id"), "client-9");
        // PKCE: the challenge computed from the verifier posted with the exchange must equal the
        // code_challenge on the page, tying the exchange to this same sign-in.
        QCOMPARE(PKCE::challenge(form.queryItemValue("code_verifier")), query.queryItemValue("code_challenge"));

        AtlassianAccount::Connection expected;
        expected.clientID = "client-9";
        expected.tokenEndpoint = "https://auth.atlassian.com/oauth/token";
        expected.accessToken = "access-1";
        expected.refreshToken = "refresh-1";
        // The expected expiry is set relative to fake.clock, so the comparison with the stored
        // connection is exact.
        expected.expiresAt = fake.clock.addSecs(3600);
        expected.cloudID = "cloud-1";
        expected.accountID = "557058:abc-123";
        expected.siteName = "Team Site";
        QCOMPARE(fake.stored(), std::optional(expected));
        QCOMPARE(account.siteName(), "Team Site");
        // The last MCP request carries the new access token, so the site and account lookups after
        // the exchange used the fresh token.
        QCOMPARE(fake.mcp.requests.last().headers.value("authorization"), "Bearer access-1");
        // connectingChanged fires once as the sign-in starts and once as it ends;
        // connectionChanged fires once, for the new connection.
        QCOMPARE(connecting.size(), 2);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!account.isConnecting());
    }

    // Endpoints from the metadata are used only when they are HTTPS on Atlassian's own hosts,
    // before the browser is opened or anything is posted.
    void refusesForeignEndpoints_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("authorization over http")
            << "authorization_endpoint" << QJsonValue("http://auth.atlassian.com/authorize");
        QTest::newRow("authorization on a foreign host")
            << "authorization_endpoint" << QJsonValue("https://login.example.com/authorize");
        QTest::newRow("registration on a foreign host")
            << "registration_endpoint" << QJsonValue("https://evil.example/register");
        QTest::newRow("token on a sub-domain")
            << "token_endpoint" << QJsonValue("https://x.auth.atlassian.com/oauth/token");
        QTest::newRow("token with user info")
            << "token_endpoint" << QJsonValue("https://me@auth.atlassian.com/oauth/token");
        QTest::newRow("token missing") << "token_endpoint" << QJsonValue();
        QTest::newRow("registration not text") << "registration_endpoint" << QJsonValue(5);
        QTest::newRow("issuer on a foreign host") << "issuer" << QJsonValue("https://auth.example.com");
        QTest::newRow("no issuer") << "issuer" << QJsonValue(QJsonArray());
    }
    void refusesForeignEndpoints()
    {
        QFETCH(QString, member);
        QFETCH(QJsonValue, value);
        FakeAtlassian fake;
        // Issuer rows replace the server list: an array value is used as it is (an empty list
        // means no issuer), and any other value is wrapped in a one-element list. Other rows drop
        // the member when the value is undefined or null, and overwrite it otherwise.
        if (member == "issuer")
            fake.resourceMetadata = { { "authorization_servers", value.isArray() ? value : QJsonArray { value } } };
        else if (value.isUndefined() || value.isNull())
            fake.serverMetadata.remove(member);
        else
            fake.serverMetadata.insert(member, value);
        browseBack(fake, codeAndState);
        AtlassianAccount account(environment(fake));
        try {
            await(account.connect());
            QFAIL("the sign-in went on");
        } catch (const AtlassianAccount::Failure& failure) {
            QCOMPARE(failure.description(), QStringLiteral("Atlassian 로그인 정보를 찾지 못했습니다."));
        }
        // The refusal comes before the browser opens and before any POST: only GET requests
        // reached the authorization host, and nothing was stored.
        QVERIFY(fake.opened.isEmpty());
        for (const auto& request : fake.auth.requests)
            QCOMPARE(request.method, QByteArray("GET"));
        QVERIFY(!fake.stored());
    }

    void failuresKeepTheEarlierConnection_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("description");
        QTest::newRow("access denied") << "denied"
                                       << "로그인이 끝나지 않았습니다(access_denied).";
        QTest::newRow("neither code nor error") << "nothing"
                                                << "로그인이 끝나지 않았습니다(취소).";
        QTest::newRow("code without a value") << "empty code"
                                              << "로그인이 끝나지 않았습니다(취소).";
        QTest::newRow("no client id") << "no client"
                                      << "토큰을 받지 못했습니다(등록 실패).";
        QTest::newRow("token refused") << "token 400"
                                       << "토큰을 받지 못했습니다(The code has expired.).";
        QTest::newRow("token answer not JSON") << "token html"
                                               << "토큰을 받지 못했습니다(HTTP 400).";
        QTest::newRow("token with 201") << "token 201"
                                        << "토큰을 받지 못했습니다(HTTP 201).";
        QTest::newRow("no site") << "no site"
                                 << "연결할 Jira·Confluence 사이트가 없습니다.";
        QTest::newRow("no account") << "no account"
                                    << "내 Atlassian 계정 정보를 읽지 못했습니다. 다시 연결하세요.";
        QTest::newRow("MCP refuses the token") << "mcp 401"
                                               << "Atlassian이 로그인을 받지 않았습니다. 연결을 끊고 다시 연결하세요.";
    }
    void failuresKeepTheEarlierConnection()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, description);
        FakeAtlassian fake;
        // A connection with 3600 s left is stored first; every failure below must leave it exactly
        // as it was.
        const auto earlier = fake.connection(3600);
        fake.store(earlier);
        // "denied" returns an error instead of a code, "nothing" returns only the state, and
        // "empty code" returns code with no value. Every other scenario answers normally and fails
        // later, at the point the fake is changed below.
        browseBack(fake, [scenario](const QUrlQuery& items) {
            const QString state = "state=" + items.queryItemValue("state");
            if (scenario == "denied")
                return "error=access_denied&" + state;
            if (scenario == "nothing")
                return state;
            if (scenario == "empty code")
                return "code=&" + state;
            return codeAndState(items);
        });
        if (scenario == "no client")
            fake.registered = { { "error", "invalid_redirect_uri" } };
        if (scenario == "token 400")
            fake.token = [](const QUrlQuery&) {
                return FakeAtlassian::json(
                    400, { { "error", "invalid_grant" }, { "error_description", "The code has expired." } });
            };
        if (scenario == "token html")
            fake.token = [](const QUrlQuery&) { return FakeHttpServer::Reply { 400, "<html>", {} }; };
        if (scenario == "token 201")
            fake.token = [](const QUrlQuery&) { return FakeAtlassian::json(201, { { "access_token", "a" } }); };
        if (scenario == "no site")
            fake.tools["getAccessibleAtlassianResources"] = { "[]", false };
        if (scenario == "no account")
            fake.tools["atlassianUserInfo"] = { R"({"name":"Kim"})", false };
        if (scenario == "mcp 401")
            fake.mcpStatus = 401;
        AtlassianAccount account(environment(fake));
        try {
            await(account.connect());
            QFAIL("the sign-in succeeded");
        } catch (const AccountError& failure) {
            QCOMPARE(failure.description(), description);
            QVERIFY(!failure.description().contains("the-code"));
        }
        QCOMPARE(fake.stored(), std::optional(earlier));
        QVERIFY(!account.isConnecting());
    }

    void aRedirectOfAnotherSignInIsNotTakenAndCancelEndsTheWait()
    {
        FakeAtlassian fake;
        // The forged redirect carries a state the account did not issue, so it is not taken. Only
        // the cancel after 300 ms ends the wait, well before the 20 s limit, which gives
        // AccountCancelled.
        browseBack(fake, [](const QUrlQuery&) { return QString("code=forged&state=guess"); });
        AtlassianAccount account(environment(fake));
        QTimer::singleShot(300, &account, [&] { account.cancel(); });
        QVERIFY_THROWS_EXCEPTION(AccountCancelled, await(account.connect()));
        QCOMPARE(fake.opened.size(), 1);
        QVERIFY(fake.tokenForms().isEmpty());
        QVERIFY(!fake.stored());
        // A second cancel with no sign-in under way must do nothing and throw nothing.
        account.cancel(); // nothing waits any more
    }

    void aCancelDuringRegistrationEndsTheSignInBeforeTheBrowser()
    {
        FakeAtlassian fake;
        browseBack(fake, codeAndState);
        AtlassianAccount account(environment(fake));
        // The fake's own handler is kept and wrapped: the cancel happens while the registration
        // request is being served, and the normal answer is still returned. The account must stop
        // before opening the browser.
        const auto answer = fake.auth.handler;
        fake.auth.handler = [&](const FakeHttpServer::Request& request) {
            if (request.target == "/oidc/register")
                account.cancel();
            return answer(request);
        };
        QVERIFY_THROWS_EXCEPTION(AccountCancelled, await(account.connect()));
        QVERIFY(fake.opened.isEmpty());
        QVERIFY(!account.isConnecting());
    }

    void aBrowserThatNeverComesBackEndsAfterTheTimeLimit()
    {
        FakeAtlassian fake;
        browseBack(fake, [](const QUrlQuery&) { return QString(); });
        auto env = environment(fake);
        // A 200 ms limit makes the wait end with LoopbackRedirect::Failure instead of hanging.
        env.signInTimeLimit = std::chrono::milliseconds(200);
        AtlassianAccount account(env);
        try {
            await(account.connect());
            QFAIL("the sign-in waited for ever");
        } catch (const LoopbackRedirect::Failure& failure) {
            QVERIFY(failure.description().contains(QStringLiteral("다시 연결하세요")));
        }
        QVERIFY(!account.isConnecting());
    }

    void aRefusingSecretStoreMeansNoConnection()
    {
        FakeAtlassian fake;
        // The secret store refuses writes, so TokenStore::Failure reaches the caller. The account
        // is not connected afterwards, and connectionChanged never fired.
        fake.secrets.failWrites = true;
        browseBack(fake, codeAndState);
        AtlassianAccount account(environment(fake));
        QSignalSpy changed(&account, &AtlassianAccount::connectionChanged);
        QVERIFY_THROWS_EXCEPTION(TokenStore::Failure, await(account.connect()));
        QVERIFY(!account.isConnected());
        QCOMPARE(changed.size(), 0);
    }

    void disconnectForgetsTheConnection()
    {
        FakeAtlassian fake;
        // The connection is stored before the account is built, and the account already reports it
        // as connected. disconnect() returns true, clears the site name and emits one
        // connectionChanged.
        fake.store(fake.connection(3600));
        AtlassianAccount account(environment(fake));
        QSignalSpy changed(&account, &AtlassianAccount::connectionChanged);
        QVERIFY(account.isConnected());
        QVERIFY(await(account.disconnect()));
        QVERIFY(!account.isConnected());
        QCOMPARE(account.siteName(), QString());
        QCOMPARE(changed.size(), 1);
    }
};

TALLYDAY_TEST(AtlassianSignInTest)
#include "AtlassianSignInTest.moc"

/*
 * Tests NetworkGate, which admits an https URL whose host is on its fixed list, or any URL its
 * optional rule function accepts. It sends admitted requests through a transport; here a
 * RoutingTransport points chosen host names at local FakeHttpServer ports. The tests cover
 * admission, refusal before any byte is sent (a Blocked error naming the host), HTTP error
 * statuses returned as ordinary responses, redirects re-checked hop by hop with Authorization
 * dropped across hosts, the stricter sameOrigin redirect mode, the redirect limit, and timeouts
 * reported as Failure.
 */
#include "Await.h"
#include "FakeHttpServer.h"
#include "TestRegistry.h"

#include "accounts/NetworkGate.h"

#include <QtTest>

using TestAwait::await;

class NetworkGateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allowsListedHostsOverHttpsOnly_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ruleAnswer");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("listed host, path") << "https://slack.com/api/search.messages" << false << true;
        // The port and query play no part; only scheme and host are compared against the list.
        QTest::newRow("listed host, other port") << "https://api.atlassian.com:8443/x?y=1" << false << true;
        QTest::newRow("maker's host") << "https://tallyday.app/appcast.xml" << false << true;
        // Even a listed host is refused over plain http unless the rule admits it.
        QTest::newRow("http to listed host") << "http://slack.com/api" << false << false;
        QTest::newRow("http to listed host, rule admits") << "http://slack.com/api" << true << true;
        // Membership is an exact host match, so neither a sub-domain nor a name that merely starts
        // with a listed host gets in.
        QTest::newRow("sub-domain is no member") << "https://evil.slack.com/" << false << false;
        QTest::newRow("suffix trick") << "https://slack.com.evil.example/" << false << false;
        QTest::newRow("other scheme") << "ftp://slack.com/" << false << false;
        QTest::newRow("unlisted host") << "https://example.com/" << false << false;
        // The rule can admit a host the list lacks, so it widens the list rather than replacing
        // it.
        QTest::newRow("unlisted host, rule admits") << "https://example.com/" << true << true;
        // Host names are case-insensitive and QUrl folds them when it parses; the set itself is
        // compared exactly, so nothing but the folded form can ever match.
        QTest::newRow("host written in capitals") << "https://SLACK.com/api" << false << true;
    }
    void allowsListedHostsOverHttpsOnly()
    {
        QFETCH(QString, url);
        QFETCH(bool, ruleAnswer);
        QFETCH(bool, allowed);
        QList<QUrl> asked;
        // The rule records every URL it is asked about, so the test can tell whether it was
        // consulted.
        NetworkGate gate([&](const QUrl& u) {
            asked.append(u);
            return ruleAnswer;
        });
        QCOMPARE(gate.allows(QUrl(url)), allowed);
        // The extra rule is asked exactly when the host list does not admit the URL.
        const bool listed = QUrl(url).scheme() == "https" && NetworkGate::hosts().contains(QUrl(url).host());
        QCOMPARE(asked.isEmpty(), listed);
    }

    void refusesWithoutSending_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("host");
        // With no URL or no host, Blocked reports "?" as the host; otherwise it reports the host,
        // which also appears in the message after the fixed opening text.
        QTest::newRow("no URL") << QUrl() << "?";
        QTest::newRow("no host") << QUrl("file:///etc/passwd") << "?";
        QTest::newRow("unlisted") << QUrl("https://example.com/x") << "example.com";
    }
    void refusesWithoutSending()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, host);
        RoutingTransport transport;
        FakeHttpServer server;
        // example.com is routed to the server, so a request that slipped past the gate would show
        // up in its log.
        transport.routes.insert("example.com", server.port());
        NetworkGate gate({}, &transport);
        try {
            await(gate.get(QNetworkRequest(url)));
            QFAIL("the request went through");
        } catch (const NetworkGate::Blocked& blocked) {
            QCOMPARE(blocked.host, host);
            QVERIFY(blocked.message().contains(host));
            QVERIFY(blocked.message().startsWith(QStringLiteral("허용되지 않은 곳으로는")));
        }
        QVERIFY(server.requests.isEmpty());
    }

    void returnsHttpErrorsAsAnswers()
    {
        RoutingTransport transport;
        FakeHttpServer server;
        server.handler = [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply { 500, "{\"error\":\"down\"}", {}, false };
        };
        transport.routes.insert("slack.com", server.port());
        NetworkGate gate({}, &transport);
        QNetworkRequest request(QUrl("https://slack.com/api/search.messages?query=x"));
        request.setRawHeader("Authorization", "Bearer t");
        // A 500 comes back as a response with its status and body instead of an exception, and the
        // method, body and Authorization header reach the server unchanged.
        const auto response = await(gate.post(request, "a=1"));
        QCOMPARE(response.status, 500);
        QCOMPARE(response.body, QByteArray("{\"error\":\"down\"}"));
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests[0].method, QByteArray("POST"));
        QCOMPARE(server.requests[0].body, QByteArray("a=1"));
        QCOMPARE(server.requests[0].headers.value("authorization"), QByteArray("Bearer t"));
    }

    // Each hop of a redirect passes the gate again, and credentials stay with their own server.
    void followsRedirectsThroughTheGate_data()
    {
        // Every row starts with a POST carrying Authorization to /start. secondMethod is the
        // method of the request the redirect leads to.
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("blockedHost"); // empty: the redirect is followed
        QTest::addColumn<bool>("keepsAuthorization");
        QTest::addColumn<QByteArray>("secondMethod");
        // A 302 to a relative location stays on the same host, keeps Authorization, and turns the
        // POST into a GET.
        QTest::newRow("same host, relative") << QByteArray("/next") << 302 << "" << true << QByteArray("GET");
        // A 307 keeps the method and body but drops Authorization, because the next hop is a
        // different host.
        QTest::newRow("other listed host")
            << QByteArray("https://slack.com/next") << 307 << "" << false << QByteArray("POST");
        // A 303 turns the POST into a bodiless GET whatever the target.
        QTest::newRow("see other turns into GET")
            << QByteArray("https://slack.com/next") << 303 << "" << false << QByteArray("GET");
        QTest::newRow("unlisted host") << QByteArray("https://evil.example/steal") << 302 << "evil.example" << false
                                       << QByteArray();
        // Moving to plain http is refused even on the same listed host.
        QTest::newRow("down to plain http")
            << QByteArray("http://api.atlassian.com/next") << 301 << "api.atlassian.com" << false << QByteArray();
    }
    void followsRedirectsThroughTheGate()
    {
        QFETCH(QByteArray, location);
        QFETCH(int, status);
        QFETCH(QString, blockedHost);
        QFETCH(bool, keepsAuthorization);
        QFETCH(QByteArray, secondMethod);

        FakeHttpServer atlassian, slack, evil;
        atlassian.handler = [&](const FakeHttpServer::Request& request) {
            if (request.target == "/start")
                return FakeHttpServer::Reply { status, {}, { { "Location", location } }, false };
            return FakeHttpServer::Reply { 200, "atlassian", {}, false };
        };
        slack.handler = [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply { 200, "slack", {}, false };
        };
        RoutingTransport transport;
        transport.routes.insert("api.atlassian.com", atlassian.port());
        transport.routes.insert("slack.com", slack.port());
        transport.routes.insert("evil.example", evil.port());
        NetworkGate gate({}, &transport);

        QNetworkRequest request(QUrl("https://api.atlassian.com/start"));
        request.setRawHeader("Authorization", "Bearer secret");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        try {
            const auto response = await(gate.post(request, "{}"));
            QVERIFY2(blockedHost.isEmpty(), "the redirect should have been refused");
            // The second request is the start server's second one if the redirect stayed there,
            // and otherwise slack's first. value(0) yields a default request if slack got none.
            const auto& second = atlassian.requests.size() == 2 ? atlassian.requests[1] : slack.requests.value(0);
            QCOMPARE(second.method, secondMethod);
            QCOMPARE(second.headers.contains("authorization"), keepsAuthorization);
            // The body goes with the method: present on a POST, absent after a switch to GET.
            QCOMPARE(second.body.isEmpty(), secondMethod == "GET");
            QCOMPARE(response.status, 200);
            QCOMPARE(response.url, QUrl("https://api.atlassian.com/start").resolved(QUrl::fromEncoded(location)));
        } catch (const NetworkGate::Blocked& blocked) {
            QCOMPARE(blocked.host, blockedHost);
        }
        // The unlisted host is never contacted, whether the row is refused or followed.
        QVERIFY(evil.requests.isEmpty());
    }

    // A POST that carries work text keeps to the scheme, host and port it was sent to: a listed
    // host may not pass it on to another listed host.
    void workTextRedirectsStayWithTheirServer_data()
    {
        // sameOrigin allows a redirect only to the same scheme, host and port as the original
        // request.
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("blockedHost"); // empty: the redirect is followed
        QTest::newRow("same host, relative") << QByteArray("/v2/next") << "";
        // An explicit :443 equals the default https port, so it counts as the same origin.
        QTest::newRow("same host, default port written out") << QByteArray("https://api.atlassian.com:443/next") << "";
        // Host capitals are folded before the comparison.
        QTest::newRow("same host in capitals") << QByteArray("https://API.ATLASSIAN.COM/next") << "";
        QTest::newRow("other listed host") << QByteArray("https://slack.com/next") << "slack.com";
        // Port 8443 differs from 443, so the redirect is refused and the host reported is
        // api.atlassian.com itself.
        QTest::newRow("other port") << QByteArray("https://api.atlassian.com:8443/next") << "api.atlassian.com";
        QTest::newRow("down to plain http") << QByteArray("http://api.atlassian.com/next") << "api.atlassian.com";
        QTest::newRow("unlisted host") << QByteArray("https://evil.example/steal") << "evil.example";
    }
    void workTextRedirectsStayWithTheirServer()
    {
        QFETCH(QByteArray, location);
        QFETCH(QString, blockedHost);

        FakeHttpServer atlassian, slack, evil;
        atlassian.handler = [&](const FakeHttpServer::Request& request) {
            if (request.target == "/start")
                return FakeHttpServer::Reply { 307, {}, { { "Location", location } }, false };
            return FakeHttpServer::Reply { 200, "atlassian", {}, false };
        };
        RoutingTransport transport;
        transport.routes.insert("api.atlassian.com", atlassian.port());
        transport.routes.insert("slack.com", slack.port());
        transport.routes.insert("evil.example", evil.port());
        NetworkGate gate({}, &transport);

        QNetworkRequest request(QUrl("https://api.atlassian.com/start"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QByteArray lines = "{\"lines\":[\"결제 화면 버그 수정\"]}";
        try {
            // Each row answers /start with 307, so a followed redirect re-sends the same POST.
            const auto response = await(gate.post(request, lines, NetworkGate::Redirects::sameOrigin));
            QVERIFY2(blockedHost.isEmpty(), "the redirect should have been refused");
            QCOMPARE(response.status, 200);
            QCOMPARE(response.body, QByteArray("atlassian"));
            QCOMPARE(atlassian.requests.size(), 2);
            QCOMPARE(atlassian.requests[1].method, QByteArray("POST"));
            // The followed hop gets the full work text again, because a 307 keeps the method and
            // body.
            QCOMPARE(atlassian.requests[1].body, lines);
        } catch (const NetworkGate::Blocked& blocked) {
            QCOMPARE(blocked.host, blockedHost);
            // A refusal happens before the second hop, so only /start reached the server.
            QCOMPARE(atlassian.requests.size(), 1);
        }
        QVERIFY(slack.requests.isEmpty());
        QVERIFY(evil.requests.isEmpty());
    }

    // Every reply redirects to /again. The gate gives up with TooManyRedirectsError after
    // maximumRedirects redirects, so the server sees maximumRedirects + 1 requests: the original
    // plus one per redirect followed.
    void stopsEndlessRedirects()
    {
        FakeHttpServer server;
        server.handler = [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply { 302, {}, { { "Location", "/again" } }, false };
        };
        RoutingTransport transport;
        transport.routes.insert("slack.com", server.port());
        NetworkGate gate({}, &transport);
        try {
            await(gate.get(QNetworkRequest(QUrl("https://slack.com/loop"))));
            QFAIL("an endless redirect ended");
        } catch (const NetworkGate::Failure& failure) {
            QCOMPARE(failure.code, QNetworkReply::TooManyRedirectsError);
        }
        QCOMPARE(server.requests.size(), NetworkGate::maximumRedirects + 1);
    }

    void reportsTransferFailures()
    {
        FakeHttpServer server;
        // The fourth Reply field is true here, and the test expects no answer from this server to
        // arrive.
        server.handler = [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply { 200, {}, {}, true }; };
        RoutingTransport transport;
        transport.routes.insert("slack.com", server.port());
        NetworkGate gate({}, &transport);
        QNetworkRequest request(QUrl("https://slack.com/slow"));
        // A 200 ms transfer timeout ends the wait, and the failure carries the gate's fixed
        // timeout message.
        request.setTransferTimeout(200);
        try {
            await(gate.get(request));
            QFAIL("a silent server answered");
        } catch (const NetworkGate::Failure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("응답을 기다리다 시간이 지났습니다."));
        }
    }
};

TALLYDAY_TEST(NetworkGateTest)
#include "NetworkGateTest.moc"

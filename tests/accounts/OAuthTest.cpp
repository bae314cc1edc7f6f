/*
 * Tests the OAuth helpers. These cover PKCE verifiers and challenges; isoDate's strict reading of
 * date-times with zones; OAuthConnection's JSON encoding; OAuthFailure's descriptions; form
 * encoding; postForm through NetworkGate; and the browser sign-in through signIn and WebSignIn.
 * The browser is replaced by an opener callback that reads the state from the opened URL and calls
 * deliver() on a later event-loop turn. WebSignIn keeps one waiting sign-in per callback scheme;
 * deliver() hands it the URL and then nobody waits on that scheme any longer.
 */
#include "Await.h"
#include "FakeHttpServer.h"
#include "TestRegistry.h"

#include "accounts/NetworkGate.h"
#include "accounts/OAuth.h"
#include "accounts/PKCE.h"
#include "accounts/WebSignIn.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

using TestAwait::await;

namespace {

// A missing query item yields an empty string.
QString item(const QUrl& url, const QString& name)
{
    return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

class OAuthTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pkceMatchesTheWorkedExample()
    {
        // The verifier and challenge worked through in RFC 7636, appendix B.
        QCOMPARE(PKCE::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
            QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    // Fifty calls must give fifty different verifiers. The challenge is 43 characters because a
    // 32-byte SHA-256 digest fills 43 characters of unpadded base64url, so no "=" ever appears.
    void pkceVerifiersAreFreshAndUrlSafe()
    {
        static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString verifier = PKCE::makeVerifier();
            QCOMPARE(verifier.size(), 64);
            QVERIFY(alphabet.match(verifier).hasMatch());
            const QString challenge = PKCE::challenge(verifier);
            QCOMPARE(challenge.size(), 43);
            QVERIFY(alphabet.match(challenge).hasMatch());
            seen.insert(verifier);
        }
        QCOMPARE(seen.size(), 50);
    }

    // Every valid row names the same instant, 03:04:05 UTC. A date-time must have a date, a "T", a
    // time and a zone, and any fraction of a second is dropped.
    void isoDateReadsInternetDateTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime noon(QDate(2026, 3, 2), QTime(3, 4, 5), QTimeZone::utc());
        QTest::newRow("UTC") << "2026-03-02T03:04:05Z" << noon;
        QTest::newRow("fraction dropped") << "2026-03-02T03:04:05.987654Z" << noon;
        // 12:04:05 at +09:00 is 03:04:05 UTC on the same day.
        QTest::newRow("offset") << "2026-03-02T12:04:05+09:00" << noon;
        // 22:04:05.5 at -05:00 is 03:04:05.5 UTC on the next day, and dropping the fraction gives
        // the shared instant.
        QTest::newRow("negative offset, fraction") << "2026-03-01T22:04:05.5-05:00" << noon;
        QTest::newRow("date only") << "2026-03-02" << QDateTime();
        QTest::newRow("no zone") << "2026-03-02T03:04:05" << QDateTime();
        QTest::newRow("space for T") << "2026-03-02 03:04:05Z" << QDateTime();
        QTest::newRow("no such day") << "2026-02-30T03:04:05Z" << QDateTime();
        QTest::newRow("trailing text") << "2026-03-02T03:04:05Zx" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        // An offset of exactly +18:00 is accepted: 21:04:05 minus 18 hours is 03:04:05 UTC.
        QTest::newRow("offset at the limit") << "2026-03-02T21:04:05+18:00" << noon;
        // Any offset beyond 18 hours is refused, as are offset minutes above 59 in the rows below.
        QTest::newRow("offset past the limit") << "2026-03-02T21:34:05+18:30" << QDateTime();
        QTest::newRow("offset of a day") << "2026-03-03T03:04:05+24:00" << QDateTime();
        QTest::newRow("offset minutes past 59") << "2026-03-02T03:04:05-00:60" << QDateTime();
    }
    void isoDateReadsInternetDateTimes()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const auto date = isoDate(text);
        QCOMPARE(date.has_value(), expected.isValid());
        if (date)
            QCOMPARE(date->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }

    void isoDateRoundsDownBeforeTheEpoch()
    {
        // Floor, not truncation towards zero, also for instants before 1970.
        const auto date = isoDate(QStringLiteral("1969-12-31T23:59:59.5Z"));
        QVERIFY(date);
        // Half a second before the epoch is -500 ms. Flooring to whole seconds gives -1000, where
        // truncation towards zero would give 0.
        QCOMPARE(date->toMSecsSinceEpoch(), qint64(-1000));
    }

    // A full connection round-trips through encode() and decode(). When the refresh token and
    // expiry are absent, their keys are left out of the JSON rather than written as null.
    void connectionRoundTrips()
    {
        OAuthConnection full { "at", QStringLiteral("rt"),
            QDateTime(QDate(2026, 3, 2), QTime(1, 2, 3), QTimeZone::utc()), "U1", "팀" };
        QCOMPARE(OAuthConnection::decode(full.encode()), full);
        OAuthConnection bare { "at", std::nullopt, std::nullopt, "", "Google 계정" };
        const QByteArray json = bare.encode();
        QVERIFY(!json.contains("refreshToken"));
        QVERIFY(!json.contains("expiresAt"));
        QCOMPARE(OAuthConnection::decode(json), bare);
        // The expiry counts seconds from 2001-01-01 UTC.
        QCOMPARE(QJsonDocument::fromJson(
                     OAuthConnection { "a", {}, QDateTime::fromSecsSinceEpoch(978307200 + 60), "", "n" }.encode())
                     .object()
                     .value("expiresAt")
                     .toDouble(),
            60.0);
    }

    // decode() returns nothing for any body that is not an object with accessToken, userID and
    // name. userID may be an empty string but must be present, and expiresAt, when present, must
    // be a number.
    void connectionRefusesIncompleteJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not JSON") << QByteArray("token");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("no access token") << QByteArray(R"({"userID":"","name":"n"})");
        QTest::newRow("no user id") << QByteArray(R"({"accessToken":"a","name":"n"})");
        QTest::newRow("no name") << QByteArray(R"({"accessToken":"a","userID":""})");
        QTest::newRow("expiry of wrong type")
            << QByteArray(R"({"accessToken":"a","userID":"","name":"n","expiresAt":"x"})");
    }
    void connectionRefusesIncompleteJson()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!OAuthConnection::decode(json));
    }

    // noCode, token and api put their detail in parentheses after fixed text; notConfigured and
    // state take no argument and give fixed texts.
    void failuresSayWhatWentWrong_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");
        QTest::newRow("noCode") << OAuthFailure::noCode("access_denied").description()
                                << "로그인이 끝나지 않았습니다(access_denied).";
        QTest::newRow("token") << OAuthFailure::token("?").description() << "토큰을 받지 못했습니다(?).";
        QTest::newRow("api") << OAuthFailure::api("HTTP 403").description() << "읽지 못했습니다(HTTP 403).";
        QTest::newRow("notConfigured") << OAuthFailure::notConfigured().description()
                                       << "아직 준비되지 않았습니다(클라이언트 ID 없음).";
        QTest::newRow("state") << OAuthFailure::state().description()
                               << "로그인 응답이 맞지 않습니다. 다시 시도하세요.";
    }
    void failuresSayWhatWentWrong()
    {
        QFETCH(QString, description);
        QFETCH(QString, expected);
        QCOMPARE(description, expected);
    }

    void formBodyEncodesEveryDelimiter()
    {
        // Every delimiter is percent-encoded, including space as %20 rather than "+", and the
        // pairs keep their order joined by "&".
        const QByteArray body = formBody({ { "code", "a+b c&d=e/f" }, { "grant_type", "authorization_code" } });
        QCOMPARE(body, QByteArray("code=a%2Bb%20c%26d%3De%2Ff&grant_type=authorization_code"));
        // An empty form gives an empty body, with no stray "&" or "=".
        QCOMPARE(formBody({}), QByteArray());
    }

    // postForm returns the answer's JSON object whatever the status, including a 400 carrying an
    // OAuth error; a body that is not an object gives an empty object.
    void postFormReturnsTheAnswerWhateverItsStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QJsonObject>("expected");
        QTest::newRow("ok") << 200 << QByteArray(R"({"access_token":"x"})") << QJsonObject { { "access_token", "x" } };
        QTest::newRow("error with JSON") << 400 << QByteArray(R"({"error":"invalid_grant"})")
                                         << QJsonObject { { "error", "invalid_grant" } };
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << QJsonObject();
        QTest::newRow("array") << 200 << QByteArray("[1]") << QJsonObject();
    }
    void postFormReturnsTheAnswerWhateverItsStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QJsonObject, expected);
        FakeHttpServer server;
        server.handler = [&](const FakeHttpServer::Request&) { return FakeHttpServer::Reply { status, answer, {} }; };
        RoutingTransport transport;
        transport.routes.insert("oauth2.googleapis.com", server.port());
        NetworkGate gate({}, &transport);
        const QJsonObject result
            = await(postForm(gate, QUrl("https://oauth2.googleapis.com/token"), { { "refresh_token", "1//x+y" } }));
        QCOMPARE(result, expected);
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests[0].method, QByteArray("POST"));
        QCOMPARE(server.requests[0].headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        // "1//x+y" goes out as "1%2F%2Fx%2By", with slashes and the plus encoded.
        QCOMPARE(server.requests[0].body, QByteArray("refresh_token=1%2F%2Fx%2By"));
    }

    // A request refused at the start reaches neither server. A request refused at the redirect
    // reaches only the listed server once, and the redirect target never.
    void postFormSendsNothingWhereTheGateRefuses_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QByteArray>("redirect"); // where the listed host sends the form on, if anywhere
        QTest::addColumn<QString>("blockedHost");
        QTest::newRow("foreign host") << QUrl("https://token.example.com/token") << QByteArray() << "token.example.com";
        QTest::newRow("plain http") << QUrl("http://oauth2.googleapis.com/token") << QByteArray()
                                    << "oauth2.googleapis.com";
        QTest::newRow("redirect to a foreign host")
            << QUrl("https://oauth2.googleapis.com/token") << QByteArray("https://evil.example.com/steal")
            << "evil.example.com";
        // Even a listed host of another service gets no tokens that were meant for this one.
        QTest::newRow("redirect to another listed host")
            << QUrl("https://oauth2.googleapis.com/token") << QByteArray("https://slack.com/api/x") << "slack.com";
    }
    void postFormSendsNothingWhereTheGateRefuses()
    {
        QFETCH(QUrl, url);
        QFETCH(QByteArray, redirect);
        QFETCH(QString, blockedHost);
        FakeHttpServer server, other;
        // Every request this server receives is answered with a 307 to the row's redirect, which
        // the first two rows never reach.
        server.handler = [&](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply { 307, {}, { { "Location", redirect } } };
        };
        RoutingTransport transport;
        transport.routes.insert("oauth2.googleapis.com", server.port());
        transport.routes.insert("evil.example.com", other.port());
        transport.routes.insert("token.example.com", other.port());
        transport.routes.insert("slack.com", other.port());
        NetworkGate gate({}, &transport);
        try {
            await(postForm(gate, url, { { "code", "secret-code" } }));
            QFAIL("the form was sent");
        } catch (const NetworkGate::Blocked& blocked) {
            QCOMPARE(blocked.host, blockedHost);
        }
        QVERIFY(other.requests.isEmpty());
        QCOMPARE(server.requests.size(), redirect.isEmpty() ? 0 : 1);
    }

    // The browser step, with a fake browser that answers through deliver() as the running copy does.
    void signInReadsTheCallback_data()
    {
        QTest::addColumn<QString>("answer"); // query of the callback; STATE stands for the sent state
        QTest::addColumn<QString>("code"); // empty when the sign-in fails
        QTest::addColumn<int>("failure"); // OAuthFailure::Kind, or -1
        QTest::addColumn<QString>("detail");
        // The order of state and code in the callback query makes no difference.
        QTest::newRow("state first") << "state=STATE&code=abc"
                                     << "abc" << -1 << "";
        QTest::newRow("code first") << "code=abc&state=STATE"
                                    << "abc" << -1 << "";
        // When code appears twice, the first one is taken.
        QTest::newRow("two codes: the first") << "code=one&state=STATE&code=two"
                                              << "one" << -1 << "";
        QTest::newRow("encoded code") << "code=a%2Fb%2Bc&state=STATE"
                                      << "a/b+c" << -1 << "";
        // An error with a matching state fails as noCode, carrying the error value as detail.
        QTest::newRow("error, matching state") << "state=STATE&error=access_denied"
                                               << "" << int(OAuthFailure::Kind::noCode) << "access_denied";
        // A callback with neither code nor error fails as noCode, with a fixed detail of its own.
        QTest::newRow("no code, no error") << "state=STATE"
                                           << "" << int(OAuthFailure::Kind::noCode) << "취소";
        // State is checked before everything else: a state that is different, missing or empty
        // fails as a state error, even when a code or an error is present.
        QTest::newRow("code, other state") << "state=OTHER&code=abc"
                                           << "" << int(OAuthFailure::Kind::state) << "";
        QTest::newRow("code, no state") << "code=abc"
                                        << "" << int(OAuthFailure::Kind::state) << "";
        QTest::newRow("empty state") << "state=&code=abc"
                                     << "" << int(OAuthFailure::Kind::state) << "";
        QTest::newRow("error, no state") << "error=access_denied"
                                         << "" << int(OAuthFailure::Kind::state) << "";
    }
    void signInReadsTheCallback()
    {
        QFETCH(QString, answer);
        QFETCH(QString, code);
        QFETCH(int, failure);
        QFETCH(QString, detail);
        QUrl opened;
        WebSignIn web;
        // The fake browser records the page it was asked to open and returns true, meaning a
        // browser opened it. It then answers on a later event-loop turn, as a real browser would.
        web.setOpener([&](const QUrl& url) {
            opened = url;
            const QString state = item(url, "state");
            QTimer::singleShot(0, &web, [&web, answer, state] {
                QString query = answer;
                query.replace("STATE", state);
                // deliver() returns true only because a sign-in is waiting on this scheme at that
                // moment.
                QVERIFY(web.deliver(QUrl("tallyday://slack?" + query)));
            });
            return true;
        });
        try {
            const SignInResult result = await(signIn(web, QUrl("https://slack.com/oauth/v2/authorize?stale=1#frag"),
                "client", "tallyday://slack", "tallyday", { { "user_scope", "search:read" } }));
            QCOMPARE(failure, -1);
            QCOMPARE(result.code, code);
            // The verifier handed back matches the challenge that went out in the opened URL.
            QCOMPARE(PKCE::challenge(result.verifier), item(opened, "code_challenge"));
        } catch (const OAuthFailure& error) {
            QCOMPARE(int(error.kind()), failure);
            QCOMPARE(error.detail(), detail);
        }
        // Whether the sign-in succeeded or failed, no wait is left behind on the scheme.
        QVERIFY(!web.isWaiting("tallyday"));

        // The old query and fragment are gone; the extras come first, then the six standard items.
        QList<QString> names;
        for (const auto& [name, value] : QUrlQuery(opened).queryItems())
            names.append(name);
        // The original "stale" item and the fragment are dropped, the extra user_scope item comes
        // first, and the standard items follow in a fixed order.
        QCOMPARE(names,
            QList<QString>({ "user_scope", "client_id", "redirect_uri", "response_type", "state", "code_challenge",
                "code_challenge_method" }));
        QVERIFY(!opened.hasFragment());
        QCOMPARE(opened.host(), QString("slack.com"));
        QCOMPARE(item(opened, "redirect_uri"), QString("tallyday://slack"));
        QCOMPARE(item(opened, "response_type"), QString("code"));
        QCOMPARE(item(opened, "code_challenge_method"), QString("S256"));
        // The state sent is 36 characters long, and the callback must echo it back.
        QCOMPARE(item(opened, "state").size(), 36);
    }

    void callbacksReachOnlyAWaitingSignIn()
    {
        WebSignIn web([](const QUrl&) { return true; });
        // With nobody waiting, a callback is refused.
        QVERIFY(!web.deliver(QUrl("tallyday://slack?code=x&state=y")));

        auto waiting = web.callback(QUrl("https://slack.com/oauth/v2/authorize"), "tallyday");
        QVERIFY(web.isWaiting("tallyday"));
        // Another scheme is no answer to this sign-in.
        QVERIFY(!web.deliver(QUrl("com.googleusercontent.apps.1:/oauth2redirect?code=x")));
        // A callback for another scheme leaves the waiting sign-in untouched.
        QVERIFY(web.isWaiting("tallyday"));
        // The scheme is compared without regard to case, so a form differing only in capitals is
        // accepted.
        QVERIFY(web.deliver(QUrl("TallyDay://slack?code=x")));
        // The waiting task resolves to the delivered URL itself.
        QCOMPARE(await(std::move(waiting)).host(), QString("slack"));
        // Taken once: a second callback finds nobody waiting.
        QVERIFY(!web.deliver(QUrl("tallyday://slack?code=y")));
    }

    // Cancelling and being replaced both end as AccountCancelled with the cancelled text. Running
    // out of time and failing to open a browser end as other AccountErrors carrying noCode-style
    // messages.
    void waitingEndsByCancelTimeOrBrowser_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("cancelled") << "cancel"
                                   << "취소됨";
        QTest::newRow("time runs out") << "time"
                                       << "로그인이 끝나지 않았습니다(시간 초과).";
        QTest::newRow("no browser") << "browser"
                                    << "로그인이 끝나지 않았습니다(브라우저를 열지 못함).";
        QTest::newRow("replaced by a new sign-in") << "replace"
                                                   << "취소됨";
    }
    void waitingEndsByCancelTimeOrBrowser()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        // The browser row logs a warning. Marking it as expected keeps it out of the output and
        // makes its absence a test failure.
        if (how == "browser")
            QTest::ignoreMessage(QtWarningMsg, "no browser opened the sign-in page");
        WebSignIn web([&](const QUrl&) { return how != "browser"; });
        // Only the time row gets a 50 ms timeout; the other rows use a minute, so the timer never
        // ends them within the test.
        web.timeout = std::chrono::milliseconds(how == "time" ? 50 : 60000);
        auto waiting = web.callback(QUrl("https://slack.com/oauth/v2/authorize"), "tallyday");
        std::optional<QCoro::Task<QUrl>> second;
        if (how == "cancel")
            QTimer::singleShot(0, &web, [&] { web.cancel("tallyday"); });
        if (how == "replace")
            second.emplace(web.callback(QUrl("https://slack.com/oauth/v2/authorize"), "tallyday"));
        try {
            await(std::move(waiting));
            QFAIL("the wait ended with a URL");
        } catch (const AccountError& error) {
            QCOMPARE(error.description(), message);
            // Only the cancelled rows throw the AccountCancelled subtype.
            QCOMPARE(dynamic_cast<const AccountCancelled*>(&error) != nullptr, message == "취소됨");
        }
        if (second) {
            // The newer sign-in still waits and takes the callback.
            QVERIFY(web.isWaiting("tallyday"));
            QVERIFY(web.deliver(QUrl("tallyday://slack?code=z")));
            // The newer wait resolves with the callback's URL, and its code item reads "z".
            QCOMPARE(item(await(std::move(*second)), "code"), QString("z"));
        } else {
            // A wait ended by cancel, timeout or a missing browser leaves nothing waiting on the
            // scheme.
            QVERIFY(!web.isWaiting("tallyday"));
        }
    }
};

TALLYDAY_TEST(OAuthTest)
#include "OAuthTest.moc"

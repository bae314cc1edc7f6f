/*
 * Tests the Google Drive account: the sign-in that opens the consent page and trades the returned
 * code for tokens, token renewal before reads, the activity query, and turning its answer into
 * tasks. Each test builds a DriveFixture, which holds fake token and API servers, a secret store
 * and a fixed clock, and sets handlers on the fake servers to script their answers. After the
 * awaited call, the test inspects the requests those servers recorded and the connection the drive
 * stored. Time-zone-sensitive tests run under a ZoneGuard, so local days and offsets come out the
 * same on any machine.
 */
#include "AccountFixture.h"
#include "TestRegistry.h"
#include "ZoneGuard.h"

#include "accounts/GoogleDrive.h"
#include "accounts/PKCE.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using TestAwait::await;

namespace {

// Ends in the Google client suffix, so the drive counts as available; its dot-separated parts
// reversed give the redirect scheme that connect must send.
const QString kClientID = QStringLiteral("123-abc.apps.googleusercontent.com");

// The base class is built before the drive member, so environment() already has the fake servers
// and clock when the drive is constructed from it.
struct DriveFixture : AccountFixture {
    GoogleDrive drive { environment(kClientID) };
    DriveFixture()
        : AccountFixture(QStringLiteral("oauth2.googleapis.com"), QStringLiteral("driveactivity.googleapis.com"))
    { }

    // Writes an encoded connection straight into the token store under the "google" key, so a read
    // starts out already signed in without going through connect; a nullopt expiry or refresh
    // token leaves that field empty.
    void storeConnection(std::optional<QDateTime> expiresAt, std::optional<QString> refresh = QStringLiteral("r1"))
    {
        tokens.save(OAuthConnection { "old-token", refresh, expiresAt, "", "Google 계정" }.encode(), "google");
    }
};

// Builds one activity object by plain string concatenation: action becomes the key inside
// primaryActionDetail, mine sets isCurrentUser, and targets is spliced in raw, so every argument
// must already be valid JSON text.
QByteArray activity(const QString& action, const QString& time = "2026-03-02T01:02:03.456Z", bool mine = true,
    const QByteArray& targets = R"([{"driveItem":{"name":"items/1AbC","title":"주간 계획"}}])")
{
    return QByteArray(R"({"actors":[{"user":{"knownUser":{"isCurrentUser":)") + (mine ? "true" : "false")
        + R"(}}}],"primaryActionDetail":{")" + action.toUtf8() + R"(":{}},"timestamp":")" + time.toUtf8()
        + R"(","targets":)" + targets + "}";
}

} // namespace

class GoogleDriveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void redirectReversesTheClientID()
    {
        QCOMPARE(GoogleDrive::redirectURI("a.b.c"), QString("c.b.a:/oauth2redirect"));
        // Empty parts are dropped when reversing: "a..b." splits into a, empty, b, empty, which
        // leaves "b.a".
        QCOMPARE(GoogleDrive::redirectURI("a..b."), QString("b.a:/oauth2redirect"));
        QCOMPARE(GoogleDrive::reversedClientID(kClientID), QString("com.googleusercontent.apps.123-abc"));
    }

    void connectSignsInAndStores_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // Each row sets the expected seconds to expiry and whether a refresh token is kept; both
        // are only checked when the row connects.
        QTest::addColumn<QString>("failure"); // empty: connects
        QTest::addColumn<qint64>("lifetime");
        QTest::addColumn<bool>("refresh");
        QTest::newRow("full answer") << QByteArray(R"({"access_token":"a1","refresh_token":"r1","expires_in":1800})")
                                     << "" << qint64(1800) << true;
        // With no expires_in the connection is given 3600 seconds, and no refresh token is stored.
        QTest::newRow("no lifetime: an hour") << QByteArray(R"({"access_token":"a1"})") << "" << qint64(3600) << false;
        QTest::newRow("error description") << QByteArray(R"({"error":"invalid_grant","error_description":"Bad code"})")
                                           << "토큰을 받지 못했습니다(Bad code)." << qint64(0) << false;
        QTest::newRow("error only") << QByteArray(R"({"error":"invalid_grant"})")
                                    << "토큰을 받지 못했습니다(invalid_grant)." << qint64(0) << false;
        // A body that is not JSON yields "?" as the reason in the failure text.
        QTest::newRow("not JSON") << QByteArray("<html>") << "토큰을 받지 못했습니다(?)." << qint64(0) << false;
    }
    void connectSignsInAndStores()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, failure);
        QFETCH(qint64, lifetime);
        QFETCH(bool, refresh);
        DriveFixture f;
        // Every row, the successful ones included, answers with status 400, so whether connect
        // succeeds is decided by the body alone.
        f.tokenServer.handler = [&](const FakeHttpServer::Request&) { return AccountFixture::json(answer, 400); };
        QSignalSpy changed(&f.drive, &WebAccount::connectionChanged);
        // Either connect returns the account name and the row must expect success, or it throws
        // and the message must equal the row's failure text.
        try {
            QCOMPARE(await(f.drive.connect()), QString("Google 계정"));
            QVERIFY(failure.isEmpty());
        } catch (const OAuthFailure& error) {
            QCOMPARE(error.description(), failure);
        }
        // Success or failure, the sign-in must no longer count as in progress once the call has
        // ended.
        QVERIFY(!f.drive.isConnecting());

        // The browser got the authorization page with the scope first.
        QCOMPARE(f.opened.host(), QString("accounts.google.com"));
        // Scope must be the first query item of the consent URL; the check below matches on the
        // raw, percent-encoded query.
        QCOMPARE(f.opened.path(), QString("/o/oauth2/v2/auth"));
        QVERIFY(
            f.opened.query().startsWith("scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.activity.readonly&"));
        // The code went to the token endpoint with the verifier whose challenge was sent.
        QCOMPARE(f.tokenServer.requests.size(), 1);
        QCOMPARE(f.tokenServer.requests[0].target, QByteArray("/token"));
        const auto fields = AccountFixture::form(f.tokenServer.requests[0].body);
        QCOMPARE(fields.value("code"), QString("the-code"));
        QCOMPARE(fields.value("client_id"), kClientID);
        QCOMPARE(fields.value("redirect_uri"), QString("com.googleusercontent.apps.123-abc:/oauth2redirect"));
        QCOMPARE(fields.value("grant_type"), QString("authorization_code"));
        // Ties the two requests together: hashing the verifier sent to the token endpoint must
        // give the challenge that went out in the consent URL.
        QCOMPARE(PKCE::challenge(fields.value("code_verifier")), QUrlQuery(f.opened).queryItemValue("code_challenge"));
        // No client secret is ever sent; the verifier alone proves the code's origin.
        QVERIFY(!fields.contains("client_secret"));

        const auto stored = f.drive.connection();
        QCOMPARE(stored.has_value(), failure.isEmpty());
        // The change signal fires once on success and not at all on failure, matching whether a
        // connection was stored.
        QCOMPARE(changed.size(), failure.isEmpty() ? 1 : 0);
        if (!stored)
            return;
        QCOMPARE(stored->accessToken, QString("a1"));
        QCOMPARE(stored->refreshToken.has_value(), refresh);
        // Expiry is measured from the fixture's clock: a lifetime of 1800 stores now plus 30
        // minutes.
        QCOMPARE(*stored->expiresAt, f.now.addSecs(lifetime));
        QCOMPARE(stored->userID, QString());
        QCOMPARE(f.drive.accountName(), QString("Google 계정"));
    }

    void connectNeedsAGoogleClientID_data()
    {
        QTest::addColumn<QString>("clientID");
        QTest::newRow("empty") << "";
        QTest::newRow("other service's id") << "1234.5678";
        QTest::newRow("suffix not at the end") << "1.apps.googleusercontent.com.example";
    }
    // A rejected client ID must fail before anything is done: no browser page, no token request
    // and no secret written.
    void connectNeedsAGoogleClientID()
    {
        QFETCH(QString, clientID);
        // Built from the base fixture because DriveFixture always uses the valid client ID.
        AccountFixture f("oauth2.googleapis.com", "driveactivity.googleapis.com");
        GoogleDrive drive(f.environment(clientID));
        QVERIFY(!drive.isAvailable());
        try {
            await(drive.connect());
            QFAIL("connected without a client id");
        } catch (const OAuthFailure& error) {
            // The failure must be of kind notConfigured, so callers can tell it apart from a
            // failed exchange.
            QCOMPARE(error.kind(), OAuthFailure::Kind::notConfigured);
            QCOMPARE(error.description(), QString("아직 준비되지 않았습니다(클라이언트 ID 없음)."));
        }
        QVERIFY(f.opened.isEmpty());
        QVERIFY(f.tokenServer.requests.isEmpty());
        QVERIFY(f.secrets.items.isEmpty());
    }

    void aRefusedSecretStoreIsAFailedConnection()
    {
        DriveFixture f;
        // The token exchange succeeds, but saving the tokens fails.
        f.secrets.failWrites = true;
        f.tokenServer.handler = [](const FakeHttpServer::Request&) {
            return AccountFixture::json(R"({"access_token":"a1","refresh_token":"r1"})");
        };
        QSignalSpy changed(&f.drive, &WebAccount::connectionChanged);
        // The log names the account, never the token.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^(?!.*a1).*google"));
        // The store failure reaches the caller as TokenStore::Failure, not as an OAuth failure,
        // and the drive is left unconnected with no signal.
        QVERIFY_THROWS_EXCEPTION(TokenStore::Failure, await(f.drive.connect()));
        QVERIFY(!f.drive.isConnected());
        QCOMPARE(changed.size(), 0);
        QVERIFY(!f.drive.isConnecting());
    }

    void tokenIsRenewedOnlyWhenAboutToExpire_data()
    {
        // Renewal happens when under 60 seconds are left: 59 renews and 61 does not. An expired
        // token with no refresh token is not renewed, and the old token is still sent.
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("hasRefresh");
        QTest::addColumn<bool>("renews");
        QTest::newRow("59 s left") << 59 << true << true;
        QTest::newRow("61 s left") << 61 << true << false;
        QTest::newRow("expired, no refresh token") << -600 << false << false;
    }
    void tokenIsRenewedOnlyWhenAboutToExpire()
    {
        QFETCH(int, secondsLeft);
        QFETCH(bool, hasRefresh);
        QFETCH(bool, renews);
        DriveFixture f;
        f.storeConnection(f.now.addSecs(secondsLeft), hasRefresh ? std::optional<QString>("r1") : std::nullopt);
        f.tokenServer.handler
            = [](const FakeHttpServer::Request&) { return AccountFixture::json(R"({"access_token":"new-token"})"); };
        f.apiServer.handler = [](const FakeHttpServer::Request&) {
            return AccountFixture::json("{\"activities\":[" + activity("edit") + "]}");
        };
        // The renewal, when needed, must finish before the activity request, since that request
        // carries the renewed token.
        const QList<ActivityEvent> events = await(f.drive.todayTasks(f.now));
        QCOMPARE(events.size(), 1);
        QCOMPARE(f.tokenServer.requests.size(), renews ? 1 : 0);
        QCOMPARE(f.apiServer.requests.size(), 1);
        QCOMPARE(f.apiServer.requests[0].headers.value("authorization"),
            renews ? QByteArray("Bearer new-token") : QByteArray("Bearer old-token"));
        const auto stored = f.drive.connection();
        QCOMPARE(stored->accessToken, renews ? QString("new-token") : QString("old-token"));
        if (renews) {
            const auto fields = AccountFixture::form(f.tokenServer.requests[0].body);
            QCOMPARE(fields.value("grant_type"), QString("refresh_token"));
            QCOMPARE(fields.value("refresh_token"), QString("r1"));
            // Renewed: an hour from now, and the refresh token kept.
            QCOMPARE(*stored->expiresAt, f.now.addSecs(3600));
            QCOMPARE(stored->refreshToken, std::optional<QString>("r1"));
        }
    }

    void overlappingReadsShareOneRenewal()
    {
        DriveFixture f;
        // Ten seconds left is under the renewal threshold, so both reads need a new token.
        f.storeConnection(f.now.addSecs(10));
        int renewals = 0;
        f.tokenServer.handler = [&](const FakeHttpServer::Request&) {
            ++renewals;
            // Each renewal would hand out a numbered token, so a second renewal would show up as
            // new-2 in the headers.
            return AccountFixture::json("{\"access_token\":\"new-" + QByteArray::number(renewals) + "\"}");
        };
        f.apiServer.handler
            = [](const FakeHttpServer::Request&) { return AccountFixture::json(R"({"activities":[]})"); };
        // Both reads are started before either is awaited, so the second asks for a token while
        // the first renewal is still pending.
        auto first = f.drive.todayTasks(f.now);
        auto second = f.drive.todayTasks(f.now);
        await(std::move(first));
        await(std::move(second));
        // One token request served both reads, and both API calls carried the one renewed token.
        QCOMPARE(renewals, 1);
        QCOMPARE(f.apiServer.requests.size(), 2);
        for (const auto& request : f.apiServer.requests)
            QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer new-1"));
    }

    void overlappingReadsShareAFailedRenewal()
    {
        DriveFixture f;
        f.storeConnection(f.now.addSecs(10));
        f.tokenServer.handler
            = [](const FakeHttpServer::Request&) { return AccountFixture::json(R"({"error":"invalid_grant"})", 400); };
        auto first = f.drive.todayTasks(f.now);
        auto second = f.drive.todayTasks(f.now);
        // Both reads must fail with the renewal's own error, not with some later or different
        // failure.
        for (auto* task : { &first, &second }) {
            try {
                await(std::move(*task));
                QFAIL("read with a token that was not renewed");
            } catch (const OAuthFailure& error) {
                QCOMPARE(error.description(), QString("토큰을 받지 못했습니다(invalid_grant)."));
            }
        }
        // One token request only, and no read goes out with the unrenewed token.
        QCOMPARE(f.tokenServer.requests.size(), 1);
        QVERIFY(f.apiServer.requests.isEmpty());
        // The stored connection is as it was.
        QCOMPARE(f.drive.connection()->accessToken, QString("old-token"));
    }

    // A renewed token that the secret store refuses is not used as if it were kept.
    void renewalTheSecretStoreRefusesFailsTheRead()
    {
        // The token endpoint answers normally; only saving the renewed token fails.
        DriveFixture f;
        f.storeConnection(f.now.addSecs(10));
        f.secrets.failWrites = true;
        f.tokenServer.handler
            = [](const FakeHttpServer::Request&) { return AccountFixture::json(R"({"access_token":"new-token"})"); };
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("google"));
        // The read stops before any API call, and the stored access token remains the old one.
        QVERIFY_THROWS_EXCEPTION(TokenStore::Failure, await(f.drive.todayTasks(f.now)));
        QVERIFY(f.apiServer.requests.isEmpty());
        QCOMPARE(f.drive.connection()->accessToken, QString("old-token"));
    }

    void secondSignInEndsTheFirstAndStaysConnecting()
    {
        DriveFixture f;
        // An opener that only reports success, so the sign-in stays waiting for its redirect.
        f.web.setOpener([](const QUrl&) { return true; });
        f.tokenServer.handler
            = [](const FakeHttpServer::Request&) { return AccountFixture::json(R"({"access_token":"a1"})"); };
        // The second connect is started while the first is still waiting.
        auto first = f.drive.connect();
        auto second = f.drive.connect();
        // Starting the second sign-in cancels the first one, yet the drive still counts as
        // connecting for the second.
        QVERIFY_THROWS_EXCEPTION(AccountCancelled, await(std::move(first)));
        QVERIFY(f.drive.isConnecting());
        // Only an explicit cancel ends the remaining sign-in, after which nothing is connecting or
        // connected.
        f.drive.cancel();
        QVERIFY_THROWS_EXCEPTION(AccountCancelled, await(std::move(second)));
        QVERIFY(!f.drive.isConnecting());
        QVERIFY(!f.drive.isConnected());
    }

    void queryAsksForTodaysOwnActions()
    {
        DriveFixture f;
        // Stored with no expiry time and without a token server handler, so the read goes straight
        // to the API.
        f.storeConnection(std::nullopt);
        f.apiServer.handler = [](const FakeHttpServer::Request&) { return AccountFixture::json("{}"); };
        QVERIFY(await(f.drive.todayTasks(f.now)).isEmpty());
        QCOMPARE(f.apiServer.requests.size(), 1);
        const auto& request = f.apiServer.requests[0];
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/v2/activity:query"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("filter").toString(),
            QString(R"(time >= "2026-03-02T00:00:00+09:00" AND detail.action_detail_case:(CREATE EDIT COMMENT))"));
        // At most 100 activities are asked for.
        QCOMPARE(body.value("pageSize").toInt(), 100);
    }

    void dayStartsAtLocalMidnightWithItsOffset_data()
    {
        QTest::addColumn<QByteArray>("zone");
        // Each row gives a UTC instant and the local zone; the start is midnight of the local date
        // that instant falls on, with the offset in force at that midnight.
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("start");
        // 16:00 UTC is 01:00 the next day in Seoul at +09:00, so the start is midnight of that
        // next day.
        QTest::newRow("Seoul") << QByteArray("Asia/Seoul")
                               << QDateTime(QDate(2026, 3, 1), QTime(16, 0), QTimeZone::utc())
                               << "2026-03-02T00:00:00+09:00";
        // On the day New York moves its clocks forward, 12:00 UTC is 08:00 at -04:00, but midnight
        // was still at -05:00, and the start keeps that earlier offset.
        QTest::newRow("New York, winter")
            << QByteArray("America/New_York") << QDateTime(QDate(2026, 3, 8), QTime(12, 0), QTimeZone::utc())
            << "2026-03-08T00:00:00-05:00";
        // 03:00 UTC is 23:00 of the previous day at -04:00, so the start is the previous day's
        // midnight.
        QTest::newRow("New York, summer")
            << QByteArray("America/New_York") << QDateTime(QDate(2026, 7, 1), QTime(3, 0), QTimeZone::utc())
            << "2026-06-30T00:00:00-04:00";
        QTest::newRow("UTC") << QByteArray("UTC") << QDateTime(QDate(2026, 3, 2), QTime(23, 59), QTimeZone::utc())
                             << "2026-03-02T00:00:00+00:00";
    }
    void dayStartsAtLocalMidnightWithItsOffset()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, now);
        QFETCH(QString, start);
        QString got;
        {
            // The result is taken inside the guard's scope, and the guard ends before the
            // comparison.
            ZoneGuard guard(zone.constData());
            got = GoogleDrive::startOfDay(now);
        }
        QCOMPARE(got, start);
    }

    void failedQueryIsAnError()
    {
        DriveFixture f;
        // Expired with no refresh token, so no renewal is tried and the read goes out with the old
        // token.
        f.storeConnection(f.now.addSecs(-600), std::nullopt);
        f.apiServer.handler = [](const FakeHttpServer::Request&) { return AccountFixture::json("{}", 401); };
        try {
            await(f.drive.todayTasks(f.now));
            QFAIL("a 401 gave events");
        } catch (const OAuthFailure& error) {
            // A non-success status becomes an OAuthFailure naming the HTTP code, not an empty
            // list.
            QCOMPARE(error.description(), QString("읽지 못했습니다(HTTP 401)."));
        }
    }

    void noConnectionReadsNothing()
    {
        DriveFixture f;
        // With no stored connection the read gives an empty list and sends no request to either
        // server.
        QVERIFY(await(f.drive.todayTasks(f.now)).isEmpty());
        QVERIFY(f.apiServer.requests.isEmpty());
        QVERIFY(f.tokenServer.requests.isEmpty());
    }

    void activitiesBecomeTasks_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("titles");
        // The ID joins the item name, the local date and the action; the title is the item's title
        // plus a word for the action.
        QTest::newRow("edit") << "{\"activities\":[" + activity("edit") + "]}"
                              << QStringList { "gdrive:items/1AbC:2026-03-02:edit" }
                              << QStringList { "주간 계획 편집" };
        QTest::newRow("create and comment")
            << "{\"activities\":[" + activity("create") + "," + activity("comment") + "]}"
            << QStringList { "gdrive:items/1AbC:2026-03-02:create", "gdrive:items/1AbC:2026-03-02:comment" }
            << QStringList { "주간 계획 작성", "주간 계획 댓글" };
        // Activities by another user are dropped.
        QTest::newRow("another user") << "{\"activities\":[" + activity("edit", "2026-03-02T01:02:03Z", false) + "]}"
                                      << QStringList() << QStringList();
        // Actions other than create, edit and comment are dropped.
        QTest::newRow("other action") << "{\"activities\":[" + activity("move") + "]}" << QStringList()
                                      << QStringList();
        // A timestamp without a time of day cannot be read, so the activity is dropped.
        QTest::newRow("unreadable time") << "{\"activities\":[" + activity("edit", "2026-03-02") + "]}" << QStringList()
                                         << QStringList();
        // Each target becomes its own task; the middle target has no title and is skipped while
        // the others are kept.
        QTest::newRow("three targets, one incomplete") << "{\"activities\":["
                + activity("edit", "2026-03-02T01:02:03Z", true,
                    R"([{"driveItem":{"name":"items/1","title":"가"}},{"driveItem":{"name":"items/2"}},)"
                    R"({"driveItem":{"name":"items/3","title":"다"}}])")
                + "]}" << QStringList { "gdrive:items/1:2026-03-02:edit", "gdrive:items/3:2026-03-02:edit" }
                                                       << QStringList { "가 편집", "다 편집" };
        // With a time range instead of a timestamp, its end time is used.
        QTest::newRow("time range end") << QByteArray(
            R"({"activities":[{"actors":[{"user":{"knownUser":{"isCurrentUser":true}}}],)"
            R"("primaryActionDetail":{"edit":{}},"timeRange":{"startTime":"2026-03-01T14:00:00Z",)"
            R"("endTime":"2026-03-01T15:30:00Z"},"targets":[{"driveItem":{"name":"items/9","title":"표"}}]}]})")
                                        // 15:30 UTC is past midnight in Seoul: the day key is the local day of the end.
                                        << QStringList { "gdrive:items/9:2026-03-02:edit" }
                                        << QStringList { "표 편집" };
        // Empty, non-object, or object-without-activities bodies give no tasks rather than an
        // error.
        QTest::newRow("empty body") << QByteArray() << QStringList() << QStringList();
        QTest::newRow("array") << QByteArray("[]") << QStringList() << QStringList();
        QTest::newRow("no activities") << QByteArray("{}") << QStringList() << QStringList();
    }
    void activitiesBecomeTasks()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, titles);
        // Day keys in the IDs are Seoul dates, so the zone is fixed for every row.
        ZoneGuard zone("Asia/Seoul");
        const QList<ActivityEvent> events = GoogleDrive::tasks(body);
        QStringList gotIds, gotTitles;
        for (const ActivityEvent& event : events) {
            // A missing ID or title shows as "-" and cannot match any expected value.
            gotIds.append(event.externalID.value_or("-"));
            gotTitles.append(event.title.value_or("-"));
            QCOMPARE(event.kind, ActivityEvent::Kind::task);
            // Each task is a single instant, with milliseconds cut: a timestamp ending .456 gives
            // 0.
            QCOMPARE(event.start, event.end);
            QCOMPARE(event.start.time().msec(), 0);
            QCOMPARE(event.projectHint, std::optional<QString>("Google Drive"));
            // Drive tasks carry the project hint and never an app bundle ID or app name.
            QVERIFY(!event.appBundleID && !event.appName);
        }
        QCOMPARE(gotIds, ids);
        QCOMPARE(gotTitles, titles);
    }
};

TALLYDAY_TEST(GoogleDriveTest)
#include "GoogleDriveTest.moc"

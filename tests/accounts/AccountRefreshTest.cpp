/*
 * Tests AccountTaskSource, the capture's account refresh, over GoogleDrive, Slack and
 * AtlassianAccount readers set up in AccountFixture's surroundings. Each test builds the accounts
 * from the fixture's environment, seeds their connections in a secret store, gives the fake
 * servers their handlers, then calls fetch() and reads the fetched and finished signals through
 * QSignalSpy. The first test checks that a build without client ids refuses to connect. The second
 * checks that one failing reader leaves the others' events in place and that its error names the
 * account without a token. The third holds the secret store shut to prove that none of it runs on
 * the window's thread.
 */
#include "AccountFixture.h"
#include "SlowSecrets.h"
#include "TestRegistry.h"

#include "accounts/AtlassianAccount.h"
#include "accounts/GoogleDrive.h"
#include "accounts/Slack.h"
#include "accounts/WebAccounts.h"
#include "capture/AccountTaskSource.h"

#include <QtTest>

#include <chrono>
#include <thread>

// The capture's account refresh over the real Google and Slack readers: one that fails leaves the
// others delivering, and the failure names the account without any token.
class AccountRefreshTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Without client ids in the build settings both accounts say so before any sign-in starts.
    void defaultBuildCannotConnect()
    {
        // The refusal expected below holds only when both ids are empty, so a build that carries
        // either id skips the test.
        if (!GoogleDrive::buildClientID().isEmpty() || !Slack::buildClientID().isEmpty())
            QSKIP("this build carries client ids");
        // Both entries are cast to WebAccount* so that the initializer list has a single element
        // type.
        for (WebAccount* account :
            { static_cast<WebAccount*>(&WebAccounts::google()), static_cast<WebAccount*>(&WebAccounts::slack()) }) {
            QVERIFY(!account->isAvailable());
            try {
                // connect() has to throw OAuthFailure here; if it returns normally, the next line
                // fails the test.
                TestAwait::await(account->connect());
                QFAIL("connected without a client id");
            } catch (const OAuthFailure& failure) {
                QCOMPARE(failure.description(), QString("아직 준비되지 않았습니다(클라이언트 ID 없음)."));
            }
            // After the refusal, no sign-in may be left waiting on the account's callback scheme.
            QVERIFY(!WebAccounts::signIn().isWaiting(account->callbackScheme()));
        }
    }

    void aFailingAccountLeavesTheOthersDelivering()
    {
        // The token and Drive activity hosts go to the fixture's two fake servers; the Slack host
        // gets a third server on the next lines.
        AccountFixture f("oauth2.googleapis.com", "driveactivity.googleapis.com");
        FakeHttpServer slackServer;
        f.transport.routes.insert("slack.com", slackServer.port());
        GoogleDrive drive(f.environment("1-x.apps.googleusercontent.com"));
        Slack slack(f.environment("123.456"));
        // The access tokens contain the word "token", so the check at the end would see either of
        // them if it leaked into the error text.
        f.tokens.save(OAuthConnection { "google-secret-token", {}, {}, "", "Google 계정" }.encode(), "google");
        f.tokens.save(OAuthConnection { "slack-secret-token", {}, {}, "U1", "팀" }.encode(), "slack");
        // Every Drive API request gets HTTP 500, which is the Google reader's failure under test.
        f.apiServer.handler = [](const FakeHttpServer::Request&) { return AccountFixture::json("{}", 500); };
        slackServer.handler = [](const FakeHttpServer::Request&) {
            // Two search matches, a named channel C1 and a direct-message channel D1; both become
            // events, as the count of 2 below requires.
            return AccountFixture::json(R"({"ok":true,"messages":{"matches":[)"
                                        R"({"channel":{"id":"C1","name":"general"},"ts":"1772413200.1"},)"
                                        R"({"channel":{"id":"D1","is_im":true},"ts":"1772413260.2"}]}})");
        };

        // Each reader is listed under a label, and the label is the name the error gives for a
        // failing account.
        AccountTaskSource source(
            {
                { "Google Drive", [&](QDateTime now) { return drive.todayTasks(now); } },
                { "Slack", [&](QDateTime now) { return slack.todayTasks(now); } },
            },
            [&] { return f.now; });
        QSignalSpy fetched(&source, &AccountTaskSource::fetched);
        QSignalSpy finished(&source, &AccountTaskSource::finished);
        // The refresh has to log a warning that matches this pattern; QtTest then keeps the
        // warning from failing the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("account refresh failed"));
        source.fetch();
        QTRY_COMPARE(finished.size(), 1);

        // fetched fires once and carries only Slack's events, because Google's reader failed.
        QCOMPARE(fetched.size(), 1);
        const auto events = fetched[0][0].value<QList<ActivityEvent>>();
        QCOMPARE(events.size(), 2);
        // The external ID joins "slack", the channel id and the message's ts.
        QCOMPARE(events[0].externalID, std::optional<QString>("slack:C1:1772413200.1"));
        const auto error = finished[0][0].value<std::optional<QString>>();
        // The error text lists the failing account by its label, followed by the reason, HTTP 500.
        QCOMPARE(error, std::optional<QString>("읽지 못한 계정 · Google Drive: 읽지 못했습니다(HTTP 500)."));
        QVERIFY(!error->contains("token"));
    }

    // Each account reads its connection from the secret store, a renewed token is written back:
    // all of it on the store's worker, so a store that has not answered yet holds up nothing of the
    // window's thread, and the tasks arrive once it answers. (The stall over a slow store is
    // tallyday_bench_stall's "account refresh" figure.)
    void aSlowSecretStoreLeavesTheEventLoopTurning()
    {
        AccountFixture f("oauth2.googleapis.com", "driveactivity.googleapis.com");
        FakeHttpServer slackServer;
        f.transport.routes.insert("slack.com", slackServer.port());
        // GatedSecrets holds back every answer until open(), and it counts the calls made on the
        // window's thread and the calls that got through while it was shut.
        GatedSecrets secrets;
        TokenStore tokens(secrets);
        auto environment = [&](const QString& clientID) {
            auto made = f.environment(clientID);
            made.tokens = &tokens;
            return made;
        };
        GoogleDrive drive(environment("1-x.apps.googleusercontent.com"));
        Slack slack(environment("123.456"));
        // Only the tokens are set for Atlassian. With no connection stored for it, it adds no
        // events and no error, as the checks below require.
        AtlassianAccount::Environment atlassianEnvironment;
        atlassianEnvironment.tokens = &tokens;
        AtlassianAccount atlassian(atlassianEnvironment);
        // Google's token expires within the minute: it is renewed and written back first.
        secrets.memory.store(TokenStore::service(), "google",
            OAuthConnection { "google-old", "google-refresh", f.now.addSecs(30), "", "Google 계정" }.encode(), nullptr);
        secrets.memory.store(TokenStore::service(), "slack",
            OAuthConnection { "slack-secret-token", {}, {}, "U1", "팀" }.encode(), nullptr);
        // The token server's answer is the renewed token that must be written back to the store.
        f.tokenServer.handler = [](const FakeHttpServer::Request&) {
            return AccountFixture::json(R"({"access_token":"google-new","expires_in":3600})");
        };
        f.apiServer.handler = [](const FakeHttpServer::Request&) { return AccountFixture::json("{}"); };
        slackServer.handler = [](const FakeHttpServer::Request&) {
            return AccountFixture::json(R"({"ok":true,"messages":{"matches":[)"
                                        R"({"channel":{"id":"C1","name":"general"},"ts":"1772413200.1"}]}})");
        };

        AccountTaskSource source(
            {
                { "Jira·Confluence", [&](QDateTime now) { return atlassian.todayTasks(now); } },
                { "Google Drive", [&](QDateTime now) { return drive.todayTasks(now); } },
                { "Slack", [&](QDateTime now) { return slack.todayTasks(now); } },
            },
            [&] { return f.now; });
        QSignalSpy fetched(&source, &AccountTaskSource::fetched);
        QSignalSpy finished(&source, &AccountTaskSource::finished);
        source.fetch();
        // Once the store has been asked, nothing may have reached it from the window's thread or
        // passed through it while shut, and the refresh must still be waiting.
        QTRY_VERIFY(secrets.asked() > 0);
        QCOMPARE(secrets.onWindowThread(), 0);
        QCOMPARE(secrets.throughWhileClosed(), 0);
        QCOMPARE(finished.size(), 0);
        secrets.open();
        // Renewing the token and reading the accounts take several round trips, hence the long
        // timeout.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(secrets.onWindowThread(), 0);

        QCOMPARE(finished[0][0].value<std::optional<QString>>(), std::nullopt);
        QList<ActivityEvent> events;
        // fetched may fire more than once, so the events of every emission are gathered before
        // counting.
        for (const auto& arguments : fetched)
            events += arguments[0].value<QList<ActivityEvent>>();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].externalID, std::optional<QString>("slack:C1:1772413200.1"));
        QString error;
        // Google's stored connection now holds the renewed access token, which proves the
        // write-back went through the gated store.
        const auto google = OAuthConnection::decode(*secrets.memory.lookup(TokenStore::service(), "google", &error));
        QCOMPARE(google->accessToken, QString("google-new"));
    }
};

TALLYDAY_TEST(AccountRefreshTest)
#include "AccountRefreshTest.moc"

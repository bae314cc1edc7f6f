#include "AccountFixture.h"
#include "TestRegistry.h"

#include "accounts/GoogleDrive.h"
#include "accounts/Slack.h"
#include "capture/AccountTaskSource.h"

#include <QtTest>

// The capture's account refresh over the real Google and Slack readers: one that fails leaves the
// others delivering, and the failure names the account without any token.
class AccountRefreshTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Without client ids in the build settings both accounts say so before any sign-in starts.
    void defaultBuildCannotConnect()
    {
        if (!GoogleDrive::buildClientID().isEmpty() || !Slack::buildClientID().isEmpty())
            QSKIP("this build carries client ids");
        for (WebAccount* account :
            { static_cast<WebAccount*>(&GoogleDrive::shared()), static_cast<WebAccount*>(&Slack::shared()) }) {
            QVERIFY(!account->isAvailable());
            try {
                TestAwait::await(account->connect());
                QFAIL("connected without a client id");
            } catch (const OAuthFailure& failure) {
                QCOMPARE(failure.description(), QString("아직 준비되지 않았습니다(클라이언트 ID 없음)."));
            }
            QVERIFY(!WebSignIn::shared().isWaiting(account->callbackScheme()));
        }
    }

    void aFailingAccountLeavesTheOthersDelivering()
    {
        AccountFixture f("oauth2.googleapis.com", "driveactivity.googleapis.com");
        FakeHttpServer slackServer;
        f.transport.routes.insert("slack.com", slackServer.port());
        GoogleDrive drive(f.environment("1-x.apps.googleusercontent.com"));
        Slack slack(f.environment("123.456"));
        f.tokens.save(OAuthConnection { "google-secret-token", {}, {}, "", "Google 계정" }.encode(), "google");
        f.tokens.save(OAuthConnection { "slack-secret-token", {}, {}, "U1", "팀" }.encode(), "slack");
        f.apiServer.handler = [](const FakeHttpServer::Request&) { return AccountFixture::json("{}", 500); };
        slackServer.handler = [](const FakeHttpServer::Request&) {
            return AccountFixture::json(R"({"ok":true,"messages":{"matches":[)"
                                        R"({"channel":{"id":"C1","name":"general"},"ts":"1772413200.1"},)"
                                        R"({"channel":{"id":"D1","is_im":true},"ts":"1772413260.2"}]}})");
        };

        AccountTaskSource source(
            {
                { "Google Drive", [&](QDateTime now) { return drive.todayTasks(now); } },
                { "Slack", [&](QDateTime now) { return slack.todayTasks(now); } },
            },
            [&] { return f.now; });
        QSignalSpy fetched(&source, &AccountTaskSource::fetched);
        QSignalSpy finished(&source, &AccountTaskSource::finished);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("account refresh failed"));
        source.fetch();
        QTRY_COMPARE(finished.size(), 1);

        QCOMPARE(fetched.size(), 1);
        const auto events = fetched[0][0].value<QList<ActivityEvent>>();
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].externalID, std::optional<QString>("slack:C1:1772413200.1"));
        const auto error = finished[0][0].value<std::optional<QString>>();
        QCOMPARE(error, std::optional<QString>("읽지 못한 계정 · Google Drive: 읽지 못했습니다(HTTP 500)."));
        QVERIFY(!error->contains("token"));
    }
};

TALLYDAY_TEST(AccountRefreshTest)
#include "AccountRefreshTest.moc"

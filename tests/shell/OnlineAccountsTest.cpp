/*
 * Runs AccountTaskSource and the OnlineAccounts sign-in functions against FakeAtlassian servers,
 * with the local zone held at Asia/Seoul for the whole test case. The first test mixes a refusing
 * account with an answering one and reads both signals of a single fetch. The second asks the
 * sign-in functions for the connected site before and after a connection is stored, then cancels a
 * sign-in that is left waiting.
 */
#include "FakeAtlassian.h"
#include "TestRegistry.h"
#include "ZoneGuard.h"

#include "capture/AccountTaskSource.h"
#include "shell/OnlineAccounts.h"

#include <QSignalSpy>
#include <QtTest>

// The capture's account refresh over the real Atlassian account: an account that fails is named,
// and the accounts that answer still deliver their tasks.
class OnlineAccountsTest : public QObject {
    Q_OBJECT

    std::optional<ZoneGuard> zone;

private Q_SLOTS:
    // The guard sits in an optional so that it is made here, and dropped in cleanupTestCase rather
    // than when the test object is destroyed.
    void initTestCase() { zone.emplace("Asia/Seoul"); }
    void cleanupTestCase() { zone.reset(); }

    void aFailingAccountLeavesTheOthersWorking()
    {
        FakeAtlassian refusing;
        // This account has a stored connection, so its failure comes from the server's 401 and not
        // from a missing sign-in.
        refusing.mcpStatus = 401;
        refusing.store(refusing.connection(3600));
        AtlassianAccount refused(refusing.environment());

        FakeAtlassian answering;
        answering.store(answering.connection(3600));
        AtlassianAccount working(answering.environment());

        // The clock for the fetch is taken from the answering fake only.
        AccountTaskSource source({ OnlineAccounts::atlassianSource(refused), OnlineAccounts::atlassianSource(working) },
            [&] { return answering.clock; });
        QSignalSpy fetched(&source, &AccountTaskSource::fetched);
        QSignalSpy finished(&source, &AccountTaskSource::finished);
        source.fetch();
        // Both signals are read only after finished: by then the one fetched emission holds the
        // answering account's two events, and the refusing account shows up only in the error
        // text.
        QTRY_COMPARE(finished.count(), 1);

        QCOMPARE(fetched.count(), 1);
        const auto events = fetched.at(0).at(0).value<QList<ActivityEvent>>();
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].externalID, std::optional<QString>("jira:ABC-12:2025-03-04"));
        const auto error = finished.at(0).at(0).value<std::optional<QString>>();
        QVERIFY(error);
        QVERIFY2(error->contains(QStringLiteral("Jira·Confluence: Atlassian이 로그인을 받지 않았습니다.")),
            qPrintable(*error));
        // The error names the account, but it must not contain "access-old".
        QVERIFY(!error->contains("access-old"));
    }

    void theSignInAnswersTheSiteAndTakesACancelAsNoFailure()
    {
        FakeAtlassian fake;
        auto environment = fake.environment();
        environment.openBrowser = [](const QUrl&) { return true; }; // the browser never comes back
        AtlassianAccount account(environment);
        const AtlassianSignInFunctions signIn = OnlineAccounts::atlassianSignIn(account);
        // Before anything is stored there is no site; once a connection is stored, the fake's site
        // name is returned.
        QCOMPARE(QCoro::waitFor(signIn.connectedSite()), std::nullopt);
        fake.store(fake.connection(3600));
        QCOMPARE(QCoro::waitFor(signIn.connectedSite()), std::optional<QString>("Team Site"));

        // The sign-in waits on a browser that never returns; cancelling it after 200 ms must end
        // with no site rather than an error, and leave the account no longer connecting.
        QTimer::singleShot(200, &account, [&] { account.cancel(); });
        const auto site = QCoro::waitFor(signIn.connect());
        QCOMPARE(site, std::nullopt);
        QVERIFY(!account.isConnecting());
    }
};

TALLYDAY_TEST(OnlineAccountsTest)
#include "OnlineAccountsTest.moc"

/*
 * Tests WebAccountRow, the settings row for one web sign-in, and the site sign-in row of
 * AccountsList. The row is driven through SettingsEnvironment::WebAccount callbacks built by
 * account(). Connect runs as a QCoro task that resumes on a timer, so the row is first seen while
 * connecting and the outcome lands on a later event-loop turn, which the tests wait for with QTRY
 * macros. Counters passed by pointer record how often the row called connect, disconnect or
 * cancel, and the row's second argument is a callback the tests count to see when the row asks for
 * a refresh.
 */
#include "TestRegistry.h"
#include "ViewSetup.h"

#include "SettingsFixture.h"
#include "accounts/AccountServices.h"
#include "settings/AccountsList.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <QCoroSignal>

namespace {

// A web sign-in that ends as the test says, after a turn of the event loop.
SettingsEnvironment::WebAccount account(int* connects, int* disconnects, std::function<QString()> outcome,
    bool available = true, std::optional<QString> stored = std::nullopt)
{
    SettingsEnvironment::WebAccount web;
    web.title = QStringLiteral("Slack");
    web.detail = QStringLiteral("내가 메시지를 보낸 채널(본문은 읽지 않음)");
    // Captured by value; with false the row shows only its not-ready label.
    web.isAvailable = [available] { return available; };
    // Answers at once with the stored name; the default nullopt means no connection is stored.
    web.connectedName = [stored]() -> QCoro::Task<std::optional<QString>> { co_return stored; };
    // The counter pointers point at locals of the test function, which stays in its QTRY loop
    // until the task has finished.
    web.connect = [connects, outcome]() -> QCoro::Task<QString> {
        ++*connects;
        QTimer timer;
        timer.setSingleShot(true);
        // A 10 ms single-shot timer makes connect finish asynchronously, so the row can be seen
        // while it is connecting.
        timer.start(10);
        co_await qCoro(&timer, &QTimer::timeout);
        // outcome may throw; the exception leaves the task and reaches the row as the result of
        // connect.
        co_return outcome();
    };
    web.disconnect = [disconnects] { ++*disconnects; };
    return web;
}

} // namespace

class AccountsListTest : public QObject {
    Q_OBJECT

private:
    ViewSetup m_setup;

private Q_SLOTS:
    void init() { m_setup.begin(); }
    void cleanup() { m_setup.end(); }

    void webSignIn_data()
    {
        QTest::addColumn<int>("outcome"); // 0 succeeds, 1 fails, 2 is cancelled
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("error");
        // For a failure the row puts its own wording before the AccountError message; a
        // cancellation shows no error at all.
        QTest::newRow("success") << 0 << true << QString();
        QTest::newRow("failure") << 1 << false << QStringLiteral("연결하지 못했습니다: 서버가 거절했습니다");
        QTest::newRow("cancelled") << 2 << false << QString();
    }

    void webSignIn()
    {
        QFETCH(int, outcome);
        QFETCH(bool, connected);
        QFETCH(QString, error);
        int connects = 0, disconnects = 0, fetched = 0;
        // The outcome throws AccountError for row 1 and AccountCancelled for row 2; the callback
        // counted by fetched runs once after a successful connect only.
        WebAccountRow row(account(&connects, &disconnects,
                              [outcome]() -> QString {
                                  if (outcome == 1)
                                      throw AccountError(QStringLiteral("서버가 거절했습니다"));
                                  if (outcome == 2)
                                      throw AccountCancelled();
                                  return QStringLiteral("우리 회사");
                              }),
            [&] { ++fetched; });
        row.show();
        QVERIFY(row.connectButton()->isVisible());
        row.connectButton()->click();
        // Still connecting right after the click because connect is waiting on its timer, and the
        // connect button is hidden meanwhile.
        QVERIFY(row.connecting());
        QVERIFY(!row.connectButton()->isVisible());
        // Waits for the timer to fire and the connect task to finish.
        QTRY_VERIFY(!row.connecting());
        QCOMPARE(connects, 1);
        QCOMPARE(row.connectedName().has_value(), connected);
        QCOMPARE(fetched, connected ? 1 : 0);
        QCOMPARE(row.error().value_or(QString()), error);
        // The error label and the detail label take each other's place, so exactly one of them is
        // visible.
        QCOMPARE(row.errorLabel()->isVisible(), !error.isEmpty());
        QCOMPARE(row.detailLabel()->isVisible(), error.isEmpty());
        if (connected) {
            QVERIFY(row.disconnectButton()->isVisible());
            // Disconnect takes effect at once: the name clears and the connect button returns
            // without another event-loop turn, and the refresh callback is not called again.
            row.disconnectButton()->click();
            QCOMPARE(disconnects, 1);
            QVERIFY(!row.connectedName());
            QCOMPARE(fetched, 1);
            QVERIFY(row.connectButton()->isVisible());
        }
    }

    // A sign-in left waiting in the browser is ended from the row, without a message.
    void waitingSignInIsCancelledFromTheRow()
    {
        int connects = 0, disconnects = 0, cancels = 0;
        QTimer browser; // stands for the browser step: it ends only when cancelled
        SettingsEnvironment::WebAccount web = account(&connects, &disconnects, [] { return QString(); });
        // Replaces connect so it waits on the browser timer, which only cancel starts, and then
        // ends as cancelled.
        web.connect = [&]() -> QCoro::Task<QString> {
            ++connects;
            co_await qCoro(&browser, &QTimer::timeout);
            throw AccountCancelled();
        };
        // Starting the zero-delay timer lets connect resume on the next event-loop turn and throw
        // AccountCancelled.
        web.cancel = [&] {
            ++cancels;
            browser.start(0);
        };
        WebAccountRow row(web, [] {});
        row.show();
        // The cancel button appears only while a sign-in is under way.
        QVERIFY(!row.cancelButton()->isVisible());
        row.connectButton()->click();
        QVERIFY(row.connecting());
        QVERIFY(row.cancelButton()->isVisible());
        row.cancelButton()->click();
        QTRY_VERIFY(!row.connecting());
        QCOMPARE(cancels, 1);
        // A cancellation leaves no error message.
        QVERIFY(!row.error());
        QVERIFY(!row.cancelButton()->isVisible());
        QVERIFY(row.connectButton()->isVisible());
    }

    // The stored connection is read without holding up the page: until it is in, the row offers
    // neither a sign-in nor a disconnect. The secret store answers only when the test says so, or
    // after ten seconds for a row that waits for it while it is built.
    void theStoredNameArrivesLater()
    {
        int connects = 0, disconnects = 0, asked = 0;
        QTimer keyring; // stands for a secret store that answers late
        keyring.setSingleShot(true);
        SettingsEnvironment::WebAccount web = account(&connects, &disconnects, [] { return QString(); });
        // Each call starts the ten-second timer and answers only when it fires; asked counts the
        // calls.
        web.connectedName = [&]() -> QCoro::Task<std::optional<QString>> {
            ++asked;
            keyring.start(10000);
            co_await qCoro(&keyring, &QTimer::timeout);
            co_return QStringLiteral("우리 팀");
        };
        WebAccountRow row(web, [] {});
        row.show();
        // The row is on screen even though no name has arrived, so building it did not wait for
        // connectedName.
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QCOMPARE(asked, 1);
        QVERIFY(keyring.isActive()); // built and shown while the store has not answered
        QVERIFY(!row.connectedName());
        QVERIFY(!row.connectButton()->isVisible());
        QVERIFY(!row.disconnectButton()->isVisible());
        // Restarting with zero delay makes the store answer on the next turn instead of after ten
        // seconds.
        keyring.start(0);
        QTRY_COMPARE(row.connectedName(), std::optional<QString>(QStringLiteral("우리 팀")));
        QVERIFY(row.disconnectButton()->isVisible());
        QVERIFY(!row.connectButton()->isVisible());
    }

    // With the service unavailable, the row shows a not-ready label with an explanatory tooltip
    // and offers no connect button.
    void unavailableServiceOffersNothing()
    {
        int connects = 0, disconnects = 0;
        WebAccountRow row(account(
                              &connects, &disconnects, [] { return QString(); }, false),
            [] {});
        row.show();
        QVERIFY(row.unavailableLabel()->isVisible());
        QCOMPARE(row.unavailableLabel()->text(), QStringLiteral("준비 중"));
        QCOMPARE(
            row.unavailableLabel()->toolTip(), QStringLiteral("대표가 Slack 앱 등록을 마치면 연결할 수 있습니다."));
        QVERIFY(!row.connectButton()->isVisible());
    }

    // The sign-in state passed through the environment drives the list: a site and a connect error
    // turn the row to disconnect and show the error, and the disconnect click calls the forget
    // callback and clears both site and error.
    void atlassianRowAndErrorLine()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        int forgotten = 0;
        fixture.environment.forgetAtlassian = [&] { ++forgotten; };
        AtlassianSignInState atlassian;
        fixture.environment.atlassian = &atlassian;
        AccountsList list(&capture, fixture.environment);
        list.show();
        QVERIFY(list.atlassianConnect()->isVisible());
        QVERIFY(!list.errorLabel()->isVisible());
        atlassian.setSite(QStringLiteral("우리회사"));
        atlassian.setConnectError(QStringLiteral("연결하지 못했습니다: 거절"));
        QVERIFY(list.atlassianDisconnect()->isVisible());
        QVERIFY(!list.atlassianConnect()->isVisible());
        QCOMPARE(list.errorLabel()->text(), QStringLiteral("연결하지 못했습니다: 거절"));
        list.atlassianDisconnect()->click();
        QCOMPARE(forgotten, 1);
        QVERIFY(!atlassian.site());
        QVERIFY(!atlassian.connectError());
        QVERIFY(list.atlassianConnect()->isVisible());
        QVERIFY(!list.errorLabel()->isVisible());
    }
};

TALLYDAY_TEST(AccountsListTest)
#include "AccountsListTest.moc"

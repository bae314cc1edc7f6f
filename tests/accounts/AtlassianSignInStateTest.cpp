#include "TestRegistry.h"

#include "accounts/AtlassianSignInState.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <coroutine>
#include <stdexcept>
#include <utility>

namespace {

// Holds the coroutine that awaits `opened()` until the test opens the gate.
class Gate {
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiting = handle; }
        void await_resume() const noexcept { }
    };

public:
    Awaiter opened() { return { this }; }

    void open()
    {
        m_open = true;
        if (const auto waiting = std::exchange(m_waiting, {}))
            waiting.resume();
    }

private:
    bool m_open = false;
    std::coroutine_handle<> m_waiting;
};

} // namespace

// The Atlassian sign-in as the accounts list follows it: the site, the sign-in under way and the
// last failure, for each way a sign-in can end.
class AtlassianSignInStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The stored site is read without holding up the caller (a keyring may be slow or locked):
    // the state starts without a site and follows when the read ends.
    void startsFromTheStoredConnection()
    {
        AtlassianSignInFunctions functions;
        std::optional<QString> stored = QStringLiteral("우리회사");
        functions.connectedSite = [&stored]() -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> answer = stored;
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            co_return answer;
        };
        AtlassianSignInState state(functions);
        QSignalSpy changed(&state, &AtlassianSignInState::siteChanged);
        QCOMPARE(state.site(), std::nullopt);
        QTRY_COMPARE(state.site(), std::optional<QString>(QStringLiteral("우리회사")));
        stored.reset();
        state.refreshSite();
        QTRY_COMPARE(state.site(), std::nullopt);
        QCOMPARE(changed.size(), 2);
    }

    // A read that a sign-in or a disconnect overtook does not bring the old site back.
    void aReadOvertakenBySetSiteIsDropped()
    {
        Gate gate;
        bool answered = false;
        AtlassianSignInFunctions functions;
        functions.connectedSite = [&]() -> QCoro::Task<std::optional<QString>> {
            co_await gate.opened();
            answered = true;
            co_return QStringLiteral("옛 사이트");
        };
        AtlassianSignInState state(functions);
        state.setSite(QStringLiteral("새 사이트"));
        QSignalSpy changed(&state, &AtlassianSignInState::siteChanged);
        // The read ends here, and the state takes its answer as it ends.
        gate.open();
        QVERIFY(answered);
        QCOMPARE(state.site(), std::optional<QString>(QStringLiteral("새 사이트")));
        QVERIFY(changed.isEmpty());
    }

    void aSignInEnds_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<std::optional<QString>>("site");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<int>("connected");
        QTest::newRow("with a site") << "site" << std::optional<QString>(QStringLiteral("우리회사"))
                                     << std::optional<QString>() << 1;
        QTest::newRow("cancelled, no message") << "cancel" << std::optional<QString>() << std::optional<QString>() << 0;
        QTest::newRow("failed") << "fail" << std::optional<QString>()
                                << std::optional<QString>(QStringLiteral("연결하지 못했습니다: 거절")) << 0;
    }

    void aSignInEnds()
    {
        QFETCH(QString, outcome);
        QFETCH(std::optional<QString>, site);
        QFETCH(std::optional<QString>, error);
        QFETCH(int, connected);
        AtlassianSignInFunctions functions;
        functions.connect = [outcome]() -> QCoro::Task<std::optional<QString>> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            if (outcome == QStringLiteral("fail"))
                throw std::runtime_error("거절");
            if (outcome == QStringLiteral("cancel"))
                co_return std::nullopt;
            co_return QStringLiteral("우리회사");
        };
        AtlassianSignInState state(functions);
        state.setConnectError(QStringLiteral("지난번 실패"));
        QSignalSpy connectedSpy(&state, &AtlassianSignInState::connected);
        state.connectAccount();
        QVERIFY(state.connecting());
        QCOMPARE(state.connectError(), std::nullopt);
        QTRY_VERIFY(!state.connecting());
        QCOMPARE(state.site(), site);
        QCOMPARE(state.connectError(), error);
        QCOMPARE(connectedSpy.size(), connected);
    }
};

TALLYDAY_TEST(AtlassianSignInStateTest)
#include "AtlassianSignInStateTest.moc"

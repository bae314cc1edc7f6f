#include "TestRegistry.h"

#include "accounts/AtlassianSignInState.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <stdexcept>

// The Atlassian sign-in as the accounts list follows it: the site, the sign-in under way and the
// last failure, for each way a sign-in can end.
class AtlassianSignInStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsFromTheStoredConnection()
    {
        AtlassianSignInFunctions functions;
        std::optional<QString> stored = QStringLiteral("우리회사");
        functions.connectedSite = [&stored] { return stored; };
        AtlassianSignInState state(functions);
        QCOMPARE(state.site(), std::optional<QString>(QStringLiteral("우리회사")));
        stored.reset();
        state.refreshSite();
        QCOMPARE(state.site(), std::nullopt);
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

#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "ZoneGuard.h"
#include "capture/CommitSource.h"

#include <QtTest>

namespace {

const QDateTime kDay = QDateTime(QDate(2025, 3, 10), QTime(0, 0), QTimeZone::utc());

ActivityEvent commit(const QDateTime& at, std::optional<QString> id)
{
    return { at, at, ActivityEvent::Kind::commit, {}, {}, QStringLiteral("로그인 수정"), QStringLiteral("app"), id };
}

} // namespace

using Events = QList<ActivityEvent>;

// Commits and account tasks come back at every scan: only those not yet known and of the day pass.
class CommitSourceTest : public QObject {
    Q_OBJECT

    std::optional<ZoneGuard> m_zone;

private Q_SLOTS:
    void initTestCase() { m_zone.emplace("UTC"); }
    void cleanupTestCase() { m_zone.reset(); }

    void unseen_data()
    {
        QTest::addColumn<Events>("events");
        QTest::addColumn<Events>("known");
        QTest::addColumn<int>("kept");
        const auto noon = kDay.addSecs(12 * 3600);
        QTest::newRow("new commit") << Events { commit(noon, QStringLiteral("git:a")) } << Events {} << 1;
        QTest::newRow("known commit") << Events { commit(noon, QStringLiteral("git:a")) }
                                      << Events { commit(noon, QStringLiteral("git:a")) } << 0;
        QTest::newRow("of the day before")
            << Events { commit(kDay.addSecs(-1), QStringLiteral("git:b")) } << Events {} << 0;
        QTest::newRow("of the next day") << Events { commit(kDay.addDays(1), QStringLiteral("git:c")) } << Events {}
                                         << 0;
        QTest::newRow("first instant of the day") << Events { commit(kDay, QStringLiteral("git:d")) } << Events {} << 1;
        QTest::newRow("without id, known or not")
            << Events { commit(noon, std::nullopt) } << Events { commit(noon, std::nullopt) } << 1;
    }

    void unseen()
    {
        QFETCH(Events, events);
        QFETCH(Events, known);
        QTEST(int(CommitSource::unseen(events, known, kDay).size()), "kept");
    }

    void withoutGitNothingIsScanned()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("dev/app"));
        makeRepository(repo);
        commitAt(repo, QStringLiteral("오늘 커밋"), kDay.addSecs(3600).toSecsSinceEpoch());
        CommitSource off(false);
        QVERIFY(QCoro::waitFor(off.scan({ repo }, kDay)).isEmpty());
        CommitSource on(true);
        QCOMPARE(QCoro::waitFor(on.scan({ repo }, kDay)).size(), 1);
    }

    void projectNameIsTheRepositorysAndRemembered()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("dev/tallyday"));
        makeRepository(repo);
        QDir().mkpath(repo + QStringLiteral("/src"));
        CommitSource source(true);
        QCOMPARE(source.projectName(repo + QStringLiteral("/src")), QStringLiteral("tallyday"));
        QCOMPARE(source.projectName(home.file(QStringLiteral("notes"))), QStringLiteral("notes"));
        // The name is remembered: a repository removed later keeps its name for the folder.
        QDir(repo + QStringLiteral("/.git")).removeRecursively();
        QCOMPARE(source.projectName(repo + QStringLiteral("/src")), QStringLiteral("tallyday"));
    }
};

TALLYDAY_TEST(CommitSourceTest)
#include "CommitSourceTest.moc"

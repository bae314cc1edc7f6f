#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "ZoneGuard.h"
#include "capture/CommitSource.h"

#include <QtTest>

namespace {

const QDateTime kDay = QDateTime(QDate(2025, 3, 10), QTime(0, 0), QTimeZone::utc());

ActivityEvent commit(const QDateTime& at, std::optional<QString> id,
    const QString& subject = QStringLiteral("로그인 수정"), const QString& repository = QStringLiteral("app"))
{
    return { at, at, ActivityEvent::Kind::commit, {}, {}, subject, repository, id };
}

// Each event as its external id (or "-"), subject and repository, so that a comparison names which
// events came through and in what order.
QStringList described(const QList<ActivityEvent>& events)
{
    QStringList lines;
    for (const auto& event : events)
        lines.append(event.externalID.value_or(QStringLiteral("-")) + QLatin1Char(' ') + event.title.value_or(QString())
            + QStringLiteral(" @") + event.projectHint.value_or(QString()));
    return lines;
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
        QTest::addColumn<QStringList>("kept");
        const auto noon = kDay.addSecs(12 * 3600);
        const auto a = commit(noon, QStringLiteral("git:a"), QStringLiteral("로그인 수정"));
        const auto b
            = commit(noon.addSecs(60), QStringLiteral("git:b"), QStringLiteral("결제 화면"), QStringLiteral("shop"));
        const auto c = commit(noon.addSecs(120), QStringLiteral("git:c"), QStringLiteral("배포 스크립트"));
        QTest::newRow("new commit") << Events { a } << Events {} << QStringList { "git:a 로그인 수정 @app" };
        QTest::newRow("known commit") << Events { a } << Events { a } << QStringList {};
        QTest::newRow("known among new ones: the others in their order") << Events { c, a,
            b } << Events { a } << QStringList { "git:c 배포 스크립트 @app", "git:b 결제 화면 @shop" };
        QTest::newRow("known under another subject and repository: the id decides")
            << Events { a, b }
            << Events { commit(noon.addDays(-3), QStringLiteral("git:b"), QStringLiteral("옛 제목")) }
            << QStringList { "git:a 로그인 수정 @app" };
        QTest::newRow("of the day before, the day itself and the next day")
            << Events { commit(kDay.addMSecs(-1), QStringLiteral("git:late"), QStringLiteral("어제 밤")),
                   commit(kDay, QStringLiteral("git:first"), QStringLiteral("자정")),
                   commit(kDay.addDays(1).addMSecs(-1), QStringLiteral("git:last"), QStringLiteral("자정 직전")),
                   commit(kDay.addDays(1), QStringLiteral("git:next"), QStringLiteral("내일")) }
            << Events {} << QStringList { "git:first 자정 @app", "git:last 자정 직전 @app" };
        QTest::newRow("without id, known or not: all kept")
            << Events { commit(noon, std::nullopt, QStringLiteral("메모 하나")),
                   commit(noon, std::nullopt, QStringLiteral("메모 둘")) }
            << Events { commit(noon, std::nullopt, QStringLiteral("메모 하나")) }
            << QStringList { "- 메모 하나 @app", "- 메모 둘 @app" };
    }

    void unseen()
    {
        QFETCH(Events, events);
        QFETCH(Events, known);
        QFETCH(QStringList, kept);
        QCOMPARE(described(CommitSource::unseen(events, known, kDay)), kept);
    }

    void withoutGitNothingIsScanned()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("dev/app"));
        makeRepository(repo);
        const QString hash = commitAt(repo, QStringLiteral("오늘 커밋"), kDay.addSecs(3600).toSecsSinceEpoch());
        commitAt(repo, QStringLiteral("남의 커밋"), kDay.addSecs(7200).toSecsSinceEpoch(),
            QStringLiteral("other@example.com"));
        CommitSource off(false);
        QVERIFY(QCoro::waitFor(off.scan({ repo }, kDay)).isEmpty());
        CommitSource on(true);
        const QList<ActivityEvent> found = QCoro::waitFor(on.scan({ repo }, kDay));
        QCOMPARE(described(found), QStringList { QStringLiteral("git:") + hash + QStringLiteral(" 오늘 커밋 @app") });
        QCOMPARE(found.first().start, kDay.addSecs(3600));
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

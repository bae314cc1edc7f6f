#include "FakeCaptureEnvironment.h"
#include "TestRegistry.h"

#include "SlowGit.h"
#include "SourcesFixture.h"
#include "ZoneGuard.h"
#include "capture/Capture.h"
#include "capture/PolicySettings.h"
#include "core/SettingKeys.h"

#include <QCoroTask>
#include <QThreadPool>
#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

const QTimeZone kSeoul("Asia/Seoul");

QDateTime seoul(int day, int h, int m, int s = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(h, m, s), kSeoul).toUTC();
}

// A controller that reads git, over a journal that outlives it, with a repository in its work
// folder and a settable clock.
struct Looks {
    TemporaryHome home;
    QDateTime now;
    std::unique_ptr<QSettings> settings;
    EventStore store = EventStore::inMemory();
    QString repo = home.file(QStringLiteral("work/app"));
    std::unique_ptr<Capture> capture;

    explicit Looks(const QDateTime& start)
        : now(start)
    {
        settings = std::make_unique<QSettings>(home.file(QStringLiteral("settings.ini")), QSettings::IniFormat);
        makeRepository(repo);
        WorkFolders folders;
        folders.chosen = { home.file(QStringLiteral("work")) };
        PolicySettings::saveWorkFolders(*settings, folders);
    }

    // A controller as a launch makes it, its first look awaited.
    void launch()
    {
        CaptureEnvironment environment = fakeCaptureEnvironment(
            [this] { return now; }, settings.get(), home.file(QStringLiteral(".local/share/tallyday")));
        environment.readsGit = true;
        capture = std::make_unique<Capture>(store, environment);
        capture->tick();
        QCoro::waitFor(capture->refreshCommits());
    }

    void commit(const QString& subject, const QDateTime& at) { commitAt(repo, subject, at.toSecsSinceEpoch()); }

    // The stored commits' titles with their local day and time.
    QStringList stored() const
    {
        QStringList lines;
        for (const ActivityEvent& event :
            store.events(ActivityEvent::Kind::commit, seoul(1, 0, 0).addDays(-60), seoul(31, 0, 0)))
            lines.append(event.start.toTimeZone(kSeoul).toString(QStringLiteral("M/d HH:mm:ss ")) + *event.title);
        return lines;
    }
};

} // namespace

// A look reads every day since the last one: commits made after a look and before a quit or a
// midnight are stored, and a start catches up on the days since.
class CommitLookTest : public QObject {
    Q_OBJECT

    std::optional<ZoneGuard> m_zone;

private Q_SLOTS:
    void initTestCase() { m_zone.emplace("Asia/Seoul"); }
    void cleanupTestCase() { m_zone.reset(); }

    void aQuitLooksOnceMore()
    {
        Looks looks(seoul(9, 17, 0));
        looks.launch();
        looks.commit(QStringLiteral("퇴근 직전 커밋"), seoul(9, 17, 0, 8));
        looks.now = seoul(9, 17, 0, 13);
        looks.capture->tick();
        looks.capture->stop();
        QCOMPARE(looks.stored(), QStringList { QStringLiteral("3/9 17:00:08 퇴근 직전 커밋") });
        // The next start finds it stored and stores nothing twice.
        looks.now = seoul(10, 9, 0);
        looks.launch();
        QCOMPARE(looks.stored(), QStringList { QStringLiteral("3/9 17:00:08 퇴근 직전 커밋") });
    }

    // The look at a quit ends at its bound, whatever git does, and the window thread goes on
    // turning meanwhile; what it did not read, the next start reads.
    void aQuitDoesNotWaitLongForGit()
    {
        Looks looks(seoul(9, 17, 0));
        looks.launch();
        looks.commit(QStringLiteral("느린 git"), seoul(9, 17, 0, 8));
        looks.now = seoul(9, 17, 0, 13);
        looks.capture->tick();
        {
            // Every git run waits longer for its configuration than a quit's look may take.
            SlowGitConfig slow(
                looks.repo + QStringLiteral("/.git/config"), std::chrono::milliseconds(CommitSource::quitLookMs) + 3s);
            int turns = 0;
            QTimer turning;
            turning.setInterval(10);
            QObject::connect(&turning, &QTimer::timeout, [&turns] { ++turns; });
            turning.start();
            looks.capture->stop();
            QVERIFY(looks.stored().isEmpty());
            QVERIFY(turns > 0);
        }
        looks.now = seoul(10, 9, 0);
        looks.launch();
        QCOMPARE(looks.stored(), QStringList { QStringLiteral("3/9 17:00:08 느린 git") });
    }

    // The application's end waits for every task of the global thread pool: the quit's look runs
    // beside it, so that a look given up at its bound never holds the exit. One let go in time
    // still stores what it read.
    void theExitDoesNotWaitForTheQuitsLook()
    {
        Looks looks(seoul(9, 17, 0));
        looks.launch();
        looks.commit(QStringLiteral("퇴근 직전 커밋"), seoul(9, 17, 0, 8));
        looks.now = seoul(9, 17, 0, 13);
        looks.capture->tick();
        QVERIFY(QThreadPool::globalInstance()->waitForDone());
        SlowGitConfig slow(
            looks.repo + QStringLiteral("/.git/config"), std::chrono::milliseconds(CommitSource::quitLookMs) + 3s);
        std::optional<int> pooled; // the global pool's running tasks while the look's git waits
        QTimer watching;
        watching.setInterval(1);
        QObject::connect(&watching, &QTimer::timeout, [&] {
            if (pooled || !slow.readerWaits())
                return;
            pooled = QThreadPool::globalInstance()->activeThreadCount();
            slow.letGo();
        });
        watching.start();
        looks.capture->stop();
        QVERIFY(pooled.has_value());
        QCOMPARE(*pooled, 0);
        QCOMPARE(slow.servedBeforeLetGo(), 0);
        QCOMPARE(looks.stored(), QStringList { QStringLiteral("3/9 17:00:08 퇴근 직전 커밋") });
    }

    // A quit while a look is under way (the start's, here held by git) gives that look up: the exit,
    // which waits for every task of the global thread pool, finds none, and no look runs on after
    // the quit. The quit's own look and then the next start read the commits.
    void aQuitGivesUpTheLookUnderWay()
    {
        Looks looks(seoul(9, 9, 0));
        looks.launch();
        looks.capture->stop();
        // The looks read whole leave their repositories' tips for the next to start from.
        QVERIFY(SettingKeys::commitTips.read(*looks.settings).contains(QFileInfo(looks.repo).canonicalFilePath()));
        looks.commit(QStringLiteral("퇴근 직전 커밋"), seoul(9, 16, 59));
        looks.now = seoul(9, 17, 0);
        {
            SlowGitConfig slow(looks.repo + QStringLiteral("/.git/config"), 60s);
            CaptureEnvironment environment = fakeCaptureEnvironment([&looks] { return looks.now; },
                looks.settings.get(), looks.home.file(QStringLiteral(".local/share/tallyday")));
            environment.readsGit = true;
            looks.capture = std::make_unique<Capture>(looks.store, environment);
            looks.capture->tick();
            const QCoro::Task<> startsLook = looks.capture->refreshCommits();
            QTRY_VERIFY(slow.readerWaits());
            looks.capture->stop();
            QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
            QVERIFY(CommitSource::waitForGivenUp(QDeadlineTimer(0)));
            QVERIFY(looks.stored().isEmpty());
        }
        looks.now = seoul(10, 9, 0);
        looks.launch();
        QCOMPARE(looks.stored(), QStringList { QStringLiteral("3/9 16:59:00 퇴근 직전 커밋") });
    }

    // The day change looks at the day that ends: a commit of 23:58, and one rebased after
    // midnight (dated by its author at 23:58) that no look saw before.
    void theDayChangeLooksAtTheDayThatEnds_data()
    {
        QTest::addColumn<bool>("rebased");
        QTest::newRow("committed before midnight") << false;
        QTest::newRow("rebased after midnight") << true;
    }
    void theDayChangeLooksAtTheDayThatEnds()
    {
        QFETCH(bool, rebased);
        Looks looks(seoul(9, 23, 50));
        looks.commit(QStringLiteral("기반"), seoul(9, 9, 0));
        looks.launch();
        QCOMPARE(looks.stored(), QStringList { QStringLiteral("3/9 09:00:00 기반") });
        looks.commit(QStringLiteral("자정 전 커밋"), seoul(9, 23, 58));
        if (rebased) {
            QProcessEnvironment later = gitDates(seoul(10, 0, 20).toSecsSinceEpoch());
            later.remove(QStringLiteral("GIT_AUTHOR_DATE"));
            git(looks.repo,
                { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--amend"),
                    QStringLiteral("--allow-empty"), QStringLiteral("-m"), QStringLiteral("자정 넘어 고친 커밋") },
                later);
        }
        looks.now = seoul(10, 0, rebased ? 30 : 0, 5);
        looks.capture->tick();
        QTRY_COMPARE(looks.stored(),
            (QStringList { QStringLiteral("3/9 09:00:00 기반"),
                rebased ? QStringLiteral("3/9 23:58:00 자정 넘어 고친 커밋")
                        : QStringLiteral("3/9 23:58:00 자정 전 커밋") }));
    }

    // A look remembered while the clock was ahead (a session at a date to come) neither stops
    // the catch-up nor stays: the looks that follow read the days kept and are remembered.
    void aLookWhileTheClockWasAheadIsReplaced()
    {
        Looks looks(seoul(9, 23, 50));
        SettingKeys::commitsLookedAt.write(*looks.settings, QDateTime(QDate(2027, 6, 1), QTime(9, 0), kSeoul));
        looks.commit(QStringLiteral("어제 낮 커밋"), seoul(8, 15, 0));
        looks.launch();
        QCOMPARE(looks.stored(), QStringList { QStringLiteral("3/8 15:00:00 어제 낮 커밋") });
        QCOMPARE(SettingKeys::commitsLookedAt.read(*looks.settings), seoul(9, 23, 50));
        // Over midnight, then a quit, then a start next morning.
        looks.commit(QStringLiteral("자정 직전 커밋"), seoul(9, 23, 58, 30));
        looks.now = seoul(10, 0, 0, 5);
        looks.capture->tick();
        QTRY_COMPARE(looks.stored().size(), 2);
        looks.now = seoul(10, 0, 1);
        looks.capture->stop();
        looks.now = seoul(10, 9, 0);
        looks.launch();
        QCOMPARE(looks.stored(),
            (QStringList {
                QStringLiteral("3/8 15:00:00 어제 낮 커밋"), QStringLiteral("3/9 23:58:30 자정 직전 커밋") }));
        QCOMPARE(SettingKeys::commitsLookedAt.read(*looks.settings), seoul(10, 9, 0));
    }

    // A start reads every day since the last look, within the days the journal keeps; without a
    // look remembered it reads today.
    void aStartCatchesUp_data()
    {
        QTest::addColumn<QDateTime>("lastLook"); // invalid: none
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("two days ago") << seoul(
            9, 17, 0) << QStringList { "3/9 17:00:08 그날 마지막", "3/10 15:00:00 다음 날", "3/11 08:00:00 오늘" };
        QTest::newRow("longer ago than the days kept")
            << seoul(9, 17, 0).addDays(-40)
            << QStringList { "3/8 12:00:00 그 전날", "3/9 17:00:08 그날 마지막", "3/10 15:00:00 다음 날",
                   "3/11 08:00:00 오늘" };
        QTest::newRow("never") << QDateTime() << QStringList { "3/11 08:00:00 오늘" };
    }
    void aStartCatchesUp()
    {
        QFETCH(QDateTime, lastLook);
        QFETCH(QStringList, stored);
        Looks looks(seoul(11, 9, 0));
        if (lastLook.isValid())
            SettingKeys::commitsLookedAt.write(*looks.settings, lastLook);
        // Older than the days the journal keeps; before the day of the last look.
        looks.commit(QStringLiteral("오래전"), seoul(11, 8, 0).addDays(-31));
        looks.commit(QStringLiteral("그 전날"), seoul(8, 12, 0));
        looks.commit(QStringLiteral("그날 마지막"), seoul(9, 17, 0, 8));
        looks.commit(QStringLiteral("다음 날"), seoul(10, 15, 0));
        looks.commit(QStringLiteral("오늘"), seoul(11, 8, 0));
        looks.launch();
        QCOMPARE(looks.stored(), stored);
        QCOMPARE(SettingKeys::commitsLookedAt.read(*looks.settings), seoul(11, 9, 0));
    }
};

TALLYDAY_TEST(CommitLookTest)
#include "CommitLookTest.moc"

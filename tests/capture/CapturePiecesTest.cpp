#include "PlatformFakes.h"
#include "TestRegistry.h"
#include "ZoneGuard.h"
#include "capture/CaptureDay.h"
#include "capture/IdleReading.h"
#include "capture/JournalOpening.h"
#include "core/EventStore.h"
#include "core/RetentionPurge.h"
#include "core/TodayTotals.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QDateTime kNoon = QDateTime(QDate(2026, 3, 9), QTime(3, 0), QTimeZone::utc()); // 12:00 in Seoul

ActivityEvent app(const QString& id, const QString& name, int fromSecond, int toSecond)
{
    return { kNoon.addSecs(fromSecond), kNoon.addSecs(toSecond), ActivityEvent::Kind::app, id, name, {}, {}, {} };
}

} // namespace

// The pieces the capture controller wires, each on its own.
class CapturePiecesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A journal that cannot be opened is tried again a few seconds after, then at doubling
    // intervals up to a few minutes; a clock set back does not put the next attempt off, and an
    // opened journal is tried no more.
    void aClosedJournalIsTriedAgainLessAndLessOften()
    {
        JournalOpening opening;
        const JournalClosed locked { CaptureStatus::Failure::busy, QStringLiteral("잠김") };
        QVERIFY(!opening.due(kNoon));
        QDateTime at = kNoon;
        for (const qint64 seconds : { 5, 10, 20, 40, 80, 160, 300, 300 }) {
            opening.failed(locked, at);
            QVERIFY2(!opening.due(at.addSecs(seconds - 1)), qPrintable(QString::number(seconds)));
            QVERIFY(opening.due(at.addSecs(seconds)));
            at = at.addSecs(seconds);
        }
        QVERIFY(opening.due(at.addSecs(-3600)));
        opening.opened();
        QVERIFY(!opening.due(at.addDays(1)));
    }

    // The day holds while the zone does; a zone set anew moves it at the next question, even
    // within the few seconds the zone is otherwise taken on trust.
    void theDayFollowsTheZone()
    {
        ZoneGuard seoul("Asia/Seoul");
        CaptureDay day;
        day.set(QDateTime(QDate(2026, 3, 9), QTime(0, 0), QTimeZone("Asia/Seoul")).toUTC());
        QCOMPARE(day.dayOf(kNoon), day.start());
        QVERIFY(day.zoneHolds(kNoon.addSecs(1)));
        {
            ZoneGuard newYork("America/New_York");
            QVERIFY(!day.zoneHolds(kNoon.addSecs(2)));
            QCOMPARE(day.dayOf(kNoon.addSecs(2)),
                QDateTime(QDate(2026, 3, 8), QTime(0, 0), QTimeZone("America/New_York")).toUTC());
        }
        QVERIFY(day.zoneHolds(kNoon.addSecs(3)));
        // The next day is another day, whatever the zone.
        QCOMPARE(day.dayOf(kNoon.addSecs(12 * 3600)), day.start().addDays(1));
    }

    // The desktop is asked only once the idle time could have reached the threshold.
    void theIdleTimeIsAskedOnlyWhenItCouldMatter()
    {
        auto monitor = std::make_shared<FakeIdleMonitor>();
        qint64 boot = 1000;
        IdleReading idle(
            monitor, [&boot] { return boot; }, 300);
        monitor->seconds = 10;
        QCOMPARE(idle.seconds(), 10.0);
        boot += 60'000;
        QCOMPARE(idle.seconds(), 70.0);
        QCOMPARE(monitor->asked, 1);
        boot += 240'000; // 310 s since the reading: the user may be idle now
        monitor->seconds = 2;
        QCOMPARE(idle.seconds(), 2.0);
        QCOMPARE(monitor->asked, 2);
        IdleReading unclocked(monitor, {}, 300);
        unclocked.seconds();
        unclocked.seconds();
        QCOMPARE(monitor->asked, 4);
    }

    // The running totals agree with the events, the event in progress counted, system applications
    // left out of the list but not out of the time.
    void todaysTotalsCountAsEventsClose()
    {
        TodayTotals today;
        today.set({ app(QStringLiteral("org.a"), QStringLiteral("A"), 0, 60) });
        today.append({ app(QStringLiteral("org.b"), QStringLiteral("B"), 60, 180),
            app(QStringLiteral("com.apple.loginwindow"), {}, 180, 200),
            { kNoon.addSecs(200), kNoon.addSecs(200), ActivityEvent::Kind::note, {}, {}, QStringLiteral("메모"), {},
                {} } });
        const auto open = app(QStringLiteral("org.a"), QStringLiteral("A"), 200, 290);
        QCOMPARE(today.recordedTime(std::nullopt), 200.0);
        QCOMPARE(today.recordedTime(open), 290.0);
        const QList<TodayTotals::AppTime> expected { { QStringLiteral("A"), QStringLiteral("org.a"), 150 },
            { QStringLiteral("B"), QStringLiteral("org.b"), 120 } };
        QCOMPARE(today.appTimes(open), expected);
        today.set({});
        QCOMPARE(today.recordedTime(std::nullopt), 0.0);
        QVERIFY(today.appTimes(std::nullopt).isEmpty());
    }

    // A clock set weeks ahead is not believed by the purge; one set back is, at once.
    void thePurgeBelievesOnlyAClockThatTimeCanExplain()
    {
        qint64 boot = 0;
        RetentionPurge purge([&boot] { return boot; }, kNoon);
        boot += 5000;
        QCOMPARE(purge.trusted(kNoon.addSecs(5)), kNoon.addSecs(5));
        boot += 5000;
        QCOMPARE(purge.trusted(kNoon.addDays(40)), kNoon.addSecs(10));
        boot += 5000;
        QCOMPARE(purge.trusted(kNoon.addSecs(-3600)), kNoon.addSecs(-3600));
    }

    // A file's purge runs over a connection of its own and is announced on the store's own
    // connection, which the pages listen to.
    void aFilesPurgeIsAnnouncedWhereThePagesListen()
    {
        QTemporaryDir folder;
        auto store = EventStore::open(folder.filePath(QStringLiteral("tallyday.sqlite")));
        const auto old = app(QStringLiteral("org.a"), QStringLiteral("A"), -40 * 86400, -40 * 86400 + 60);
        const auto recent = app(QStringLiteral("org.a"), QStringLiteral("A"), 0, 60);
        store.append({ old, recent });
        QSignalSpy announced(&store.changes(), &JournalChanges::eventsChanged);
        RetentionPurge::purgeInBackground(store, kNoon.addSecs(120));
        QVERIFY(announced.wait(10000));
        QVERIFY(store.events(old.start, QTimeZone::utc()).isEmpty());
        QCOMPARE(store.events(recent.start, QTimeZone::utc()), QList { recent });
    }
};

TALLYDAY_TEST(CapturePiecesTest)
#include "CapturePiecesTest.moc"

#include "ForeignLock.h"
#include "PlatformFakes.h"
#include "ReaderBeside.h"
#include "TestRegistry.h"
#include "ZoneGuard.h"
#include "capture/ActivityRecorder.h"
#include "capture/CaptureDay.h"
#include "capture/CaptureEnvironment.h"
#include "capture/CaptureStatus.h"
#include "capture/CommitSource.h"
#include "capture/DaySplit.h"
#include "capture/FrontApp.h"
#include "capture/IdleReading.h"
#include "capture/JournalFile.h"
#include "capture/JournalOpening.h"
#include "capture/JournalWriter.h"
#include "capture/NamingQueue.h"
#include "capture/OpenedJournal.h"
#include "core/EventStore.h"
#include "core/RetentionPurge.h"
#include "core/TodayTotals.h"
#include "platform/X11FrontWindow.h"
#include "platform/X11IdleMonitor.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

namespace {

const QDateTime kNoon = QDateTime(QDate(2026, 3, 9), QTime(3, 0), QTimeZone::utc()); // 12:00 in Seoul

ActivityEvent app(const QString& id, const QString& name, int fromSecond, int toSecond)
{
    return { kNoon.addSecs(fromSecond), kNoon.addSecs(toSecond), ActivityEvent::Kind::app, id, name, {}, {}, {} };
}

// A sample as "id|name|title", "none" for no sample.
QString describe(const std::optional<FrontApp>& sample)
{
    if (!sample)
        return QStringLiteral("none");
    return sample->bundleID + u'|' + sample->name + u'|' + sample->title.value_or(QStringLiteral("-"));
}

// Each piece of a split as "start-end" in the zone's local time, "MM-dd hh:mm".
QStringList pieces(const QList<ActivityEvent>& events, const QTimeZone& zone)
{
    QStringList shown;
    const QString format = QStringLiteral("MM-dd hh:mm");
    for (const auto& event : events)
        shown.append(
            event.start.toTimeZone(zone).toString(format) + u'-' + event.end.toTimeZone(zone).toString(format));
    return shown;
}

} // namespace

// The pieces the capture controller wires, each on its own.
class CapturePiecesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A journal that cannot be opened is tried again a few seconds after, then at doubling
    // intervals up to half a minute; a clock set back does not put the next attempt off, and an
    // opened journal is tried no more.
    void aClosedJournalIsTriedAgainLessAndLessOften()
    {
        JournalOpening opening;
        const JournalClosed locked { CaptureStatus::Failure::busy, QStringLiteral("잠김"), QStringLiteral("잠김") };
        QVERIFY(!opening.due(kNoon));
        QDateTime at = kNoon;
        // Tens of seconds at most: a lock that goes is followed by recording again within them.
        for (const qint64 seconds : { 5, 10, 20, 30, 30 }) {
            opening.failed(locked, at);
            QVERIFY2(!opening.due(at.addSecs(seconds - 1)), qPrintable(QString::number(seconds)));
            QVERIFY(opening.due(at.addSecs(seconds)));
            at = at.addSecs(seconds);
        }
        QVERIFY(opening.due(at.addSecs(-3600)));
        opening.opened();
        QVERIFY(!opening.due(at.addDays(1)));
    }

    // A controller's surroundings keep what the caller gave and take this desktop's for the rest:
    // the real clock with the clocks that count time since the start and since boot (a given
    // clock alone looks for no clock steps; a given monotonic clock also counts time asleep), and
    // the runtime folder for what a quit keeps when the folder beside the journal cannot take it.
    void theDesktopFillsWhatIsLeftEmpty_data()
    {
        QTest::addColumn<bool>("clockGiven");
        QTest::addColumn<bool>("elapsedGiven");
        QTest::addColumn<QString>("kept");

        QTest::newRow("nothing given") << false << false << QString();
        QTest::newRow("a clock") << true << false << QString();
        QTest::newRow("a clock and a monotonic one") << true << true << QString();
        QTest::newRow("a kept folder") << false << false << QStringLiteral("/kept/here");
    }
    void theDesktopFillsWhatIsLeftEmpty()
    {
        QFETCH(bool, clockGiven);
        QFETCH(bool, elapsedGiven);
        QFETCH(QString, kept);

        CaptureEnvironment given;
        given.front = std::make_shared<FakeFrontWindow>();
        given.idle = std::make_shared<FakeIdleMonitor>();
        given.session = std::make_shared<FakeSessionEvents>();
        if (clockGiven)
            given.clock = [] { return kNoon; };
        if (elapsedGiven)
            given.elapsed = [] { return qint64(42); };
        if (!kept.isEmpty())
            given.keptFolders = { kept };
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const CaptureEnvironment filled = std::move(given).withDesktop();
        const QDateTime after = QDateTime::currentDateTimeUtc();

        QVERIFY(filled.clock);
        if (clockGiven) {
            QCOMPARE(filled.clock(), kNoon);
        } else {
            const QDateTime now = filled.clock();
            QVERIFY2(now >= before && now <= after.addSecs(1), qPrintable(now.toString(Qt::ISODateWithMs)));
        }
        if (elapsedGiven) {
            QCOMPARE(filled.elapsed(), qint64(42));
            QCOMPARE(filled.sinceBoot(), qint64(42));
        } else if (clockGiven) {
            QVERIFY(!filled.elapsed);
            QVERIFY(!filled.sinceBoot);
        } else {
            const qint64 first = filled.elapsed();
            QVERIFY(first >= 0 && filled.elapsed() >= first);
            // The program started after the machine did.
            QVERIFY(filled.sinceBoot() >= filled.elapsed());
        }
        if (kept.isEmpty())
            QCOMPARE(filled.keptFolders.value(0),
                QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)));
        else
            QCOMPARE(filled.keptFolders, QStringList { kept });
    }

    // Without a front window given, the idle time is asked over the real front window's own
    // connection; with one given (a fake), the idle time has a connection of its own.
    void theIdleTimeComesOverTheFrontWindowsConnection()
    {
        const auto session = std::make_shared<FakeSessionEvents>();
        CaptureEnvironment bare;
        bare.session = session;
        bare.clock = [] { return kNoon; };
        const CaptureEnvironment desktop = std::move(bare).withDesktop();
        auto* front = dynamic_cast<X11FrontWindow*>(desktop.front.get());
        QVERIFY(front);
        QCOMPARE(desktop.idle.get(), static_cast<IdleMonitor*>(front));

        CaptureEnvironment faked;
        faked.session = session;
        faked.clock = [] { return kNoon; };
        faked.front = std::make_shared<FakeFrontWindow>();
        const CaptureEnvironment alone = std::move(faked).withDesktop();
        QVERIFY(dynamic_cast<X11IdleMonitor*>(alone.idle.get()));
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

    // The journal's path names the file that is open until it is removed, replaced by another file
    // (a copy put back) or by a link, whatever the link points to.
    void theJournalFileKnowsItsFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("gone");
        QTest::newRow("left alone") << QStringLiteral("none") << false;
        QTest::newRow("written to") << QStringLiteral("write") << false;
        QTest::newRow("removed") << QStringLiteral("remove") << true;
        QTest::newRow("a copy put back") << QStringLiteral("replace") << true;
        QTest::newRow("a link to itself put in its place") << QStringLiteral("link") << true;
    }

    void theJournalFileKnowsItsFile()
    {
        QFETCH(QString, change);
        QFETCH(bool, gone);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const auto write = [](const QString& file, const QByteArray& bytes) {
            QFile out(file);
            return out.open(QIODevice::WriteOnly | QIODevice::Append) && out.write(bytes) == bytes.size();
        };
        QVERIFY(write(path, "journal"));
        JournalFile file;
        file.opened(path);
        const QString aside = folder.filePath(QStringLiteral("aside.sqlite"));
        if (change == QStringLiteral("write")) {
            QVERIFY(write(path, " more"));
        } else if (change == QStringLiteral("remove")) {
            QVERIFY(QFile::remove(path));
        } else if (change == QStringLiteral("replace")) {
            QVERIFY(write(aside, "copy"));
            QVERIFY(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()) == 0);
        } else if (change == QStringLiteral("link")) {
            QVERIFY(QFile::rename(path, aside));
            QVERIFY(QFile::link(aside, path));
        }
        QCOMPARE(file.gone(), gone);
        JournalFile inMemory;
        inMemory.opened(QStringLiteral(":memory:"));
        QVERIFY(!inMemory.gone());
    }

    // Today's events are those that start within the day: not an earlier day's, nor a later one's
    // (a clock set back, a kept file of tomorrow).
    void todayIsWhatStartsWithinTheDay_data()
    {
        QTest::addColumn<qint64>("fromStartMs");
        QTest::addColumn<bool>("today");
        QTest::newRow("a moment before midnight") << qint64(-1) << false;
        QTest::newRow("at midnight") << qint64(0) << true;
        QTest::newRow("the day's last moment") << qint64(24 * 3600 * 1000 - 1) << true;
        QTest::newRow("the next midnight") << qint64(24 * 3600 * 1000) << false;
        QTest::newRow("a later day") << qint64(3 * 24 * 3600 * 1000) << false;
    }

    void todayIsWhatStartsWithinTheDay()
    {
        QFETCH(qint64, fromStartMs);
        QFETCH(bool, today);
        ZoneGuard seoul("Asia/Seoul");
        CaptureDay day;
        day.set(QDateTime(QDate(2026, 3, 9), QTime(0, 0), QTimeZone("Asia/Seoul")).toUTC());
        const QDateTime at = day.start().addMSecs(fromStartMs);
        const ActivityEvent event { at, at.addSecs(5), ActivityEvent::Kind::note, {}, {}, QStringLiteral("메모"), {},
            {} };
        QCOMPARE(day.within({ event }).size(), today ? 1 : 0);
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
    // connection, which the pages listen to. Its end leaves the store's connection alone: it
    // neither interrupts its statements nor waits for it to close.
    void aFilesPurgeIsAnnouncedWhereThePagesListen()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("stayed open")));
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

    // The status line's cases in their order of precedence: each row turns on one case and every
    // case below it, so the row's own case must win.
    void theStatusTakesTheCaseThatComesFirst_data()
    {
        QTest::addColumn<bool>("failing");
        QTest::addColumn<int>("pausedMinutes"); // > 0: paused until then; < 0: a pause that ended
        QTest::addColumn<bool>("offHours");
        QTest::addColumn<bool>("idle");
        QTest::addColumn<bool>("excluded");
        QTest::addColumn<int>("expected");
        using C = CaptureStatus::Case;
        QTest::newRow("a failing store beats all") << true << 30 << true << true << true << int(C::failing);
        QTest::newRow("a pause beats the hours") << false << 30 << true << true << true << int(C::paused);
        QTest::newRow("a pause that ended counts no more") << false << -30 << true << true << true << int(C::offHours);
        QTest::newRow("off hours beat idleness") << false << 0 << true << true << true << int(C::offHours);
        QTest::newRow("idleness beats an excluded application") << false << 0 << false << true << true << int(C::idle);
        QTest::newRow("an excluded application") << false << 0 << false << false << true << int(C::excludedApp);
        QTest::newRow("else recording") << false << 0 << false << false << false << int(C::recording);
    }

    void theStatusTakesTheCaseThatComesFirst()
    {
        QFETCH(bool, failing);
        QFETCH(int, pausedMinutes);
        QFETCH(bool, offHours);
        QFETCH(bool, idle);
        QFETCH(bool, excluded);
        QFETCH(int, expected);
        ActivityRecorder recorder;
        recorder.policy.zone = QTimeZone("Asia/Seoul");
        recorder.policy.workDays = { 2, 3, 4, 5, 6 };
        recorder.policy.workMinutes
            = offHours ? RecordingPolicy::MinuteRange { 0, 60 } : RecordingPolicy::MinuteRange { 8 * 60, 21 * 60 };
        if (pausedMinutes != 0)
            recorder.policy.pausedUntil = kNoon.addSecs(pausedMinutes * 60);
        if (idle)
            recorder.idleSince = kNoon.addSecs(-600);
        const FrontApp sample { QStringLiteral("org.a"), QStringLiteral("A"), {}, {} };
        if (excluded)
            recorder.policy.excludedApps = { sample.bundleID };
        const auto failure = failing ? std::optional(CaptureStatus::Failure::diskFull) : std::nullopt;
        const CaptureStatus status = CaptureStatus::decide(failure, recorder, kNoon, sample);
        QCOMPARE(int(status.kind), expected);
        if (status.kind == CaptureStatus::Case::paused)
            QCOMPARE(status.pausedUntil, *recorder.policy.pausedUntil);
        if (status.kind == CaptureStatus::Case::failing)
            QCOMPARE(status.failure, CaptureStatus::Failure::diskFull);
    }

    // What the front window makes of a sample: none without an identifier, our own window
    // continuing the last sample, the name falling back to the identifier, and a title only where
    // titles may be read and there is one.
    void theFrontWindowMakesASample_data()
    {
        QTest::addColumn<bool>("window");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title"); // null: the window has none
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("titles");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no window") << false << QString() << QString() << QString() << false << true << "none";
        QTest::newRow("no identifier") << true << ""
                                       << "A"
                                       << "t" << false << true << "none";
        QTest::newRow("a window with its title") << true << "org.a"
                                                 << "A"
                                                 << "t" << false << true << "org.a|A|t";
        QTest::newRow("titles not to be read") << true << "org.a"
                                               << "A"
                                               << "t" << false << false << "org.a|A|-";
        QTest::newRow("an empty title") << true << "org.a"
                                        << "A"
                                        << "" << false << true << "org.a|A|-";
        QTest::newRow("no title") << true << "org.a"
                                  << "A" << QString() << false << true << "org.a|A|-";
        QTest::newRow("no name: the identifier") << true << "org.a"
                                                 << ""
                                                 << "t" << false << true << "org.a|org.a|t";
        QTest::newRow("our own window continues the last") << true << "org.tallyday"
                                                           << "Tallyday"
                                                           << "t" << true << true << "org.last|Last|before";
    }

    void theFrontWindowMakesASample()
    {
        QFETCH(bool, window);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(bool, own);
        QFETCH(bool, titles);
        QFETCH(QString, expected);
        std::optional<FrontWindowSample> sample;
        if (window) {
            sample = FrontWindowSample { id, name, title.isNull() ? std::nullopt : std::optional(title), 42, own };
        }
        const FrontApp last { QStringLiteral("org.last"), QStringLiteral("Last"), QStringLiteral("before"), {} };
        QCOMPARE(describe(FrontApp::of(sample, titles, last)), expected);
    }

    // A stretch over a local midnight is cut there, one piece per day; a stretch ending exactly at
    // midnight and one of no length stay whole. Under a daylight-saving change the cut falls on the
    // day's own midnight, not 24 hours after the last.
    void aStretchOverMidnightIsCutThere_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDateTime>("start"); // local
        QTest::addColumn<QDateTime>("end"); // local
        QTest::addColumn<QStringList>("expected");
        const auto at = [](const char* zone, int month, int day, int hour, int minute) {
            return QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone(zone));
        };
        QTest::newRow("within a day") << "Asia/Seoul" << at("Asia/Seoul", 3, 9, 9, 0) << at("Asia/Seoul", 3, 9, 10, 0)
                                      << QStringList { "03-09 09:00-03-09 10:00" };
        QTest::newRow("over midnight") << "Asia/Seoul" << at("Asia/Seoul", 3, 9, 23, 50)
                                       << at("Asia/Seoul", 3, 10, 0, 10)
                                       << QStringList { "03-09 23:50-03-10 00:00", "03-10 00:00-03-10 00:10" };
        QTest::newRow("over two midnights")
            << "Asia/Seoul" << at("Asia/Seoul", 3, 9, 23, 0) << at("Asia/Seoul", 3, 11, 1, 0)
            << QStringList { "03-09 23:00-03-10 00:00", "03-10 00:00-03-11 00:00", "03-11 00:00-03-11 01:00" };
        QTest::newRow("ending at midnight")
            << "Asia/Seoul" << at("Asia/Seoul", 3, 9, 23, 0) << at("Asia/Seoul", 3, 10, 0, 0)
            << QStringList { "03-09 23:00-03-10 00:00" };
        QTest::newRow("no length at midnight")
            << "Asia/Seoul" << at("Asia/Seoul", 3, 10, 0, 0) << at("Asia/Seoul", 3, 10, 0, 0)
            << QStringList { "03-10 00:00-03-10 00:00" };
        // The clocks go forward at 02:00 on 8 March: that day has 23 hours.
        QTest::newRow("over a short day")
            << "America/New_York" << at("America/New_York", 3, 7, 23, 0) << at("America/New_York", 3, 9, 1, 0)
            << QStringList { "03-07 23:00-03-08 00:00", "03-08 00:00-03-09 00:00", "03-09 00:00-03-09 01:00" };
    }

    void aStretchOverMidnightIsCutThere()
    {
        QFETCH(QString, zone);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QStringList, expected);
        const QTimeZone timeZone(zone.toUtf8());
        const ActivityEvent stretch { start.toUTC(), end.toUTC(), ActivityEvent::Kind::app, QStringLiteral("org.a"),
            QStringLiteral("A"), QStringLiteral("제목"), {}, {} };
        const auto split = DaySplit::split({ stretch }, timeZone);
        QCOMPARE(pieces(split, timeZone), expected);
        for (const auto& piece : split) {
            QCOMPARE(piece.appBundleID, stretch.appBundleID);
            QCOMPARE(piece.title, stretch.title);
        }
    }

    // File changes in a folder git has not named yet wait for its name, and so does every later
    // batch, even one whose folder is named at once: the events are stored in the order they came,
    // each with its folder's project name. A flush stores what waits at once.
    void fileChangesWaitForTheirFolderToBeNamed()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("work")));
        const QString work = root.filePath(QStringLiteral("work"));
        const QString gone = root.filePath(QStringLiteral("gone"));
        CommitSource commits(true);
        QList<ActivityEvent> saved;
        NamingQueue queue(commits, [&saved](const QList<ActivityEvent>& events) { saved += events; });
        queue.add({ work + QStringLiteral("/a.txt") }, kNoon);
        queue.add({ gone + QStringLiteral("/b.txt") }, kNoon.addSecs(1));
        QVERIFY(saved.isEmpty());
        QTRY_COMPARE(saved.size(), 2);
        QCOMPARE(saved[0].title, QStringLiteral("a.txt"));
        QCOMPARE(saved[0].projectHint, QStringLiteral("work"));
        QCOMPARE(saved[0].start, kNoon);
        QCOMPARE(saved[1].title, QStringLiteral("b.txt"));
        QCOMPARE(saved[1].projectHint, QStringLiteral("gone"));

        // A folder named before is stored at once; an unnamed one is stored by a flush without the wait.
        queue.add({ work + QStringLiteral("/c.txt") }, kNoon.addSecs(2));
        QCOMPARE(saved.size(), 3);
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("other")));
        queue.add({ root.filePath(QStringLiteral("other/d.txt")) }, kNoon.addSecs(3));
        QCOMPARE(saved.size(), 3);
        queue.flush();
        QCOMPARE(saved.size(), 4);
        QCOMPARE(saved[3].projectHint, QStringLiteral("other"));
    }

    // An inbox round that waits for its folders' names waits in the same line: behind a batch of
    // file changes still being named, and ahead of the batches after it. A flush drops it (the
    // inbox keeps its lines for the next start) and stores the file changes.
    void anInboxRoundWaitsInLineWithTheFileChanges()
    {
        QTemporaryDir root;
        for (const char* name : { "first", "inbox", "last", "late" })
            QVERIFY(QDir(root.path()).mkpath(QString::fromLatin1(name)));
        CommitSource commits(true);
        QStringList order;
        NamingQueue queue(commits, [&order](const QList<ActivityEvent>& events) {
            for (const auto& event : events)
                order.append(event.title.value_or(QString()));
        });
        queue.add({ root.filePath(QStringLiteral("first/a.txt")) }, kNoon);
        queue.whenNamed(
            { root.filePath(QStringLiteral("inbox")) }, [&order] { order.append(QStringLiteral("inbox")); });
        queue.add({ root.filePath(QStringLiteral("last/b.txt")) }, kNoon.addSecs(1));
        QVERIFY(order.isEmpty());
        QTRY_COMPARE(
            order, (QStringList { QStringLiteral("a.txt"), QStringLiteral("inbox"), QStringLiteral("b.txt") }));

        queue.whenNamed({ root.filePath(QStringLiteral("late")) }, [&order] { order.append(QStringLiteral("late")); });
        queue.add({ root.filePath(QStringLiteral("late/c.txt")) }, kNoon.addSecs(2));
        queue.flush();
        QCOMPARE(order.last(), QStringLiteral("c.txt"));
        QVERIFY(!order.contains(QStringLiteral("late")));
    }

    // A journal that cannot be opened before the start (locked by another program, or no journal
    // at all) answers why, in the status's terms and the error line's words; it never throws. One
    // that opens is brought up to date, purged and read for the day.
    void aPreparedJournalSaysWhyItIsClosed_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("failure"); // -1: opened
        QTest::newRow("sound") << "sound" << -1;
        QTest::newRow("locked") << "locked" << int(CaptureStatus::Failure::busy);
        QTest::newRow("damaged") << "damaged" << int(CaptureStatus::Failure::other);
    }

    void aPreparedJournalSaysWhyItIsClosed()
    {
        QFETCH(QString, state);
        QFETCH(int, failure);
        ZoneGuard seoul("Asia/Seoul");
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const auto old = app(QStringLiteral("org.a"), QStringLiteral("A"), -40 * 86400, -40 * 86400 + 60);
        const auto recent = app(QStringLiteral("org.a"), QStringLiteral("A"), 0, 60);
        if (state == QStringLiteral("damaged")) {
            QFile damaged(file);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write(QByteArray(8192, 'x'));
        } else {
            EventStore::open(file).append({ old, recent });
        }
        std::optional<ForeignLock> lock;
        if (state == QStringLiteral("locked")) {
            lock.emplace(file);
            QVERIFY(lock->held());
        }
        if (failure >= 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the journal cannot be opened now")));
        auto future = PreparedJournal::prepareInBackground(kNoon.addSecs(120), file);
        future.waitForFinished();
        const PreparedJournal prepared = future.result();
        QCOMPARE(prepared.file, file);
        QCOMPARE(prepared.day, QDateTime(QDate(2026, 3, 9), QTime(0, 0), QTimeZone("Asia/Seoul")).toUTC());
        if (failure < 0) {
            QVERIFY(!prepared.closed);
            QCOMPARE(prepared.today, QList { recent });
            QVERIFY(EventStore::open(file).events(old.start, QTimeZone::utc()).isEmpty());
            return;
        }
        QVERIFY(prepared.closed);
        QCOMPARE(int(prepared.closed->failure), failure);
        QVERIFY(prepared.today.isEmpty());
        QVERIFY2(prepared.closed->errorLine.startsWith(QStringLiteral("저장소를 열지 못했습니다: ")),
            qPrintable(prepared.closed->errorLine));
        if (state == QStringLiteral("locked"))
            QVERIFY(prepared.closed->errorLine.endsWith(JournalWriter::lockedReason()));
    }

    // The journal made ready on a worker while no store holds the file (the start, a retry of a
    // closed journal) is opened the store's way, yet its end fails no read of a page reading
    // beside it on a connection of its own.
    void aPreparedJournalLeavesTheReadersBesideItAlone()
    {
        ZoneGuard seoul("Asia/Seoul");
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const auto recent = app(QStringLiteral("org.a"), QStringLiteral("A"), 0, 60);
        EventStore::open(file).append({ recent });
        ReaderBeside reader(file, recent.start);
        QTRY_VERIFY(reader.reads() > 0);
        auto future = PreparedJournal::prepareInBackground(kNoon.addSecs(120), file);
        future.waitForFinished();
        const int readsBeforeTheEnd = reader.reads();
        // Reads go on after the worker's store closed.
        QTRY_VERIFY(reader.reads() > readsBeforeTheEnd);
        const QStringList failures = reader.stop();
        QVERIFY(!future.result().closed);
        QCOMPARE(future.result().today, QList { recent });
        QCOMPARE(failures.mid(0, 3), QStringList());
        // The last to close folds the log back: the file stands alone again.
        EventStore::open(file);
        QVERIFY(!QFile::exists(file + QStringLiteral("-wal")));
    }

    // A store given to the controller is the one it records in, whatever was prepared; a journal
    // prepared as closed is not opened again on the window's thread; one prepared for another day
    // is read again for this one.
    void anOpenedJournalKeepsWhatItWasGiven()
    {
        ZoneGuard seoul("Asia/Seoul");
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const auto inFile = app(QStringLiteral("org.file"), QStringLiteral("F"), 0, 60);
        EventStore::open(file).append({ inFile });
        const JournalClosed locked { CaptureStatus::Failure::busy, QStringLiteral("잠김"), QStringLiteral("잠김") };
        const QDateTime day = QDateTime(QDate(2026, 3, 9), QTime(0, 0), QTimeZone("Asia/Seoul")).toUTC();

        auto given = EventStore::inMemory();
        const auto inMemory = app(QStringLiteral("org.given"), QStringLiteral("G"), 0, 60);
        given.append({ inMemory });
        const auto kept = OpenedJournal::open(std::move(given), PreparedJournal { file, day, {}, locked }, kNoon);
        QVERIFY(kept.store);
        QVERIFY(!kept.closed);
        QCOMPARE(kept.today, QList { inMemory });

        const auto closed = OpenedJournal::open(std::nullopt, PreparedJournal { file, day, {}, locked }, kNoon);
        QVERIFY(!closed.store);
        QCOMPARE(closed.closed->failure, CaptureStatus::Failure::busy);
        QCOMPARE(closed.error, QStringLiteral("잠김"));

        // One prepared for another day (an attempt that ran over midnight) is not opened, purged
        // and read here: it goes back to a worker.
        const auto old = app(QStringLiteral("org.old"), QStringLiteral("O"), -40 * 86400, -40 * 86400 + 60);
        EventStore::open(file).append({ old });
        const auto stale = app(QStringLiteral("org.stale"), QStringLiteral("S"), -86400, -86400 + 60);
        const auto again = OpenedJournal::open(
            std::nullopt, PreparedJournal { file, day.addDays(-1), { stale }, std::nullopt }, kNoon);
        QVERIFY(again.stale);
        QVERIFY(!again.store);
        QVERIFY(!again.closed);
        QVERIFY(again.today.isEmpty());
        QCOMPARE(again.file, file);
        QCOMPARE(EventStore::open(file).count(ActivityEvent::Kind::app, old.start, old.end), 1); // not purged here
    }

    // An attempt that came back with a passed day is due again at once; a closed journal the user
    // looks at is tried at once rather than when its pause ends, one attempt at a time.
    void aStaleOrLookedAtJournalIsTriedAtOnce()
    {
        const JournalClosed locked { CaptureStatus::Failure::busy, QStringLiteral("잠김"), QStringLiteral("잠김") };
        JournalOpening opening;
        opening.hurry(kNoon);
        QVERIFY(!opening.due(kNoon)); // nothing to try
        opening.again(kNoon);
        QVERIFY(opening.due(kNoon));
        QVERIFY(opening.expected());
        QTemporaryDir folder;
        opening.attempt(kNoon, folder.filePath(QStringLiteral("tallyday.sqlite"))).waitForFinished();
        QVERIFY(!opening.due(kNoon)); // under way
        opening.failed(locked, kNoon);
        opening.failed(locked, kNoon.addSecs(5));
        QVERIFY(!opening.due(kNoon.addSecs(6)));
        opening.hurry(kNoon.addSecs(6));
        QVERIFY(opening.due(kNoon.addSecs(6)));
        opening.opened();
        QVERIFY(!opening.expected());
    }
};

TALLYDAY_TEST(CapturePiecesTest)
#include "CapturePiecesTest.moc"

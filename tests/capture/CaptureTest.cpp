#include "EnvironmentGuard.h"
#include "FakeCaptureEnvironment.h"
#include "ForeignLock.h"
#include "ProgramFiles.h"
#include "TestRegistry.h"

#include "PlatformFakes.h"
#include "ZoneGuard.h"
#include "accounts/AccountServices.h"
#include "capture/Capture.h"
#include "capture/CaptureJournal.h"
#include "capture/WaitingEdits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <ctime>
#include <unistd.h>

namespace {

// How long the store's connection waits for another connection's lock, as SQLite has it.
int busyWait(const EventStore& store)
{
    return store.db().read([](QSqlDatabase& db) {
        QSqlQuery query = DatabaseQueue::run(db, QStringLiteral("PRAGMA busy_timeout"));
        return query.next() ? query.value(0).toInt() : -1;
    });
}

const QTimeZone kSeoul("Asia/Seoul");

QDateTime seoul(int day, int h, int m, int s = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(h, m, s), kSeoul).toUTC();
}

FrontWindowSample window(const QString& id, const QString& name, const QString& title)
{
    return { id, name, title, 4242, false };
}

const FrontWindowSample kCode
    = window(QStringLiteral("com.microsoft.VSCode"), QStringLiteral("Code"), QStringLiteral("main.cpp — tallyday"));
const FrontWindowSample kDocs
    = window(QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), QStringLiteral("설계 문서"));
const FrontWindowSample kVault
    = window(QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC"), QStringLiteral("금고"));
const FrontWindowSample kOwn { QStringLiteral("app.tallyday.Tallyday"), QStringLiteral("Tallyday"),
    QStringLiteral("업무일지"), 1, true };

QString describe(const ActivityEvent& e)
{
    auto clock = [](const QDateTime& t) { return t.toTimeZone(kSeoul).toString(QStringLiteral("HH:mm:ss")); };
    return QStringLiteral("%1|%2|%3|%4-%5")
        .arg(ActivityEvent::word(e.kind), e.appName.value_or(QString()), e.title.value_or(QString()), clock(e.start),
            clock(e.end));
}

QString statusWord(const CaptureStatus& status)
{
    switch (status.kind) {
    case CaptureStatus::Case::paused:
        return QStringLiteral("paused");
    case CaptureStatus::Case::recording:
        return QStringLiteral("recording");
    case CaptureStatus::Case::idle:
        return QStringLiteral("idle");
    case CaptureStatus::Case::excludedApp:
        return QStringLiteral("excludedApp");
    case CaptureStatus::Case::offHours:
        return QStringLiteral("offHours");
    case CaptureStatus::Case::failing:
        return QStringLiteral("failing");
    }
    return {};
}

// A capture controller on an in-memory store with fake desktop layers and a settable clock.
struct Harness {
    QTemporaryDir folder;
    QDateTime now;
    std::unique_ptr<QSettings> settings;
    std::shared_ptr<FakeFrontWindow> front = std::make_shared<FakeFrontWindow>();
    std::shared_ptr<FakeIdleMonitor> idle = std::make_shared<FakeIdleMonitor>();
    std::shared_ptr<FakeSessionEvents> session = std::make_shared<FakeSessionEvents>();
    QList<CaptureAccountSource> accounts;
    bool readsCalendar = false;
    std::function<qint64()> elapsed; // none: clock steps are not looked for
    std::optional<PreparedJournal> prepared; // for the next controller made without a store
    QString kept; // where a quit keeps what the journal did not take, when not beside it
    bool keptWhereTheDesktopSays = false; // in the runtime folders, as the program has them
    std::unique_ptr<Capture> capture;

    explicit Harness(QDateTime start, std::optional<EventStore> store = EventStore::inMemory())
        : now(start)
    {
        settings = std::make_unique<QSettings>(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        make(std::move(store));
    }

    void make(std::optional<EventStore> store)
    {
        CaptureEnvironment environment = fakeCaptureEnvironment([this] { return now; }, settings.get(), folder.path());
        // The harness drives fakes and accounts of its own.
        environment.front = front;
        environment.idle = idle;
        environment.session = session;
        environment.accounts = accounts;
        environment.readsCalendar = readsCalendar;
        environment.elapsed = elapsed;
        if (!keptWhereTheDesktopSays)
            environment.keptFolders = { kept.isEmpty() ? folder.filePath(QStringLiteral("run")) : kept };
        environment.prepared = std::exchange(prepared, std::nullopt);
        capture = std::make_unique<Capture>(std::move(store), environment);
    }

    // Makes the controller over the journal at `path` as a launch does: read on a worker first,
    // then opened. False when the worker did not answer in time.
    bool launchOver(const QString& path)
    {
        auto preparing = PreparedJournal::prepareInBackground(now, path);
        if (!QTest::qWaitFor([&] { return preparing.isFinished(); }, 15000))
            return false;
        prepared = preparing.result();
        make(std::nullopt);
        return true;
    }

    void tickAt(const QDateTime& at, std::optional<FrontWindowSample> sample, double idleSeconds = 0)
    {
        now = at;
        front->front = std::move(sample);
        idle->seconds = idleSeconds;
        capture->tick();
    }

    QStringList stored()
    {
        QStringList rows;
        for (const auto& e : capture->store()->events(now, kSeoul))
            rows.append(describe(e));
        return rows;
    }
};

ActivityEvent note(const QDateTime& at, const QString& text)
{
    return { at, at.addSecs(5), ActivityEvent::Kind::note, {}, {}, text, {}, {} };
}

QByteArray sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

QStringList described(const QList<ActivityEvent>& events)
{
    QStringList rows;
    for (const auto& event : events)
        rows.append(describe(event));
    return rows;
}

// A journal that takes no events, as a full disk makes it.
// Keeps every thread of the shared pool busy while it lives, so that work handed to a worker
// waits until it goes.
class BusyWorkers {
public:
    BusyWorkers()
        : m_count(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_count; ++i)
            QThreadPool::globalInstance()->start([this] {
                m_started.release();
                m_release.acquire();
                m_done.release();
            });
        m_started.acquire(m_count);
    }
    ~BusyWorkers()
    {
        m_release.release(m_count);
        m_done.acquire(m_count);
    }

private:
    int m_count;
    QSemaphore m_started;
    QSemaphore m_release;
    QSemaphore m_done;
};

void refuseInserts(EventStore& store)
{
    store.db().write([](QSqlDatabase& db) {
        DatabaseQueue::run(db,
            QStringLiteral("CREATE TRIGGER full BEFORE INSERT ON activity_event BEGIN SELECT "
                           "RAISE(ABORT, 'database or disk is full'); END"));
    });
}

void takeInserts(EventStore store)
{
    store.db().write([](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER full")); });
}

} // namespace

class CaptureTest : public QObject {
    Q_OBJECT

    std::optional<ZoneGuard> m_zone;

private Q_SLOTS:
    void initTestCase() { m_zone.emplace("Asia/Seoul"); }
    void cleanupTestCase() { m_zone.reset(); }

    // A scripted Monday: window switches, our own window, an excluded application, idle at the
    // threshold, lock, sleep and a pause, with the exact rows and status after every step.
    void playsADay()
    {
        Harness h(seoul(9, 7, 59, 50));
        h.capture->start(); // connects lock, sleep and activation; no event loop runs here, so no timer fires
        struct Step {
            QDateTime at;
            std::optional<FrontWindowSample> front;
            double idle;
            std::function<void(Harness&)> action;
            QString status;
            QStringList newRows;
        };
        const QList<Step> steps {
            { seoul(9, 7, 59, 55), kCode, 0, {}, "offHours", {} },
            { seoul(9, 8, 0, 0), kCode, 0, {}, "recording", {} },
            { seoul(9, 8, 0, 5), kCode, 0, {}, "recording", {} },
            { seoul(9, 8, 0, 10), kDocs, 0, {}, "recording", { "window|Code|main.cpp — tallyday|08:00:00-08:00:10" } },
            { seoul(9, 8, 0, 15), kOwn, 0, {}, "recording", {} },
            { seoul(9, 8, 0, 20), kVault, 0, {}, "excludedApp", { "window|Firefox|설계 문서|08:00:10-08:00:20" } },
            { seoul(9, 8, 0, 25), kCode, 0, {}, "recording", {} },
            { seoul(9, 8, 5, 0), kCode, 299, {}, "recording", {} },
            { seoul(9, 8, 6, 0), kCode, 300, {}, "idle", { "window|Code|main.cpp — tallyday|08:00:25-08:01:00" } },
            { seoul(9, 8, 10, 0), kCode, 540, {}, "idle", {} },
            { seoul(9, 8, 10, 5), kCode, 2, {}, "recording", { "idle|||08:01:00-08:10:03" } },
            { seoul(9, 8, 10, 10), kCode, 0, [](Harness& h) { h.session->lock(); }, "recording",
                { "window|Code|main.cpp — tallyday|08:10:03-08:10:10" } },
            { seoul(9, 8, 20, 0), kCode, 0, [](Harness& h) { h.session->unlock(); }, "recording", {} },
            { seoul(9, 8, 20, 5), kCode, 0, [](Harness& h) { h.session->sleep(); }, "recording",
                { "window|Code|main.cpp — tallyday|08:20:00-08:20:05" } },
            { seoul(9, 9, 0, 0), kCode, 0, [](Harness& h) { h.session->wake(); }, "recording", {} },
            { seoul(9, 9, 0, 5), kCode, 0, [](Harness& h) { h.capture->setPause(seoul(9, 9, 30)); }, "paused",
                { "window|Code|main.cpp — tallyday|09:00:00-09:00:05" } },
            { seoul(9, 9, 10, 0), kDocs, 0, {}, "paused", {} },
            // A pause whose end is exactly now no longer counts.
            { seoul(9, 9, 30, 0), kDocs, 0, {}, "recording", {} },
            { seoul(9, 21, 0, 0), kDocs, 0, {}, "offHours", { "window|Firefox|설계 문서|09:30:00-21:00:00" } },
        };
        QStringList expected;
        int index = 0;
        for (const auto& step : steps) {
            h.now = step.at;
            h.front->front = step.front;
            h.idle->seconds = step.idle;
            if (step.action)
                step.action(h);
            else
                h.capture->tick();
            expected += step.newRows;
            const auto where = QStringLiteral("step %1").arg(index++);
            QVERIFY2(statusWord(h.capture->status()) == step.status,
                qPrintable(where + QStringLiteral(": ") + statusWord(h.capture->status())));
            QVERIFY2(h.stored() == expected,
                qPrintable(where + QStringLiteral(": ") + h.stored().join(QStringLiteral(" ; "))));
        }
        QCOMPARE(h.capture->status(), CaptureStatus::offHours());
        QCOMPARE(h.capture->todayEvents().size(), expected.size());
        QCOMPARE(h.settings->value(QStringLiteral("pausedUntil")).toDateTime(), seoul(9, 9, 30));
    }

    // Asking the desktop for the idle time wakes the program, so it is asked only once the time
    // since the last reading could have brought it to the threshold, and at every tick while the
    // user is idle. The idle stretch still starts and ends where a reading at every tick puts it.
    void idleIsAskedOnlyWhenItCouldCount_data()
    {
        // Seconds after 10:00, the idle time at that moment, and whether it is asked.
        using Tick = std::tuple<int, double, bool>;
        QTest::addColumn<QList<Tick>>("ticks");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("a busy user") << QList<Tick> { { 0, 0, true }, { 5, 1, false }, { 100, 0, false },
            { 250, 2, false } } << QStringLiteral("recording")
                                     << QStringList {};
        // Input at 100 s is not seen until the reading at 300 s, which could have been 300 and is 200.
        QTest::newRow("idle, then back") << QList<Tick> { { 0, 0, true }, { 100, 0, false }, { 300, 200, true },
            { 395, 295, false }, { 400, 300, true }, { 405, 305, true }, { 410, 1, true } }
                                         << QStringLiteral("recording")
                                         << QStringList { "window|Code|main.cpp — tallyday|10:00:00-10:01:40",
                                                "idle|||10:01:40-10:06:49" };
    }

    void idleIsAskedOnlyWhenItCouldCount()
    {
        using Tick = std::tuple<int, double, bool>;
        QFETCH(QList<Tick>, ticks);
        QFETCH(QString, status);
        QFETCH(QStringList, rows);
        const QDateTime start = seoul(9, 10, 0);
        Harness h(start);
        qint64 elapsedMs = 0;
        h.elapsed = [&elapsedMs] { return elapsedMs; };
        h.make(EventStore::inMemory());
        for (const auto& [seconds, idle, asked] : ticks) {
            elapsedMs = seconds * 1000LL;
            const int before = h.idle->asked;
            h.tickAt(start.addSecs(seconds), kCode, idle);
            QVERIFY2((h.idle->asked > before) == asked, qPrintable(QStringLiteral("at %1 s").arg(seconds)));
        }
        QCOMPARE(statusWord(h.capture->status()), status);
        QCOMPARE(h.stored(), rows);
    }

    void equalStatusNotifiesNothing()
    {
        Harness h(seoul(9, 10, 0));
        QSignalSpy spy(h.capture.get(), &Capture::statusChanged);
        h.tickAt(seoul(9, 10, 0, 5), kCode);
        h.tickAt(seoul(9, 10, 0, 10), kCode);
        QCOMPARE(spy.count(), 0); // recording from the start
        h.capture->setPause(seoul(9, 11, 0));
        h.capture->setPause(seoul(9, 11, 0));
        QCOMPARE(spy.count(), 1);
    }

    // A stretch open at midnight is stored up to midnight; the rest opens in the new day.
    void midnightSplitsOpenEvent()
    {
        Harness h(seoul(9, 23, 50));
        h.capture->updatePolicy([](RecordingPolicy& p) {
            p.workDays = { 1, 2, 3, 4, 5, 6, 7 };
            p.workMinutes = { 0, 1440 };
        });
        h.tickAt(seoul(9, 23, 59, 50), kCode);
        h.tickAt(seoul(10, 0, 0, 5), kCode);
        QCOMPARE(h.capture->day(), seoul(10, 0, 0));
        QVERIFY(h.capture->todayEvents().isEmpty());
        h.tickAt(seoul(10, 0, 1, 0), kDocs);
        QCOMPARE(h.stored(), QStringList { "window|Code|main.cpp — tallyday|00:00:00-00:01:00" });
        h.now = seoul(9, 12, 0);
        QCOMPARE(h.stored(), QStringList { "window|Code|main.cpp — tallyday|23:59:50-00:00:00" });
        // The past day is read back from the store.
        const auto journal = captureJournal(*h.capture);
        QCOMPARE(QCoro::waitFor(journal->events(seoul(9, 12, 0))).events.size(), 1);
    }

    // Stretches over midnight are split only once they are closed, so the split follows the idle
    // rule: no piece overlaps the idle stretch, none is empty, and idle itself is split at midnight.
    void midnightFollowsIdle_data()
    {
        QTest::addColumn<QList<std::tuple<QDateTime, bool, double>>>("ticks"); // at, code in front, idle seconds
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        using Tick = std::tuple<QDateTime, bool, double>;
        QTest::newRow("idle found after midnight")
            << QList<Tick> { { seoul(9, 23, 58), false, 0 }, { seoul(9, 23, 59), true, 60 },
                   { seoul(10, 0, 0, 5), true, 125 }, { seoul(10, 0, 3), true, 300 }, { seoul(10, 0, 10), true, 1 } }
            << QStringList { "window|Firefox|설계 문서|23:58:00-23:59:00", "idle|||23:59:00-00:00:00" }
            << QStringList { "idle|||00:00:00-00:09:59" };
        QTest::newRow("idle since the evening")
            << QList<Tick> { { seoul(9, 23, 40), true, 0 }, { seoul(9, 23, 50), true, 300 },
                   { seoul(10, 0, 20), true, 0 } }
            << QStringList { "window|Code|main.cpp — tallyday|23:40:00-23:45:00", "idle|||23:45:00-00:00:00" }
            << QStringList { "idle|||00:00:00-00:20:00" };
        QTest::newRow("window ends at midnight")
            << QList<Tick> { { seoul(9, 23, 59), true, 0 }, { seoul(10, 0, 0), false, 0 } }
            << QStringList { "window|Code|main.cpp — tallyday|23:59:00-00:00:00" } << QStringList {};
    }

    void midnightFollowsIdle()
    {
        using Tick = std::tuple<QDateTime, bool, double>;
        QFETCH(QList<Tick>, ticks);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        Harness h(seoul(9, 23, 30));
        h.capture->updatePolicy([](RecordingPolicy& p) {
            p.workDays = { 1, 2, 3, 4, 5, 6, 7 };
            p.workMinutes = { 0, 1440 };
        });
        for (const auto& [at, code, idle] : ticks)
            h.tickAt(at, code ? kCode : kDocs, idle);
        QStringList today;
        for (const auto& e : h.capture->todayEvents())
            today.append(describe(e));
        QCOMPARE(today, after);
        QCOMPARE(h.stored(), after);
        h.now = seoul(9, 12, 0);
        QCOMPARE(h.stored(), before);
    }

    // While a stretch from the evening is still open, today shows it from midnight on.
    void openStretchCountsFromMidnight()
    {
        Harness h(seoul(9, 23, 30));
        h.capture->updatePolicy([](RecordingPolicy& p) {
            p.workDays = { 1, 2, 3, 4, 5, 6, 7 };
            p.workMinutes = { 0, 1440 };
        });
        h.tickAt(seoul(9, 23, 50), kCode);
        h.tickAt(seoul(10, 0, 10), kCode);
        QStringList rows;
        for (const auto& e : h.capture->eventsSoFar())
            rows.append(describe(e));
        QCOMPARE(rows, QStringList { "window|Code|main.cpp — tallyday|00:00:00-00:10:00" });
        QCOMPARE(h.capture->recordedTime(), 600.0);
    }

    void pauseUntilMidnight_data()
    {
        QTest::addColumn<QVariant>("seconds");
        QTest::addColumn<QDateTime>("until");
        QTest::newRow("today") << QVariant() << seoul(10, 0, 0);
        QTest::newRow("half an hour") << QVariant(1800.0) << seoul(9, 23, 59).addSecs(1800);
    }

    void pauseUntilMidnight()
    {
        QFETCH(QVariant, seconds);
        QFETCH(QDateTime, until);
        Harness h(seoul(9, 23, 59));
        h.capture->pause(seconds.isValid() ? std::optional<double>(seconds.toDouble()) : std::nullopt);
        QCOMPARE(h.capture->status(), CaptureStatus::paused(until));
        h.capture->setPause(std::nullopt);
        QVERIFY(!h.settings->contains(QStringLiteral("pausedUntil")));
        QCOMPARE(h.capture->status(), CaptureStatus::offHours());
    }

    void storedSettingsLoad()
    {
        Harness h(seoul(9, 10, 0));
        h.settings->setValue(QStringLiteral("recordingPolicy"), QByteArray("not json"));
        h.settings->setValue(QStringLiteral("pausedUntil"), seoul(9, 11, 0));
        h.settings->setValue(QStringLiteral("workFolders"), QByteArray("{"));
        h.settings->setValue(QStringLiteral("gitFolders"), QStringList { QStringLiteral("/srv/repos") });
        // Unreadable settings fall back without a word to the user, but with one line in the log.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^stored recording policy unreadable")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^stored work folders unreadable")));
        h.make(EventStore::inMemory());
        QCOMPARE(h.capture->recorder().policy.workDays, (QSet<int> { 2, 3, 4, 5, 6 }));
        QCOMPARE(h.capture->recorder().policy.pausedUntil, std::optional<QDateTime>(seoul(9, 11, 0)));
        QCOMPARE(h.capture->workFolders().chosen, QStringList { QStringLiteral("/srv/repos") });

        h.capture->updatePolicy([](RecordingPolicy& p) { p.workDays.remove(2); });
        h.make(EventStore::inMemory());
        QVERIFY(!h.capture->recorder().policy.workDays.contains(2));
    }

    // A stored work-day list or work-hours pair that leaves nothing once its bad values are set
    // aside falls back to the default, so Wednesday 10:00 is recorded as with the default policy;
    // no day at all, as the settings page stores it when every day is unticked, stays the user's
    // choice.
    void aStoredFieldThatLeavesNothingStillRecords_data()
    {
        QTest::addColumn<QByteArray>("days");
        QTest::addColumn<QByteArray>("minutes");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("day 0 alone") << QByteArray("[0]") << QByteArray("[480,1260]") << true;
        QTest::newRow("minutes past midnight") << QByteArray("[2,3,4,5,6]") << QByteArray("[2000,3000]") << true;
        QTest::newRow("no day chosen") << QByteArray("[]") << QByteArray("[480,1260]") << false;
    }

    void aStoredFieldThatLeavesNothingStillRecords()
    {
        QFETCH(QByteArray, days);
        QFETCH(QByteArray, minutes);
        QFETCH(bool, recorded);
        Harness h(seoul(11, 9, 59));
        h.settings->setValue(QStringLiteral("recordingPolicy"),
            QByteArray(R"({"appNameOnlyApps":[],"excludedApps":[],"workDays":)" + days + R"(,"workMinutes":)" + minutes
                + "}"));
        if (recorded)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("^stored recording policy: unreadable fields keep")));
        h.make(EventStore::inMemory());
        const QList<FrontWindowSample> switches { kCode, kDocs, kCode, kDocs, kCode };
        for (int i = 0; i < switches.size(); ++i)
            h.tickAt(seoul(11, 10, 0, i * 5), switches[i]);
        const QStringList expected { "window|Code|main.cpp — tallyday|10:00:00-10:00:05",
            "window|Firefox|설계 문서|10:00:05-10:00:10", "window|Code|main.cpp — tallyday|10:00:10-10:00:15",
            "window|Firefox|설계 문서|10:00:15-10:00:20" };
        QCOMPARE(h.stored(), recorded ? expected : QStringList());
        QCOMPARE(statusWord(h.capture->status()), recorded ? QStringLiteral("recording") : QStringLiteral("offHours"));
    }

    // The tick looks at the zone cheaply and asks Qt for it only now and then: a zone set anew
    // (as TZ here, or a new /etc/localtime) still moves the day at the very next tick, and back.
    void zoneSetAnewMovesTheDayAtTheNextTick()
    {
        Harness h(seoul(9, 10, 0));
        h.tickAt(seoul(9, 10, 0), kCode);
        QCOMPARE(h.capture->day(), seoul(9, 0, 0));
        {
            ZoneGuard newYork("America/New_York");
            h.tickAt(seoul(9, 10, 0, 5), kCode); // 21:00:05 on the 8th in New York
            const QTimeZone zone("America/New_York");
            QCOMPARE(h.capture->day(), QDate(2026, 3, 8).startOfDay(zone).toUTC());
        }
        h.tickAt(seoul(9, 10, 0, 10), kCode);
        QCOMPARE(h.capture->day(), seoul(9, 0, 0));
    }

    // A launch prepares the journal on a worker: it purges what fell out of the thirty days and
    // reads the day, and the controller made with it shows that day without reading the file
    // again. Prepared just before midnight, the controller made after it reads its own day.
    void preparedJournal_data()
    {
        QTest::addColumn<QDateTime>("preparedAt");
        QTest::addColumn<QDateTime>("madeAt");
        QTest::addColumn<QStringList>("today");
        QTest::newRow("same day") << seoul(9, 10, 0) << seoul(9, 10, 0)
                                  << QStringList { "note||아침|09:00:00-09:00:05" };
        QTest::newRow("midnight between") << seoul(8, 23,
            59) << seoul(9, 0, 1) << QStringList { "note||아침|09:00:00-09:00:05", "note||나중|09:30:00-09:30:05" };
    }

    void preparedJournal()
    {
        QFETCH(QDateTime, preparedAt);
        QFETCH(QDateTime, madeAt);
        QFETCH(QStringList, today);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("journal.sqlite"));
        auto note = [](const QDateTime& at, const QString& text) {
            return ActivityEvent { at, at.addSecs(5), ActivityEvent::Kind::note, {}, {}, text, {}, {} };
        };
        {
            EventStore store = EventStore::open(file);
            store.append({ note(seoul(1, 9, 0).addDays(-40), QStringLiteral("오래된")),
                note(seoul(8, 9, 0), QStringLiteral("어제")), note(seoul(9, 9, 0), QStringLiteral("아침")) });
        }
        auto preparing = PreparedJournal::prepareInBackground(preparedAt, file);
        preparing.waitForFinished();
        const std::optional<PreparedJournal> prepared = preparing.result();
        QVERIFY(prepared);
        QCOMPARE(prepared->file, file);
        QCOMPARE(prepared->today.size(), 1); // the day of preparedAt
        // Written after the preparation: only a controller that reads the file again sees it.
        EventStore::open(file).append({ note(seoul(9, 9, 30), QStringLiteral("나중")) });

        QTemporaryDir home;
        QSettings settings(home.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        CaptureEnvironment environment = fakeCaptureEnvironment([&madeAt] { return madeAt; }, &settings, home.path());
        environment.prepared = prepared;
        Capture capture(std::nullopt, environment);
        QVERIFY(!capture.lastError());
        // A journal prepared for a day that has passed is prepared again on a worker, never read on
        // this thread; meanwhile nothing says recording fails.
        if (preparedAt != madeAt) {
            QVERIFY(!capture.store());
            QVERIFY(statusWord(capture.status()) != QStringLiteral("failing"));
            capture.tick();
            QTRY_VERIFY_WITH_TIMEOUT(capture.store().has_value(), 10000);
        }
        QStringList shown;
        for (const auto& event : capture.todayEvents())
            shown.append(describe(event));
        QCOMPARE(shown, today);
        // The purge ran on the worker; the store the controller opened is that file.
        QCOMPARE(capture.store()->count(ActivityEvent::Kind::note, seoul(1, 0, 0).addDays(-60), seoul(10, 0, 0)), 3);
        QCOMPARE(capture.store()->db().path(), file);
    }

    // A failed purge at start does not hide the day's stored events.
    void failedPurgeStillLoadsToday()
    {
        auto store = EventStore::inMemory();
        store.append(
            { { seoul(9, 9, 0), seoul(9, 9, 5), ActivityEvent::Kind::note, {}, {}, QStringLiteral("메모"), {}, {} } });
        store.db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db,
                QStringLiteral(
                    "CREATE TRIGGER keep BEFORE DELETE ON activity_event BEGIN SELECT RAISE(ABORT, 'kept'); END"));
        });
        Harness h(seoul(9, 10, 0), store);
        QCOMPARE(h.capture->todayEvents().size(), 1);
        QVERIFY(!h.capture->lastError().has_value());
    }

    // A clock set forty days ahead while the program runs past its midnight writes rows under
    // its own dates; they must not make the purge at that midnight take the real history, and
    // once the clock is set right the purge goes on as before.
    void clockAheadKeepsHistory()
    {
        auto store = EventStore::inMemory();
        const QDateTime real = seoul(9, 23, 0);
        const QList<double> ages { 6, 10, 25, 29.5 };
        QList<ActivityEvent> history;
        for (double age : ages) {
            const auto at = real.addSecs(qint64(-age * 86400));
            history.append(
                { at, at.addSecs(60), ActivityEvent::Kind::note, {}, {}, QStringLiteral("지난 기록"), {}, {} });
        }
        store.append(history);
        const auto kept = [&] {
            QList<double> left;
            for (double age : ages) {
                const auto at = real.addSecs(qint64(-age * 86400));
                for (const auto& e : store.events(at, kSeoul))
                    if (e.start == at)
                        left.append(age);
            }
            return left;
        };

        Harness h(real, store);
        qint64 elapsedMs = 0;
        h.elapsed = [&elapsedMs] { return elapsedMs; };
        h.make(store);
        h.capture->updatePolicy([](RecordingPolicy& p) {
            p.workDays = { 1, 2, 3, 4, 5, 6, 7 };
            p.workMinutes = { 0, 1440 };
        });
        const auto tickAfter = [&](qint64 seconds, const QDateTime& wall, const FrontWindowSample& front) {
            elapsedMs += seconds * 1000;
            h.tickAt(wall, front);
        };
        h.tickAt(real, kCode);
        const QDateTime ahead = real.addDays(40);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^시계가")));
        tickAfter(5, ahead.addSecs(5), kCode);
        tickAfter(1800, ahead.addSecs(1805), kDocs); // a row stored under the clock set ahead
        QCOMPARE(h.stored().size(), 1);
        tickAfter(1800, ahead.addSecs(3605), kCode); // past midnight on that clock
        QCOMPARE(kept(), ages);

        // Set right again, then the next real midnight: what is older than thirty days goes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^시계가")));
        tickAfter(5, real.addSecs(3610), kCode);
        tickAfter(86400, real.addSecs(90010), kCode);
        QCOMPARE(kept(), (QList<double> { 6, 10, 25 }));
    }

    void failedWriteKeepsEventsForTheDay()
    {
        auto store = EventStore::inMemory();
        store.db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db,
                QStringLiteral(
                    "CREATE TRIGGER refuse BEFORE INSERT ON activity_event BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        });
        Harness h(seoul(9, 10, 0), store);
        h.capture->addNote(QStringLiteral("점심 후 배포"));
        QCOMPARE(h.capture->todayEvents().size(), 1);
        QVERIFY(h.capture->lastError().value_or(QString()).startsWith(QStringLiteral("기록을 저장하지 못했습니다: ")));
    }

    // While the database is full, the stretches that close wait in memory and the status says that
    // recording fails, in Korean; once there is room, every one of them is stored.
    void fullStoreKeepsStretchesUntilThereIsRoom()
    {
        auto store = EventStore::inMemory();
        const auto setPageLimit = [&store](const QString& limit) {
            store.db().write(
                [&](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("PRAGMA max_page_count = ") + limit); });
        };
        store.db().write([&](QSqlDatabase& db) {
            auto pages = DatabaseQueue::run(db, QStringLiteral("PRAGMA page_count"));
            QVERIFY(pages.next());
            DatabaseQueue::run(db, QStringLiteral("PRAGMA max_page_count = ") + pages.value(0).toString());
        });
        // Rows of another day until not one more fits.
        bool full = false;
        for (int i = 0; i < 100000 && !full; ++i) {
            const auto at = seoul(2, 9, 0).addSecs(i);
            try {
                store.append(
                    { { at, at.addSecs(1), ActivityEvent::Kind::note, {}, {}, QStringLiteral("채움"), {}, {} } });
            } catch (const StoreError& error) {
                QCOMPARE(error.cause(), StoreError::Cause::diskFull);
                full = true;
            }
        }
        QVERIFY(full);

        Harness h(seoul(9, 10, 0), store);
        h.tickAt(seoul(9, 10, 0), kCode);
        for (int i = 1; i <= 8; ++i)
            h.tickAt(seoul(9, 10, i), i % 2 ? kDocs : kCode);
        QVERIFY(h.stored().isEmpty());
        QCOMPARE(h.capture->status(), CaptureStatus::failing(CaptureStatus::Failure::diskFull));
        QCOMPARE(h.capture->lastError(),
            QStringLiteral(
                "기록을 저장하지 못했습니다: 디스크가 가득 찼습니다. 공간이 생기면 그동안의 기록을 저장합니다."));
        QCOMPARE(h.capture->todayEvents().size(), 8);

        setPageLimit(QStringLiteral("1000000"));
        h.tickAt(seoul(9, 10, 9), kCode); // the same window: no new stretch closes
        QCOMPARE(h.stored().size(), 8);
        QCOMPARE(statusWord(h.capture->status()), QStringLiteral("recording"));
        QVERIFY(!h.capture->lastError());
    }

    // Another program holding the journal's lock never holds up a tick: the stretches wait in
    // memory with their own windows and times, the status says why recording fails once the lock
    // outlasts a moment, and they are stored in order, each once, when the lock goes.
    void aJournalAnotherProgramHoldsHoldsUpNothing()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        Harness h(seoul(9, 10, 0), EventStore::open(path));
        h.tickAt(seoul(9, 10, 0), kCode);
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the journal is locked")));
        // The window's connection waits for no lock at all (how long a tick takes beside a held
        // lock is bench/TickBench's figure); the ticks all return while the lock is held.
        QCOMPARE(busyWait(*h.capture->store()), 0);
        for (int i = 1; i <= 6; ++i)
            h.tickAt(seoul(9, 10, i), i % 2 ? kDocs : kCode);
        QCOMPARE(h.capture->status(), CaptureStatus::failing(CaptureStatus::Failure::busy));
        QVERIFY(h.capture->lastError().value_or(QString()).contains(QStringLiteral("잠그고 있습니다")));
        QCOMPARE(h.capture->todayEvents().size(), 6);
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("ROLLBACK")));
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        QStringList expected;
        for (const auto& event : h.capture->todayEvents())
            expected.append(describe(event));
        h.tickAt(seoul(9, 10, 7), kDocs);
        expected.append(QStringLiteral("window|Code|main.cpp — tallyday|10:06:00-10:07:00"));
        QCOMPARE(h.stored(), expected);
        QCOMPARE(statusWord(h.capture->status()), QStringLiteral("recording"));
        QVERIFY(!h.capture->lastError());
    }

    // A quit while the journal takes nothing keeps what waits beside the journal, where a logout
    // does not remove it, or in the runtime folder when that cannot be written; the next start
    // stores it once, and today's list holds it from that start on.
    void aQuitWhileTheJournalTakesNothingLosesNothing_data()
    {
        QTest::addColumn<bool>("besideWritable");
        QTest::newRow("beside the journal") << true;
        QTest::newRow("in the runtime folder when not beside it") << false;
    }

    void aQuitWhileTheJournalTakesNothingLosesNothing()
    {
        QFETCH(bool, besideWritable);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const QString beside = JournalWriter::keptFile(folder.filePath(QStringLiteral("waiting")), path);
        if (!besideWritable) {
            QFile blocker(folder.filePath(QStringLiteral("waiting"))); // a file where the folder would go
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        auto store = EventStore::open(path);
        refuseInserts(store);
        Harness h(seoul(9, 10, 0), std::move(store));
        const QString runtime = JournalWriter::keptFile(h.folder.filePath(QStringLiteral("run")), path);
        h.capture->start();
        for (int i = 1; i <= 4; ++i)
            h.tickAt(seoul(9, 10, i), i % 2 ? kDocs : kCode);
        QVERIFY(h.capture->lastError());
        QStringList expected = described(h.capture->todayEvents());
        h.now = seoul(9, 10, 5);
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                QStringLiteral("4 events kept in ") + QRegularExpression::escape(besideWritable ? beside : runtime)));
        h.capture->stop();
        h.capture.reset();
        QCOMPARE(QFile::exists(beside), besideWritable);
        QCOMPARE(QFile::exists(runtime), !besideWritable);
        if (besideWritable)
            QCOMPARE(QFileInfo(beside).dir().absolutePath(), folder.filePath(QStringLiteral("waiting")));
        takeInserts(EventStore::open(path));
        expected.append(QStringLiteral("window|Code|main.cpp — tallyday|10:04:00-10:05:00"));
        h.front->front = std::nullopt;
        // The next start of the same journal takes them in, read on a worker, and the day
        // shows them once they are read.
        h.make(EventStore::open(path));
        {
            // Every worker busy: the window's thread starts without reading the file itself.
            const BusyWorkers busy;
            h.capture->start();
            QVERIFY(h.capture->todayEvents().isEmpty());
        }
        QTRY_COMPARE(described(h.capture->todayEvents()), expected);
        // Merged into the journal on a worker's connection.
        QTRY_COMPARE(h.stored(), expected);
        // The kept file goes once the merge is heard of.
        QTRY_VERIFY(!QFile::exists(beside) && !QFile::exists(runtime));
        h.capture->stop();
        h.make(EventStore::open(path));
        h.capture->start();
        h.capture->stop();
        QCOMPARE(h.stored(), expected);
    }

    // A journal another program holds locked at the start (as `sqlite3` with BEGIN EXCLUSIVE
    // does) is opened once the lock goes, without the window's thread ever waiting for it: the
    // status says why nothing is stored meanwhile, what was recorded is then stored with its
    // windows, and the day holds what was stored before as well, each once.
    void aJournalLockedAtTheStartIsOpenedOnceTheLockGoes()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        EventStore::open(path).append({ note(seoul(9, 9, 0), QStringLiteral("아침")) });
        Harness h(seoul(9, 10, 0));
        auto lock = std::make_unique<ForeignLock>(path);
        QVERIFY(lock->held());
        QVERIFY(h.launchOver(path));
        const auto journal = captureJournal(*h.capture); // a page's reader, made before the journal opens
        QCOMPARE(h.capture->status(), CaptureStatus::failing(CaptureStatus::Failure::busy));
        QVERIFY2(h.capture->lastError().value_or(QString()).contains(QStringLiteral("잠그고 있습니다")),
            qPrintable(h.capture->lastError().value_or(QString())));
        for (int i = 0; i <= 4; ++i)
            h.tickAt(seoul(9, 10, i), i % 2 ? kDocs : kCode);
        QCOMPARE(h.capture->status(), CaptureStatus::failing(CaptureStatus::Failure::busy));
        lock.reset();
        // Later ticks open it; the same window in front closes nothing meanwhile.
        const auto opened = [&h] {
            h.tickAt(h.now.addSecs(2), kCode);
            return h.capture->store().has_value();
        };
        QTRY_VERIFY_WITH_TIMEOUT(opened(), 20000);
        // Opened as the window's connection is: waiting for no lock.
        QCOMPARE(busyWait(*h.capture->store()), 0);
        const QStringList expected { QStringLiteral("note||아침|09:00:00-09:00:05"),
            QStringLiteral("window|Code|main.cpp — tallyday|10:00:00-10:01:00"),
            QStringLiteral("window|Firefox|설계 문서|10:01:00-10:02:00"),
            QStringLiteral("window|Code|main.cpp — tallyday|10:02:00-10:03:00"),
            QStringLiteral("window|Firefox|설계 문서|10:03:00-10:04:00") };
        QCOMPARE(h.stored(), expected);
        QCOMPARE(described(h.capture->todayEvents()), expected);
        QCOMPARE(statusWord(h.capture->status()), QStringLiteral("recording"));
        QVERIFY(!h.capture->lastError());
        QVERIFY(journal->store().has_value());
        // A switch after the lock is stored at once.
        const QDateTime later = h.now.addSecs(5);
        h.tickAt(later, kDocs);
        QCOMPARE(h.stored().size(), expected.size() + 1);
        QCOMPARE(h.capture->todayEvents().size(), expected.size() + 1);
    }

    // A journal cut short is never written to: what is recorded waits in memory with the status
    // saying why, the quit keeps it beside the journal, and the file stays byte for byte.
    void aDamagedJournalIsLeftAsItIs()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        {
            auto store = EventStore::open(path);
            QList<ActivityEvent> notes;
            for (int i = 0; i < 3000; ++i)
                notes.append(note(seoul(9, 8, 0).addSecs(-60 * i), QStringLiteral("지난 기록 %1").arg(i)));
            store.append(notes);
        }
        QFile cut(path);
        QVERIFY(cut.resize(cut.size() / 2));
        const QByteArray before = sha256(path);
        Harness h(seoul(9, 10, 0));
        QVERIFY(h.launchOver(path));
        QCOMPARE(statusWord(h.capture->status()), QStringLiteral("failing"));
        QVERIFY2(h.capture->lastError().value_or(QString()).startsWith(QStringLiteral("저장소를 열지 못했습니다: ")),
            qPrintable(h.capture->lastError().value_or(QString())));
        for (int i = 0; i <= 4; ++i)
            h.tickAt(seoul(9, 10, i), i % 2 ? kDocs : kCode);
        QCOMPARE(statusWord(h.capture->status()), QStringLiteral("failing"));
        QCOMPARE(h.capture->todayEvents().size(), 4);
        h.now = seoul(9, 10, 5);
        h.capture->stop();
        h.capture.reset();
        QCOMPARE(sha256(path), before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList { QStringLiteral("tallyday.sqlite") });
        QFile kept(JournalWriter::keptFile(folder.filePath(QStringLiteral("waiting")), path));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(kept.readAll()).object().value(QStringLiteral("events")).toArray().size(), 5);
    }

    // A program that dies without a quit (killed, its X server gone) keeps the stretch in front up
    // to the last minute's store of it; a stretch that closes normally takes that row's place, and
    // a quit leaves no row of a stretch still open behind.
    void theOpenStretchOutlivesADeathWithoutAQuit_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("killed") << QStringLiteral("kill")
                                << QStringList { QStringLiteral("window|Firefox|설계 문서|10:00:00-10:01:00"),
                                       QStringLiteral("window|Code|main.cpp — tallyday|10:01:00-10:02:40") };
        QTest::newRow("the stretch closes")
            << QStringLiteral("switch")
            << QStringList { QStringLiteral("window|Firefox|설계 문서|10:00:00-10:01:00"),
                   QStringLiteral("window|Code|main.cpp — tallyday|10:01:00-10:03:00"),
                   QStringLiteral("window|Firefox|설계 문서|10:03:00-10:03:10") };
        // Nobody touched anything since 10:02:40: the running program still counts the time as work
        // until the idle threshold, and so does what a death keeps.
        QTest::newRow("killed while reading")
            << QStringLiteral("read 100")
            << QStringList { QStringLiteral("window|Firefox|설계 문서|10:00:00-10:01:00"),
                   QStringLiteral("window|Code|main.cpp — tallyday|10:01:00-10:04:20") };
        QTest::newRow("killed past the idle threshold, before a tick closed it")
            << QStringLiteral("read 380")
            << QStringList { QStringLiteral("window|Firefox|설계 문서|10:00:00-10:01:00"),
                   QStringLiteral("window|Code|main.cpp — tallyday|10:01:00-10:07:40") };
        QTest::newRow("a quit") << QStringLiteral("quit")
                                << QStringList { QStringLiteral("window|Firefox|설계 문서|10:00:00-10:01:00"),
                                       QStringLiteral("window|Code|main.cpp — tallyday|10:01:00-10:03:00") };
    }

    void theOpenStretchOutlivesADeathWithoutAQuit()
    {
        QFETCH(QString, end);
        QFETCH(QStringList, rows);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        Harness h(seoul(9, 10, 0), EventStore::open(path));
        h.capture->start();
        h.tickAt(seoul(9, 10, 0), kDocs);
        h.tickAt(seoul(9, 10, 1), kCode);
        h.tickAt(seoul(9, 10, 2), kCode);
        h.capture->keepOpenStretches();
        h.tickAt(seoul(9, 10, 2, 40), kCode);
        h.capture->keepOpenStretches(); // the same stretch, longer: still one row
        if (end == QStringLiteral("switch")) {
            h.tickAt(seoul(9, 10, 3), kDocs);
            h.capture->keepOpenStretches();
            h.tickAt(seoul(9, 10, 3, 10), kCode);
        } else if (end == QStringLiteral("quit")) {
            h.now = seoul(9, 10, 3);
            h.capture->stop();
        } else if (end.startsWith(QStringLiteral("read "))) {
            const int idle = end.mid(5).toInt();
            h.now = seoul(9, 10, 2, 40).addSecs(idle);
            h.idle->seconds = idle;
            h.capture->keepOpenStretches();
        }
        h.capture.reset(); // no stop for a kill: nothing more is stored
        QCOMPARE(described(EventStore::open(path).events(seoul(9, 12, 0), kSeoul)), rows);
    }

    // A journal removed while the program runs is made anew at its path, with today's events and
    // what waits, and the pages' readers read the new one; the error line says what happened.
    void aRemovedJournalIsMadeAnewWithToday()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        Harness h(seoul(9, 10, 0), EventStore::open(path));
        const auto journal = captureJournal(*h.capture);
        h.capture->start();
        h.tickAt(seoul(9, 10, 0), kDocs);
        h.tickAt(seoul(9, 10, 1), kCode);
        for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
            QFile::remove(path + suffix);
        h.tickAt(seoul(9, 10, 2), kDocs); // stored into the removed file, where no one finds it
        h.capture->addNote(QStringLiteral("지운 뒤의 메모"));
        QVERIFY(!QFile::exists(path));
        h.capture->keepOpenStretches();
        QVERIFY(QFile::exists(path));
        QVERIFY2(h.capture->lastError().value_or(QString()).contains(QStringLiteral("새로 만들었습니다")),
            qPrintable(h.capture->lastError().value_or(QString())));
        h.tickAt(seoul(9, 10, 3), kCode);
        h.now = seoul(9, 10, 4);
        h.capture->stop();
        const QStringList expected { QStringLiteral("window|Firefox|설계 문서|10:00:00-10:01:00"),
            QStringLiteral("window|Code|main.cpp — tallyday|10:01:00-10:02:00"),
            QStringLiteral("note||지운 뒤의 메모|10:02:00-10:02:00"),
            QStringLiteral("window|Firefox|설계 문서|10:02:00-10:03:00"),
            QStringLiteral("window|Code|main.cpp — tallyday|10:03:00-10:04:00") };
        QCOMPARE(described(EventStore::open(path).events(seoul(9, 12, 0), kSeoul)), expected);
        QVERIFY(journal->store().has_value());
        QCOMPARE(journal->store()->db().path(), path);
    }

    // A crash while another program holds the journal loses at most the last minute: every minute
    // what waits, with the stretch still open, is written aside, and the next start takes it in.
    // It is merged on a worker's connection, which waits for a lock still held at the start while
    // the window's thread turns (here it lets the lock go once the kept stretches are shown): the
    // window's own connection would have met the lock at once and said so.
    void aCrashWhileTheJournalIsLockedLosesAtMostAMinute_data()
    {
        QTest::addColumn<bool>("lockedAtStart");
        QTest::newRow("the lock gone at the start") << false;
        QTest::newRow("the lock let go while the kept stretches go in") << true;
    }

    void aCrashWhileTheJournalIsLockedLosesAtMostAMinute()
    {
        QFETCH(bool, lockedAtStart);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        Harness h(seoul(9, 10, 0), EventStore::open(path));
        h.capture->start();
        h.tickAt(seoul(9, 10, 0), kCode);
        auto lock = std::make_unique<ForeignLock>(path);
        QVERIFY(lock->held());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the journal is locked")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept in .* every minute")));
        // A switch every five seconds for two minutes, and the minute's keeping between them.
        for (int i = 1; i <= 24; ++i) {
            h.tickAt(seoul(9, 10, 0).addSecs(5 * i), i % 2 ? kDocs : kCode);
            if (i % 12 == 0)
                h.capture->keepOpenStretches();
        }
        QCOMPARE(h.capture->todayEvents().size(), 24);
        const QStringList recorded = described(h.capture->todayEvents());
        h.capture.reset(); // killed: no quit
        lock.reset();
        h.make(EventStore::open(path));
        if (lockedAtStart) {
            lock = std::make_unique<ForeignLock>(path);
            QVERIFY(lock->held());
            QTest::failOnWarning(QRegularExpression(QStringLiteral("locked")));
        }
        h.capture->start();
        if (lockedAtStart) {
            QTRY_COMPARE(described(h.capture->todayEvents()), recorded);
            lock.reset();
        }
        QTRY_VERIFY_WITH_TIMEOUT(h.stored().size() >= recorded.size(), 20000);
        const QStringList stored = h.stored();
        for (const QString& row : recorded)
            QVERIFY2(stored.count(row) == 1, qPrintable(row));
        QVERIFY(!h.capture->lastError());
    }

    // When the lock goes, what waited is stored, and the stretch in front, which only the minute's
    // kept file held, is stored as it stands before that file goes: a crash right after loses
    // nothing of it (and never more than a minute).
    void aCrashRightAfterTheLockGoesKeepsTheStretchInFront()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const QString kept = JournalWriter::keptFile(JournalWriter::keptFolderBeside(path), path);
        Harness h(seoul(9, 10, 0), EventStore::open(path));
        h.capture->start();
        h.tickAt(seoul(9, 10, 0), kCode);
        auto lock = std::make_unique<ForeignLock>(path);
        QVERIFY(lock->held());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^the journal is locked")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept in .* every minute")));
        h.tickAt(seoul(9, 10, 0, 30), kDocs); // the stretch of Code closes, and waits
        h.tickAt(seoul(9, 10, 1), kDocs);
        h.capture->keepOpenStretches(); // Firefox, still open, kept aside with what waits
        QVERIFY(QFile::exists(kept));
        h.tickAt(seoul(9, 10, 1, 30), kDocs);
        lock.reset();
        h.tickAt(seoul(9, 10, 1, 40), kDocs); // the journal takes writes again
        QVERIFY(!QFile::exists(kept));
        h.capture.reset(); // killed before the next minute's keeping
        QCOMPARE(described(EventStore::open(path).events(seoul(9, 12, 0), kSeoul)),
            (QStringList { QStringLiteral("window|Code|main.cpp — tallyday|10:00:00-10:00:30"),
                QStringLiteral("window|Firefox|설계 문서|10:00:30-10:01:40") }));
    }

    // A copy of the journal put back over it while the program runs (a backup restored) already
    // holds part of the day: only what it lacks goes in, and the error line says what happened.
    void aJournalPutBackFromACopyTakesOnlyWhatItLacks()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const QString backup = folder.filePath(QStringLiteral("b.sqlite"));
        Harness h(seoul(9, 10, 0), EventStore::open(path));
        h.capture->start();
        h.tickAt(seoul(9, 10, 0), kDocs);
        h.tickAt(seoul(9, 10, 1), kCode);
        h.tickAt(seoul(9, 10, 1, 30), kCode);
        h.capture->keepOpenStretches(); // the stretch in front, kept as it stands: in the copy too
        {
            QSqlDatabase copier = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copier"));
            copier.setDatabaseName(path);
            QVERIFY(copier.open());
            QSqlQuery vacuum(copier);
            QVERIFY(vacuum.prepare(QStringLiteral("VACUUM INTO ?")));
            vacuum.addBindValue(backup);
            QVERIFY2(vacuum.exec(), qPrintable(vacuum.lastError().text()));
            vacuum = QSqlQuery();
            copier.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("copier"));
        h.tickAt(seoul(9, 10, 2), kDocs);
        h.tickAt(seoul(9, 10, 3), kCode);
        QVERIFY(::rename(QFile::encodeName(backup).constData(), QFile::encodeName(path).constData()) == 0);
        // What the user saves before the program notices goes into the file that was replaced; it
        // is carried into the journal at the path too.
        const DailyLog typed { QStringLiteral("2026-03-09"),
            { LogItem::make(QStringLiteral("복원 직후 쓴 줄"), ItemStatus::done) }, std::nullopt };
        h.capture->store()->save(typed);
        SavedReport copied;
        copied.weekID = QStringLiteral("2026-W11");
        copied.report.title = QStringLiteral("주간보고");
        copied.copiedAt = seoul(9, 10, 3);
        h.capture->store()->save(copied);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("was removed or replaced")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("are carried over")));
        h.capture->keepOpenStretches();
        QCOMPARE(EventStore::open(path).log(typed.day), std::optional(typed));
        QCOMPARE(EventStore::open(path).report(copied.weekID), std::optional(copied));
        QVERIFY2(h.capture->lastError().value_or(QString()).contains(QStringLiteral("다른 파일로 바뀌어")),
            qPrintable(h.capture->lastError().value_or(QString())));
        h.now = seoul(9, 10, 4);
        h.capture->stop();
        const QStringList expected { QStringLiteral("window|Firefox|설계 문서|10:00:00-10:01:00"),
            QStringLiteral("window|Code|main.cpp — tallyday|10:01:00-10:02:00"),
            QStringLiteral("window|Firefox|설계 문서|10:02:00-10:03:00"),
            QStringLiteral("window|Code|main.cpp — tallyday|10:03:00-10:04:00") };
        QCOMPARE(described(EventStore::open(path).events(seoul(9, 12, 0), kSeoul)), expected);
    }

    // A link put at the journal's name is not followed, and another user's file there is not
    // opened: the program writes nothing into either, says why, keeps what it records waiting,
    // and opens a journal there again once the thing is gone.
    void whatIsNotOursAtTheJournalsNameIsLeftAlone_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("said");
        QTest::newRow("a link") << false << QStringLiteral("링크");
        QTest::newRow("another user's file") << true << QStringLiteral("다른 사용자의 파일");
    }

    void whatIsNotOursAtTheJournalsNameIsLeftAlone()
    {
        QFETCH(bool, foreign);
        QFETCH(QString, said);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const QString other = folder.filePath(QStringLiteral("other.sqlite"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(other);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE mine (x)")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        // Another user's file: only the superuser can give a file away.
        if (foreign && ::chown(QFile::encodeName(other).constData(), 65534, 65534) != 0)
            QSKIP("giving a file to another user needs the superuser");
        const QByteArray otherBefore = sha256(other);
        Harness h(seoul(9, 10, 0), EventStore::open(path));
        h.capture->start();
        h.tickAt(seoul(9, 10, 0), kDocs);
        h.tickAt(seoul(9, 10, 1), kCode);
        QVERIFY(QFile::remove(path));
        QVERIFY(foreign ? QFile::rename(other, path) : QFile::link(other, path));
        const QString theirs = foreign ? path : other;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("was removed or replaced")));
        h.capture->keepOpenStretches();
        QVERIFY2(h.capture->lastError().value_or(QString()).contains(said),
            qPrintable(h.capture->lastError().value_or(QString())));
        // Another user's file: what to do is said, and the path stands whole on its own line.
        if (foreign) {
            const QString error = h.capture->lastError().value_or(QString());
            QVERIFY2(error.contains(QStringLiteral("옮기")) && error.contains(QStringLiteral("돌려"))
                    && error.split(QLatin1Char('\n')).contains(path),
                qPrintable(error));
        }
        h.tickAt(seoul(9, 10, 2), kDocs);
        QCOMPARE(statusWord(h.capture->status()), QStringLiteral("failing"));
        QCOMPARE(sha256(theirs), otherBefore);
        QCOMPARE(h.capture->todayEvents().size(), 2);
        // Its owner takes it away.
        QVERIFY(foreign ? QFile::rename(path, other) : QFile::remove(path));
        // The user looks again (an attempt under way while it was there may answer first).
        QVERIFY(QTest::qWaitFor(
            [&h] {
                h.capture->lookAgain();
                return h.capture->store().has_value();
            },
            10000));
        h.now = seoul(9, 10, 3);
        h.capture->stop();
        QCOMPARE(described(EventStore::open(path).events(seoul(9, 12, 0), kSeoul)),
            (QStringList { QStringLiteral("window|Firefox|설계 문서|10:00:00-10:01:00"),
                QStringLiteral("window|Code|main.cpp — tallyday|10:01:00-10:02:00"),
                QStringLiteral("window|Firefox|설계 문서|10:02:00-10:03:00") }));
        QCOMPARE(sha256(other), otherBefore);
    }

    // The stretch kept open every minute ends where the running program ends it: someone reading
    // without a key or a move of the pointer is at work until the idle threshold passes, so a
    // death then keeps that time; a start while still idle begins its idle stretch where the
    // program started, not over an earlier run's time.
    void aDeathWhileReadingKeepsTheReading()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        Harness h(seoul(9, 13, 0), EventStore::open(path));
        h.front->front = kCode;
        h.capture->start();
        h.tickAt(seoul(9, 13, 0, 5), kCode, 0);
        h.tickAt(seoul(9, 13, 0, 10), kCode, 1); // the last input at 13:00:09
        h.tickAt(seoul(9, 13, 4, 35), kCode, 266);
        h.now = seoul(9, 13, 4, 39);
        h.idle->seconds = 270;
        h.capture->keepOpenStretches();
        h.capture.reset(); // killed
        QCOMPARE(described(EventStore::open(path).events(seoul(9, 14, 0), kSeoul)),
            QStringList { QStringLiteral("window|Code|main.cpp — tallyday|13:00:00-13:04:39") });

        h.now = seoul(9, 13, 5, 30);
        h.idle->seconds = 321;
        h.make(EventStore::open(path));
        h.capture->start();
        h.tickAt(seoul(9, 13, 6, 0), kCode, 0);
        h.now = seoul(9, 13, 7, 0);
        h.capture->stop();
        const QList<ActivityEvent> rows = EventStore::open(path).events(seoul(9, 14, 0), kSeoul);
        QCOMPARE(rows.first().end, seoul(9, 13, 4, 39));
        for (qsizetype i = 1; i < rows.size(); ++i)
            QVERIFY2(rows[i].start >= seoul(9, 13, 5, 30), qPrintable(describe(rows[i])));
    }

    // A quit while the user's lines wait for the journal keeps them for the next start, which
    // stores them; when nowhere can hold them, the log says which were lost.
    void aQuitKeepsTheLinesThatWait_data()
    {
        QTest::addColumn<bool>("somewhere");
        QTest::newRow("kept") << true;
        QTest::newRow("nowhere to keep them") << false;
    }

    void aQuitKeepsTheLinesThatWait()
    {
        QFETCH(bool, somewhere);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        if (!somewhere) {
            QFile blocker(folder.filePath(QStringLiteral("waiting")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        auto store = EventStore::open(path);
        store.db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db,
                QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON daily_log BEGIN SELECT RAISE(ABORT, "
                               "'database is locked'); END"));
        });
        Harness h(seoul(9, 18, 0));
        if (!somewhere)
            h.kept = folder.filePath(QStringLiteral("waiting/run")); // under a file: no folder there
        h.make(std::move(store));
        h.capture->start();
        const WaitingLog waiting { DailyLog { QStringLiteral("2026-03-09"),
                                       { LogItem::make(QStringLiteral("퇴근 전에 쓴 줄"), ItemStatus::done) }, {} },
            std::nullopt, true, seoul(9, 18, 0) };
        if (!somewhere)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("can be kept nowhere")));
        h.capture->edits().hold(waiting);
        QTRY_VERIFY(h.capture->edits().waiting().failure().has_value());
        h.tickAt(seoul(9, 18, 0, 5), kCode);
        QCOMPARE(statusWord(h.capture->status()), QStringLiteral("failing"));
        if (somewhere)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("the edits of 2026-03-09 are kept in")));
        else
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("the edits of 2026-03-09 are lost")));
        h.capture->stop();
        h.capture.reset();
        EventStore::open(path).db().write(
            [](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER refuse")); });
        h.make(EventStore::open(path));
        h.capture->start();
        // What was kept is read on a worker, and stored once read.
        QTRY_VERIFY(!h.capture->edits().waiting().reading());
        QTRY_COMPARE(EventStore::open(path).log(QStringLiteral("2026-03-09")).has_value(), somewhere);
        const auto stored = EventStore::open(path).log(QStringLiteral("2026-03-09"));
        if (somewhere)
            QCOMPARE(stored->confirmedAt, std::optional(seoul(9, 18, 0)));
        h.capture->stop();
    }

    // With neither the folder beside the journal nor the session's runtime folder usable, the
    // toolkit names a runtime folder of its own in the temporary folder, and a quit keeps the
    // stretches and the user's lines there; the next start, with the runtime folder mended, looks
    // there too and stores them.
    void whatAQuitKeptWhereTheRuntimeFolderFellBackIsTakenIn()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        for (const QString& name : { QStringLiteral("waiting"), QStringLiteral("not-a-folder") }) {
            QFile blocker(folder.filePath(name)); // a file where a folder would go
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const QString run = folder.filePath(QStringLiteral("run"));
        const QString temporary = folder.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(run) && QDir().mkpath(temporary));
        QVERIFY(QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const EnvironmentGuard back { "XDG_RUNTIME_DIR", "TMPDIR" };
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.filePath(QStringLiteral("not-a-folder"))));
        qputenv("TMPDIR", QFile::encodeName(temporary));

        auto store = EventStore::open(path);
        refuseInserts(store);
        store.db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db,
                QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON daily_log BEGIN SELECT RAISE(ABORT, "
                               "'database is locked'); END"));
        });
        Harness h(seoul(9, 18, 0));
        h.keptWhereTheDesktopSays = true;
        h.make(std::move(store));
        h.capture->start();
        const WaitingLog waiting { DailyLog { QStringLiteral("2026-03-09"),
                                       { LogItem::make(QStringLiteral("퇴근 전에 쓴 줄"), ItemStatus::done) }, {} },
            std::nullopt, true, seoul(9, 18, 0) };
        h.capture->edits().hold(waiting);
        QTRY_VERIFY(h.capture->edits().waiting().failure().has_value());
        for (int i = 1; i <= 3; ++i)
            h.tickAt(seoul(9, 18, i), i % 2 ? kDocs : kCode);
        h.now = seoul(9, 18, 4);
        const QString standIn = QRegularExpression::escape(QDir::cleanPath(temporary) + QStringLiteral("/runtime-"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("3 events kept in ") + standIn));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("the edits of 2026-03-09 are kept in ") + standIn));
        h.capture->stop();
        const QStringList recorded = described(h.capture->todayEvents());
        QCOMPARE(recorded.size(), 3);
        h.capture.reset();

        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run));
        EventStore::open(path).db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER refuse"));
            DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER full"));
        });
        h.make(EventStore::open(path));
        h.capture->start();
        QTRY_COMPARE(h.stored(), recorded);
        QTRY_VERIFY(EventStore::open(path).log(QStringLiteral("2026-03-09")).has_value());
        QCOMPARE(EventStore::open(path).log(QStringLiteral("2026-03-09"))->items.value(0).text,
            QStringLiteral("퇴근 전에 쓴 줄"));
        h.capture->stop();
    }

    // A quit stores the stretch in front and keeps aside what the journal does not take before it
    // names the folders of waiting file changes, which runs git and may take long: a session that
    // ends the program meanwhile loses none of it.
    void aQuitKeepsTheStretchBeforeItRunsGit()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        auto store = EventStore::open(path);
        refuseInserts(store);
        Harness h(seoul(9, 10, 0), store);
        h.capture->start();
        h.tickAt(seoul(9, 10, 0), kDocs);
        h.tickAt(seoul(9, 10, 1), kCode);
        // A change in a folder whose project is not named yet: the quit names it (git) and stores it.
        const QString project = h.folder.filePath(QStringLiteral("project"));
        QVERIFY(QDir().mkpath(project));
        h.capture->saveFileChanges({ project + QStringLiteral("/a.txt") });
        const QString kept = JournalWriter::keptFile(folder.filePath(QStringLiteral("waiting")), path);
        QList<bool> keptWhenTodayGrew;
        const auto watching = QObject::connect(
            h.capture.get(), &Capture::todayEventsChanged, [&] { keptWhenTodayGrew.append(QFile::exists(kept)); });
        h.now = seoul(9, 10, 2);
        h.capture->stop();
        QObject::disconnect(watching);
        // The closing stretch, then the named file change: the stretches were kept aside by then.
        QCOMPARE(keptWhenTodayGrew, (QList<bool> { false, true }));
        QFile file(kept);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("events")).toArray().size(), 3);
    }

    // Deleting all data also drops what waits for the journal and what a quit kept aside: no
    // deleted stretch comes back once the journal takes writes again.
    void deleteAllLeavesNothingToComeBack()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const QString kept = JournalWriter::keptFile(folder.filePath(QStringLiteral("waiting")), path);
        const QString runtimeKept = JournalWriter::keptFile(folder.filePath(QStringLiteral("run")), path);
        auto store = EventStore::open(path);
        refuseInserts(store);
        Harness h(seoul(9, 10, 0), store);
        h.kept = folder.filePath(QStringLiteral("run"));
        h.make(store);
        h.capture->start();
        h.tickAt(seoul(9, 10, 1), kDocs);
        h.now = seoul(9, 10, 2);
        h.capture->stop(); // kept aside
        QVERIFY(QFile::exists(kept) || QFile::exists(runtimeKept));
        h.make(store);
        h.capture->start(); // taken in, and waiting again
        h.tickAt(seoul(9, 10, 3), kCode);
        h.tickAt(seoul(9, 10, 4), kDocs);
        // What was kept goes in on a worker; the refusal is known once it has tried.
        QTRY_VERIFY_WITH_TIMEOUT(h.capture->lastError(), 20000);
        const Capture::Deletion deleted = QCoro::waitFor(h.capture->deleteAllData());
        QVERIFY(!deleted.error);
        QVERIFY(deleted.notRemoved.isEmpty());
        QVERIFY(!QFile::exists(kept));
        QVERIFY(!QFile::exists(runtimeKept));
        QVERIFY(!h.capture->lastError());
        takeInserts(store);
        h.tickAt(seoul(9, 10, 5), kCode);
        h.tickAt(seoul(9, 10, 6), kDocs);
        QCOMPARE(h.stored(), QStringList { QStringLiteral("window|Code|main.cpp — tallyday|10:05:00-10:06:00") });
        h.now = seoul(9, 10, 7);
        h.capture->stop();
        h.make(store);
        h.capture->start();
        QCOMPARE(h.stored().size(), 2); // the stretch the stop closed, and nothing from before
    }

    // Deleting everything runs on a worker: a lock another program holds for a moment is
    // waited out there while the window's thread goes on recording, the deletion then succeeds,
    // and what was recorded while it ran is stored afterwards.
    void deleteAllWaitsBesideTheWindow()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        Harness h(seoul(9, 10, 0), EventStore::open(path));
        h.capture->start();
        h.tickAt(seoul(9, 10, 1), kDocs);
        h.tickAt(seoul(9, 10, 2), kCode);
        QCOMPARE(h.stored().size(), 1);
        auto lock = std::make_unique<ForeignLock>(path);
        QVERIFY(lock->held());
        h.now = seoul(9, 10, 3);
        std::optional<Capture::Deletion> done;
        QString failure;
        keep(h.capture->deleteAllData(), done, failure);
        QVERIFY(!done); // waiting for the lock, on a worker
        h.tickAt(seoul(9, 10, 4), kDocs);
        h.tickAt(seoul(9, 10, 5), kCode);
        QTimer::singleShot(300, [&lock] { lock.reset(); });
        QTRY_VERIFY_WITH_TIMEOUT(done.has_value(), 10000);
        QVERIFY2(!done->error, qPrintable(done->error.value_or(QString())));
        QVERIFY(failure.isEmpty());
        // What began before the deletion is gone; the stretch recorded meanwhile is stored.
        QCOMPARE(h.stored(), QStringList { "window|Firefox|설계 문서|10:04:00-10:05:00" });
        QCOMPARE(described(h.capture->todayEvents()), QStringList { "window|Firefox|설계 문서|10:04:00-10:05:00" });
        h.capture->stop();
    }

    // A journal locked at the start is retried with growing pauses; when the user opens the
    // popover or a page, it is tried at once, so the status says what holds now.
    void lookingAgainOpensAJournalWhoseLockWent()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        EventStore::open(path).append({ note(seoul(9, 9, 0), QStringLiteral("아침")) });
        Harness h(seoul(9, 10, 0));
        auto lock = std::make_unique<ForeignLock>(path);
        QVERIFY(lock->held());
        QVERIFY(h.launchOver(path));
        QCOMPARE(h.capture->status(), CaptureStatus::failing(CaptureStatus::Failure::busy));
        lock.reset();
        // Within the first pause no tick tries it again; looking does.
        h.now = seoul(9, 10, 0, 1);
        h.capture->lookAgain();
        QTRY_VERIFY_WITH_TIMEOUT(h.capture->store().has_value(), 10000);
        QCOMPARE(statusWord(h.capture->status()), QStringLiteral("recording"));
        QVERIFY(!h.capture->lastError());
        QCOMPARE(described(h.capture->todayEvents()), QStringList { "note||아침|09:00:00-09:00:05" });
    }

    // A journal still locked is tried again on a worker, one attempt at a time: ticks past the
    // pause and a look while an attempt waits for the lock start no second one beside it.
    void aClosedJournalIsTriedOneAttemptAtATime()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        EventStore::open(path).append({ note(seoul(9, 9, 0), QStringLiteral("아침")) });
        Harness h(seoul(9, 10, 0));
        const ForeignLock lock(path);
        QVERIFY(lock.held());
        QVERIFY(h.launchOver(path));
        QVERIFY(!h.capture->store());

        // Each attempt that finds the lock still held says so once, from its worker.
        static std::atomic<int> attempts;
        attempts = 0;
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (text.contains(QLatin1String("the journal cannot be opened now")))
                ++attempts;
            previous(type, context, text);
        });
        const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });

        // The first attempt is due after the pause and waits on its worker for the lock.
        h.tickAt(seoul(9, 10, 6), kCode);
        for (const int seconds : { 11, 30, 120, 600 })
            h.tickAt(seoul(9, 10, 0).addSecs(seconds), kCode);
        h.capture->lookAgain();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(15000));
        QTRY_VERIFY_WITH_TIMEOUT(attempts.load() >= 1, 15000);
        QCoreApplication::processEvents();
        QCOMPARE(attempts.load(), 1);
        QVERIFY(!h.capture->store());
    }

    // A database of a newer version is only read: the status says that recording fails from the
    // start, and the day's stored events are shown.
    void newerVersionStoreSaysRecordingFails()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        {
            auto store = EventStore::open(path);
            store.append({ { seoul(9, 9, 0), seoul(9, 9, 30), ActivityEvent::Kind::app, QStringLiteral("a"),
                QStringLiteral("A"), {}, {}, {} } });
            store.db().write([](QSqlDatabase& db) {
                DatabaseQueue::run(
                    db, QStringLiteral("INSERT INTO tallyday_migrations (identifier) VALUES ('v99-later')"));
            });
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("더 새로운 버전")));
        Harness h(seoul(9, 10, 0), EventStore::open(path));
        QCOMPARE(h.capture->status(), CaptureStatus::failing(CaptureStatus::Failure::newerVersion));
        h.tickAt(seoul(9, 10, 0), kCode);
        h.tickAt(seoul(9, 10, 5), kDocs);
        QCOMPARE(h.capture->status(), CaptureStatus::failing(CaptureStatus::Failure::newerVersion));
        QCOMPARE(h.capture->recordedTime(), 35 * 60.0);
    }

    void notesAndFileChanges()
    {
        Harness h(seoul(9, 22, 0)); // off hours
        h.capture->addNote(QStringLiteral("퇴근 전 메모"));
        h.capture->saveFileChanges({ QStringLiteral("/tmp/a/b.txt") });
        QCOMPARE(
            h.stored(), QStringList { "note|||퇴근 전 메모|22:00:00-22:00:00" }.replaceInStrings("note|||", "note||"));
        h.now = seoul(9, 10, 0);
        // Folders that do not exist are named at once, without git.
        const QTemporaryDir gone;
        const QString x = gone.path() + QStringLiteral("/gone/x/");
        const QString y = gone.path() + QStringLiteral("/gone/y/");
        h.capture->saveFileChanges(
            { x + QStringLiteral("one.md"), x + QStringLiteral("two.md"), y + QStringLiteral("three.md") });
        const auto events = h.capture->todayEvents();
        QCOMPARE(events.size(), 4);
        QCOMPARE(events.at(1).title, std::optional<QString>(QStringLiteral("one.md")));
        QCOMPARE(events.at(1).projectHint, std::optional<QString>(QStringLiteral("x")));
        QCOMPARE(events.at(3).projectHint, std::optional<QString>(QStringLiteral("y")));
        QCOMPARE(events.at(3).start, seoul(9, 10, 0));
    }

    void agentInbox()
    {
        Harness h(seoul(9, 10, 0));
        QFile inbox(h.folder.filePath(QStringLiteral("agent-inbox.jsonl")));
        QVERIFY(inbox.open(QIODevice::WriteOnly));
        inbox.write(R"({"agent":"claude","event":"UserPromptSubmit","at":"2026-03-09T00:30:00Z"})"
                    "\n"
                    "broken line\n"
                    R"({"agent":"codex","event":"PostToolUse","at":"2026-03-08T00:30:00Z"})"
                    "\n");
        inbox.close();
        h.capture->tick();
        QVERIFY(!QFile::exists(inbox.fileName()));
        QVERIFY(!QFile::exists(inbox.fileName() + QStringLiteral(".taking")));
        QCOMPARE(h.capture->todayEvents().size(), 1); // the line of the day before is stored only
        QCOMPARE(h.capture->store()->count(ActivityEvent::Kind::agent, seoul(7, 0, 0), seoul(10, 0, 0)), 2);
    }

    // A controller that never ran (a developer mode builds one and quits) stores nothing when it
    // is stopped: the agents' lines wait in the inbox for the copy that records.
    void stoppingAControllerThatNeverRanStoresNothing()
    {
        Harness h(seoul(9, 10, 0));
        QFile inbox(h.folder.filePath(QStringLiteral("agent-inbox.jsonl")));
        QVERIFY(inbox.open(QIODevice::WriteOnly));
        inbox.write(R"({"agent":"claude","event":"UserPromptSubmit","at":"2026-03-09T00:30:00Z"})"
                    "\n");
        inbox.close();
        h.front->front = kCode;
        h.capture->stop();
        QVERIFY(QFile::exists(inbox.fileName()));
        QCOMPARE(h.stored(), QStringList {});
    }

    void agentInboxWithoutStoreStaysTaken()
    {
        Harness h(seoul(9, 10, 0));
        QFile inbox(h.folder.filePath(QStringLiteral("agent-inbox.jsonl")));
        QVERIFY(inbox.open(QIODevice::WriteOnly));
        inbox.write(R"({"agent":"claude","event":"Stop","at":"2026-03-09T00:30:00Z"})"
                    "\n");
        inbox.close();
        h.capture->store().reset();
        h.capture->tick();
        QVERIFY(QFile::exists(inbox.fileName() + QStringLiteral(".taking")));
        QVERIFY(h.capture->todayEvents().isEmpty());
    }

    void commitsAndTasksStoredOncePerDay()
    {
        Harness h(seoul(9, 10, 0));
        const ActivityEvent commit { seoul(9, 9, 0), seoul(9, 9, 0), ActivityEvent::Kind::commit, {}, {},
            QStringLiteral("로그인 수정"), QStringLiteral("tallyday"), QStringLiteral("git:abc") };
        auto yesterday = commit;
        yesterday.start = yesterday.end = seoul(8, 9, 0);
        yesterday.externalID = QStringLiteral("git:old");
        ActivityEvent bare = commit;
        bare.externalID.reset();
        h.capture->saveCommits({ commit, yesterday, bare });
        h.capture->saveCommits({ commit, bare });
        QCOMPARE(h.capture->todayEvents().size(), 3); // the commit once, the id-less event twice
        QCOMPARE(h.capture->store()->count(ActivityEvent::Kind::commit, seoul(8, 0, 0), seoul(10, 0, 0)), 3);
    }

    void accountFailuresAreListed()
    {
        Harness h(seoul(9, 10, 0));
        bool fail = true;
        auto failing = [&fail](const QString& text) {
            return [&fail, text](QDateTime) -> QCoro::Task<QList<ActivityEvent>> {
                if (fail)
                    throw AccountError(text);
                co_return QList<ActivityEvent>();
            };
        };
        h.accounts = { { QStringLiteral("Jira·Confluence"), failing(QStringLiteral("토큰이 만료되었습니다.")) },
            { QStringLiteral("Google Drive"), failing(QStringLiteral("권한이 없습니다.")) },
            { QStringLiteral("Slack"), failing(QStringLiteral("응답이 없습니다.")) } };
        h.make(EventStore::inMemory());
        QSignalSpy spy(h.capture.get(), &Capture::accountErrorChanged);
        h.capture->fetchAccounts();
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(h.capture->accountError().value_or(QString()),
            QStringLiteral("읽지 못한 계정 · Jira·Confluence: 토큰이 만료되었습니다. / Google Drive: 권한이 없습니다. "
                           "/ Slack: 응답이 없습니다."));
        fail = false;
        h.capture->fetchAccounts();
        QTRY_COMPARE(spy.count(), 2);
        QVERIFY(!h.capture->accountError().has_value());
    }

    void timeViews()
    {
        Harness h(seoul(9, 10, 0));
        h.tickAt(seoul(9, 10, 0), kCode);
        h.tickAt(seoul(9, 10, 0, 10), kDocs);
        h.tickAt(seoul(9, 10, 0, 20), kDocs, 0);
        h.now = seoul(9, 10, 0, 30);
        h.capture->addNote(QStringLiteral("메모"));
        QCOMPARE(h.capture->recordedTime(), 30.0); // 10 s stored and 20 s still open
        const auto soFar = h.capture->eventsSoFar();
        QCOMPARE(soFar.last().end, seoul(9, 10, 0, 30));
    }

    void deleteAllDropsOpenEvent()
    {
        Harness h(seoul(9, 10, 0));
        h.tickAt(seoul(9, 10, 0), kCode);
        h.tickAt(seoul(9, 10, 0, 10), kDocs);
        QVERIFY(!QCoro::waitFor(h.capture->deleteAllData()).error);
        QVERIFY(h.capture->todayEvents().isEmpty());
        QVERIFY(!h.capture->recorder().open.has_value());
        h.tickAt(seoul(9, 10, 0, 20), kDocs);
        h.tickAt(seoul(9, 10, 0, 30), kCode);
        QCOMPARE(h.stored(), QStringList { "window|Firefox|설계 문서|10:00:20-10:00:30" });
    }

    // Switching windows ticks at once, and stopping stores the open event closed at the stop.
    void activationAndStop()
    {
        Harness h(seoul(9, 10, 0));
        h.front->front = kCode;
        h.capture->start();
        h.now = seoul(9, 10, 0, 3);
        h.front->activate(kDocs);
        QCOMPARE(h.stored(), QStringList { "window|Code|main.cpp — tallyday|10:00:00-10:00:03" });
        h.now = seoul(9, 10, 0, 4);
        h.capture->stop();
        QCOMPARE(h.stored().last(), QStringLiteral("window|Firefox|설계 문서|10:00:03-10:00:04"));
        h.now = seoul(9, 10, 0, 9);
        h.front->activate(kCode); // observers are gone after stop
        QCOMPARE(h.stored().size(), 2);
    }

    // A calendar that is not read shows no meetings and asks for no access.
    // The window manager clears the active window for a few milliseconds on every activation:
    // the same window back at once keeps its row; a window that stays away ends where it went,
    // settled by the tick a moment later.
    void passingEmptyFrontKeepsTheRow()
    {
        Harness h(seoul(9, 10, 0));
        h.front->front = kCode;
        h.capture->start();
        h.now = seoul(9, 10, 0, 5);
        h.front->activate(std::nullopt);
        h.now = h.now.addMSecs(3);
        h.front->activate(kCode);
        h.now = seoul(9, 10, 0, 10);
        h.front->activate(kDocs);
        QCOMPARE(h.stored(), QStringList { "window|Code|main.cpp — tallyday|10:00:00-10:00:10" });

        h.now = seoul(9, 10, 0, 20);
        h.front->activate(std::nullopt);
        QCOMPARE(h.stored().size(), 1);
        QCOMPARE(h.capture->eventsSoFar().last().end, seoul(9, 10, 0, 20));
        h.now = seoul(9, 10, 0, 21);
        QTRY_COMPARE(h.stored().size(), 2);
        QCOMPARE(h.stored().last(), QStringLiteral("window|Firefox|설계 문서|10:00:10-10:00:20"));
        h.capture->stop();
    }

    void calendarSwitchedOffIsNeverRead()
    {
        Harness h(seoul(9, 10, 0));
        h.capture->tick();
        QVERIFY(h.capture->hasCalendarAccess());
        QVERIFY(h.capture->meetings().isEmpty());
    }

    // A store handed in says nothing about the calendar: only the option switches it off.
    void givenStoreStillReadsTheCalendar()
    {
        Harness h(seoul(9, 10, 0));
        const QString calendars = h.folder.filePath(QStringLiteral("calendars"));
        QVERIFY(QDir().mkpath(calendars));
        QFile ics(calendars + QStringLiteral("/standup.ics"));
        QVERIFY(ics.open(QIODevice::WriteOnly));
        ics.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:standup\r\n"
                  "SUMMARY:스탠드업\r\nDTSTART:20260309T003000Z\r\nDTEND:20260309T004500Z\r\nEND:VEVENT\r\n"
                  "END:VCALENDAR\r\n");
        ics.close();
        h.settings->setValue(QStringLiteral("calendarFolder"), calendars);
        h.readsCalendar = true;
        h.make(EventStore::inMemory());
        h.capture->tick();
        QVERIFY(h.capture->hasCalendarAccess());
        QTRY_COMPARE(h.capture->meetings().size(), 1); // read off the main thread
        QCOMPARE(h.capture->meetings().value(0).title, std::optional<QString>(QStringLiteral("스탠드업")));
    }
};

TALLYDAY_TEST(CaptureTest)
#include "CaptureTest.moc"

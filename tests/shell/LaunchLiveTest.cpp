#include "Desktop.h"
#include "ProgramFiles.h"
#include "TestRegistry.h"

#include "ShellFixture.h"
#include "SmallDesktop.h"
#include "capture/RecordingPolicy.h"
#include "core/AppIdentity.h"
#include "platform/X11FrontWindow.h"
#include "shell/MainView.h"
#include "shell/TallydayApp.h"
#include "ui/Windows.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

// CTest starts the live classes on the xcb platform, which aborts the program when there is no
// display at all. Without one there is nothing live to test: start offscreen so they can skip.
const bool kOffscreenWithoutDisplay = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qgetenv("QT_QPA_PLATFORM") == "xcb")
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

// How long a step of the program that a user waits a second or two for may take here: a machine
// running the whole suite with builds beside it has taken over fifteen seconds to start the program.
constexpr int kProgramWaitMs = 60000;

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The program under test, built beside the tests.

// A home of its own for each run of the program: settings, data and the hand-over socket.
struct ProgramHome {
    QTemporaryDir dir;
    // When the test began: the program's events are read from that day on.
    QDateTime made = QDateTime::currentDateTime();

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", dir.path());
        environment.insert("XDG_CONFIG_HOME", dir.filePath(".config"));
        environment.insert("XDG_DATA_HOME", dir.filePath(".local/share"));
        environment.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.remove("XCTestConfigurationFilePath");
        return environment;
    }

    ProgramHome(bool onboarded)
    {
        QDir(dir.path()).mkpath("run");
        QFile::setPermissions(
            dir.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (onboarded) {
            QSettings settings(
                dir.filePath(".config/") + AppIdentity::identifier() + "/Tallyday.conf", QSettings::IniFormat);
            settings.setValue("onboarded", true);
            // Record at any hour of any day, so the test does not depend on when it runs.
            RecordingPolicy policy;
            policy.workDays = { 1, 2, 3, 4, 5, 6, 7 };
            policy.workMinutes = { 0, 24 * 60 };
            settings.setValue("recordingPolicy", policy.encode());
        }
    }

    QString socket() const { return dir.filePath("run/") + AppIdentity::identifier() + ".show"; }
    QString database() const { return dir.filePath(".local/share/") + AppIdentity::identifier() + "/tallyday.sqlite"; }
};

void startProgram(QProcess& process, const ProgramHome& home, const QStringList& arguments,
    const SmallDesktop* desktop = nullptr, QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
{
    process.setProcessEnvironment(desktop ? desktop->environment(home.environment()) : home.environment());
    process.setProcessChannelMode(channels);
    process.start(program(), arguments);
}

QString frameText(const QRect& frame)
{
    return QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

// Every event the program stored since the home was made, each day's from then to now: a test that
// runs past midnight still finds what was stored before it.
QList<ActivityEvent> storedSince(const EventStore& store, const ProgramHome& home)
{
    QList<ActivityEvent> all;
    const QDate today = QDate::currentDate();
    for (QDateTime day = home.made; day.date() <= today; day = day.addDays(1))
        all += store.events(day);
    return all;
}

// The app and window events titled `title` that the program has stored so far; none while it has
// no database yet.
QList<ActivityEvent> storedEventsOf(const ProgramHome& home, const QString& title)
{
    if (!QFile::exists(home.database()))
        return {};
    QList<ActivityEvent> found;
    try {
        EventStore store = EventStore::open(home.database());
        for (const ActivityEvent& event : storedSince(store, home))
            if ((event.kind == ActivityEvent::Kind::app || event.kind == ActivityEvent::Kind::window)
                && event.title == title)
                found.append(event);
    } catch (const std::exception&) {
        return {};
    }
    return found;
}

bool bringToFront(const QWidget& window)
{
    return Desktop::activate(QString::number(window.winId()));
}

// Whether the window in front is one of `process`'s. The program opens the page it was launched
// to show, or handed, once it records; the window manager gives that window the focus when it
// comes, so a switch made before it would be undone by it.
bool inFront(const QProcess& process)
{
    const auto pid = Desktop::xdotool({ "getactivewindow", "getwindowpid" });
    return pid && pid->toLongLong() == process.processId();
}

// Brings `first` and then `second` to the front and waits until the program has stored `first`'s
// event: then it samples the desktop and has `second` open. Made once the program's own window is
// in front (inFront), when it records and nothing of it takes the focus any more.
// The program samples a switch once the window manager's changes have settled
// (X11FrontWindow::activationSettleMs): a window in front for less than that, or while the program's
// thread was held up on a loaded machine, may never be sampled, and so never stored. Each round
// leaves `first` in front longer before `second` comes.
bool switchAndWaitUntilStored(const ProgramHome& home, const QWidget& first, const QWidget& second)
{
    for (int round = 1; round <= 5; ++round) {
        if (!bringToFront(first))
            return false;
        QTest::qWait(X11FrontWindow::activationSettleMs * 4 * round);
        if (!bringToFront(second))
            return false;
        if (QTest::qWaitFor(
                [&] { return !storedEventsOf(home, first.windowTitle()).isEmpty(); }, kProgramWaitMs / 5 * round))
            return true;
    }
    return false;
}

// A small window of the test's own to put in front of the program.
std::unique_ptr<QLabel> showWindow(const QString& title)
{
    auto window = std::make_unique<QLabel>(QStringLiteral("앞에 있는 창"));
    window->setWindowTitle(title);
    window->resize(300, 120);
    window->show();
    return window;
}

} // namespace

class LaunchLiveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!onX11())
            QSKIP("needs the X server");
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
    }

    void firstLaunchShowsTheTrayIconAndTakesTheHandOver()
    {
        ShellFixture fixture;
        fixture.settings->setValue("onboarded", true);
        ProgramHome home(true);
        qputenv("XDG_RUNTIME_DIR", home.dir.filePath("run").toUtf8());

        AppController::Environment environment;
        environment.arguments = QStringList { "tallyday" };
        environment.settings = fixture.settings.get();
        environment.store = EventStore::inMemory();
        environment.capture = fixture.environment();
        environment.quit = [](int) {};
        TallydayApp app(std::move(environment));
        QVERIFY(app.showsTrayIcon());
        app.launch();
        QVERIFY(app.controller().capture().quickNote()); // capture runs
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            QVERIFY(app.trayIcon() && app.trayIcon()->isVisible());
            app.showPopover(QPoint(1200, 10));
            QVERIFY(QTest::qWaitForWindowExposed(app.popover(), kProgramWaitMs));
            const QRect frame = app.popover()->frameGeometry();
            QVERIFY(app.popover()->screen()->availableGeometry().contains(frame));
            app.popover()->hide();
        } else {
            QVERIFY(!app.trayIcon());
            QTRY_VERIFY_WITH_TIMEOUT(app.popover()->isVisible(), kProgramWaitMs);
        }

        // A second launch asking for the weekly page hands it over and is gone within seconds.
        QProcess second;
        startProgram(second, home, { "-show", "weekly" });
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, kProgramWaitMs);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(Windows::window("main") && Windows::window("main")->isVisible(), kProgramWaitMs);
        auto* view = qobject_cast<MainView*>(Windows::window("main")->centralWidget());
        QVERIFY(view);
        QCOMPARE(view->page(), Screen::weekly);
        Windows::window("main")->close();
        app.controller().shutDown();
    }

    void spikeVerifyWritesItsFileAndQuits()
    {
        ProgramHome home(false);
        const QString out = home.dir.filePath("spikes-out");
        QProcess process;
        startProgram(process, home, { "-spike", "verify", "-spikeOutput", out });
        QVERIFY(process.waitForFinished(kProgramWaitMs));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(QFile::exists(out + "/verify.md"));
        QVERIFY(QFile::exists(out + "/verify.html"));
        QVERIFY(!QFile::exists(home.socket())); // no instance was started
    }

    // With a page open, whose reader shares the journal's connection: the quit closes it all, and
    // the journal stands alone in its one file, for a copy or a backup.
    void sigtermStoresTheOpenEvent()
    {
        ProgramHome home(true);
        QProcess process;
        startProgram(process, home, { QStringLiteral("-show"), QStringLiteral("daily") }, nullptr,
            QProcess::ForwardedOutputChannel);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.socket()), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(inFront(process), kProgramWaitMs);

        // Input just now, so the program sees the user at work rather than idle.
        QVERIFY(Desktop::movePointer(200, 200));
        // Our own window is in front while the program samples; the stored event of the window
        // before it shows that the program has taken it as the open one.
        const auto before = showWindow(QStringLiteral("측정 전 창"));
        const auto front = showWindow(QStringLiteral("측정용 창"));
        QVERIFY(QTest::qWaitForWindowExposed(before.get(), kProgramWaitMs)
            && QTest::qWaitForWindowExposed(front.get(), kProgramWaitMs));
        if (!switchAndWaitUntilStored(home, *before, *front))
            QFAIL(qPrintable(QStringLiteral("the program stored none of our windows; it said:\n")
                + QString::fromUtf8(process.readAllStandardError())));
        // The open stretch may already stand in the journal as the minute's keeping left it (a slow
        // start puts that minute before this point); the quit must store it through its own moment,
        // in place of that row.
        const QDateTime signalled = QDateTime::currentDateTime();
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(kProgramWaitMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Its log says why it ended, once.
        const QString log = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(log.count(QStringLiteral("quitting")), 1);
        QVERIFY2(log.contains(QStringLiteral("quitting: signal 15 (SIGTERM) received")), qPrintable(log));

        // The settings hold the work folders and the recording policy: for the user's eyes alone.
        const QString settingsFile = home.dir.filePath(".config/") + AppIdentity::identifier() + "/Tallyday.conf";
        QCOMPARE(QFile::permissions(settingsFile),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

        for (const QString& beside : { QStringLiteral("-wal"), QStringLiteral("-shm") })
            QVERIFY2(!QFile::exists(home.database() + beside), qPrintable(beside + QStringLiteral(" is left")));
        // The window may have come to the front more than once while the window manager settled it;
        // its last stretch is the one open at the quit, stored through the quit's moment, and a
        // row the minute's keeping left of it was replaced, not doubled.
        const QList<ActivityEvent> stored = storedEventsOf(home, front->windowTitle());
        QString rows;
        for (const ActivityEvent& event : stored)
            rows += QStringLiteral(" %1-%2").arg(
                event.start.toString(Qt::ISODateWithMs), event.end.toString(Qt::ISODateWithMs));
        const QString said = QStringLiteral("rows of the open window:%1, the quit at %2")
                                 .arg(rows, signalled.toString(Qt::ISODateWithMs));
        QVERIFY2(!stored.isEmpty(), qPrintable(said));
        for (qsizetype at = 1; at < stored.size(); ++at)
            QVERIFY2(stored.at(at - 1).end <= stored.at(at).start, qPrintable(said));
        QVERIFY2(stored.last().end >= signalled, qPrintable(QStringLiteral("the open event was not stored: ") + said));
    }

    // Under a limit on the size of the files it writes (ulimit -f), with the limit's signal left
    // to end it as it ends any program that does not ignore it: once its journal's write-ahead
    // log is past the limit the program records on as on a full disk, and its quit keeps aside
    // what the journal did not take.
    void aFileSizeLimitIsTakenAsAFullDisk()
    {
        // Room for the journal's shared index and the first minutes' writes.
        constexpr rlim_t limit = 256 * 1024;
        ProgramHome home(true);
        QVERIFY(QDir().mkpath(QFileInfo(home.database()).path()));
        QVERIFY(QFile::setPermissions(QFileInfo(home.database()).path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        EventStore::open(home.database()); // made beforehand, with no limit
        QVERIFY(Desktop::movePointer(220, 220)); // not idle
        const auto first = showWindow(QStringLiteral("한도 앞 창"));
        const auto second = showWindow(QStringLiteral("한도 뒤 창"));
        QVERIFY(QTest::qWaitForWindowExposed(first.get(), kProgramWaitMs)
            && QTest::qWaitForWindowExposed(second.get(), kProgramWaitMs));

        QProcess process;
        process.setChildProcessModifier([] {
            // Nothing the test itself does with the signal reaches the program.
            ::signal(SIGXFSZ, SIG_DFL);
            sigset_t signals;
            ::sigemptyset(&signals);
            ::sigaddset(&signals, SIGXFSZ);
            ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
            const rlimit size { limit, limit };
            ::setrlimit(RLIMIT_FSIZE, &size);
        });
        startProgram(process, home, {}, nullptr, QProcess::ForwardedOutputChannel);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.socket()), kProgramWaitMs);
        if (!switchAndWaitUntilStored(home, *first, *second))
            QFAIL(qPrintable(QStringLiteral("the program stored none of our windows; it said:\n")
                + QString::fromUtf8(process.readAllStandardError())));

        // Another program, under no limit, writes the log past the program's: the program's next
        // write goes beyond it.
        const QString log = home.database() + QStringLiteral("-wal");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("past-limit"));
            other.setDatabaseName(home.database());
            QVERIFY(other.open());
            QSqlQuery query(other);
            QVERIFY(query.exec(QStringLiteral("PRAGMA busy_timeout = 60000")));
            QVERIFY2(
                query.exec(QStringLiteral("CREATE TABLE past_limit(x BLOB)")), qPrintable(query.lastError().text()));
            while (QFileInfo(log).size() <= qint64(limit))
                QVERIFY2(query.exec(QStringLiteral("INSERT INTO past_limit VALUES (randomblob(16384))")),
                    qPrintable(query.lastError().text()));
            query.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("past-limit"));
        // A switch closes a stretch, which the program writes; so does its quit.
        QVERIFY(bringToFront(*first));
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(kProgramWaitMs));
        const QString said = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit,
            qPrintable(QStringLiteral("ended by signal %1; it said:\n%2").arg(process.exitCode()).arg(said)));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(said.contains(QRegularExpression(
                     QStringLiteral("quitting while the journal takes nothing: \\d+ events kept in "))),
            qPrintable(said));
    }

    // A signal that comes while the toolkit is still starting (the first tenth of a second) ends
    // the program as any later one does: normally, with its one line saying why.
    void aSignalAtTheStartEndsWithItsLine()
    {
        ProgramHome home(true);
        QProcess process;
        QProcessEnvironment environment = home.environment();
        environment.insert("QT_LOGGING_RULES", "app.tallyday.Tallyday.startup.debug=true");
        process.setProcessEnvironment(environment);
        process.setReadChannel(QProcess::StandardError);
        process.start(program(), {});
        QVERIFY(process.waitForStarted());
        // The program's first line: it has just entered its main function.
        QByteArray log;
        const QDeadlineTimer deadline(kProgramWaitMs);
        while (!log.contains("main entered") && !deadline.hasExpired()) {
            process.waitForReadyRead(100);
            log += process.readAllStandardError();
        }
        QVERIFY2(log.contains("main entered"), log.constData());
        QVERIFY(!log.contains("toolkit up"));
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(kProgramWaitMs));
        log += process.readAllStandardError();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(QString::fromUtf8(log).count(QStringLiteral("quitting")), 1);
        QVERIFY2(log.contains("quitting: signal 15 (SIGTERM) received"), log.constData());
    }

    // Two copies started at the same moment, as a double click on the launcher does: exactly one
    // records, the other hands over and quits, and no event is stored twice.
    void twoCopiesAtOnceRecordOnce()
    {
        ProgramHome home(true);
        QVERIFY(Desktop::movePointer(210, 210)); // not idle
        const auto other = showWindow(QStringLiteral("동시 실행 뒤 창"));
        const auto front = showWindow(QStringLiteral("동시 실행 창"));
        QVERIFY(QTest::qWaitForWindowExposed(other.get(), kProgramWaitMs)
            && QTest::qWaitForWindowExposed(front.get(), kProgramWaitMs));
        QVERIFY(bringToFront(*front));

        QProcess first, second;
        for (QProcess* process : { &first, &second }) {
            process->setProcessEnvironment(home.environment());
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        first.start(program(), {});
        second.start(program(), {});
        QVERIFY(first.waitForStarted(kProgramWaitMs) && second.waitForStarted(kProgramWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(
            first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning, kProgramWaitMs);
        QProcess& gone = first.state() == QProcess::NotRunning ? first : second;
        QProcess& running = &gone == &first ? second : first;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.socket()), kProgramWaitMs);
        // The hand-over opens the daily page in the copy that records.
        QTRY_VERIFY_WITH_TIMEOUT(inFront(running), kProgramWaitMs);
        QVERIFY2(switchAndWaitUntilStored(home, *front, *other), "the program stored none of our windows");
        QCOMPARE(running.state(), QProcess::Running);
        QCOMPARE(gone.exitCode(), 0);

        ::kill(pid_t(running.processId()), SIGTERM);
        QVERIFY(running.waitForFinished(kProgramWaitMs));
        EventStore store = EventStore::open(home.database());
        QSet<QString> seen;
        for (const ActivityEvent& event : storedSince(store, home)) {
            const QString key = ActivityEvent::word(event.kind) + event.start.toString(Qt::ISODateWithMs)
                + event.title.value_or(QString());
            QVERIFY2(!seen.contains(key), qPrintable(QStringLiteral("stored twice: ") + key));
            seen.insert(key);
        }
        // One recorder puts a window's stretches one after the other; a second one recording at the
        // same time would store stretches of our window that overlap.
        const QList<ActivityEvent> ours = storedEventsOf(home, front->windowTitle());
        QVERIFY(!ours.isEmpty());
        for (qsizetype i = 1; i < ours.size(); ++i)
            QVERIFY2(ours[i].start >= ours[i - 1].end,
                qPrintable(QStringLiteral("%1 overlaps the stretch before it")
                               .arg(ours[i].start.toString(Qt::ISODateWithMs))));
    }

    // Started at login before the panel: the popover waits as a window, and gives way to the tray
    // icon as soon as a tray appears.
    void aTrayThatComesLaterGetsTheIcon()
    {
        SmallDesktop desktop;
        QVERIFY2(desktop.start("1366x768"), qPrintable(desktop.why()));
        ProgramHome home(true);
        QProcess process;
        process.setProcessEnvironment(desktop.environment(home.environment()));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program(), {});
        QVERIFY(
            SmallDesktop::waitFor([&] { return !desktop.framesOf(process.processId()).isEmpty(); }, kProgramWaitMs));

        QVERIFY(desktop.startPanel());
        QVERIFY2(SmallDesktop::waitFor([&] { return desktop.framesOf(process.processId()).isEmpty(); }, kProgramWaitMs),
            "the popover window stayed");
        const QString panel
            = desktop.run("xdotool", { "search", "--class", "trayer" }).value_or(QString()).section(u'\n', 0, 0);
        QVERIFY(!panel.isEmpty());
        QVERIFY2(SmallDesktop::waitFor([&] {
            return !desktop.run("xwininfo", { "-tree", "-id", panel }).value_or(QString()).contains("0 children");
        }),
            "no icon in the tray");
        process.terminate();
        QVERIFY(process.waitForFinished(kProgramWaitMs));
    }

    // The panel quits while the program runs: the icon goes with the tray, and the popover comes up
    // as a window of its own, as at a start without a tray; a panel started again takes the icon back.
    void aTrayThatGoesLeavesTheWindowUntilItComesBack()
    {
        SmallDesktop desktop;
        QVERIFY2(desktop.start("1366x768"), qPrintable(desktop.why()));
        QVERIFY(desktop.startPanel());
        ProgramHome home(true);
        QProcess process;
        process.setProcessEnvironment(desktop.environment(home.environment()));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program(), {});
        QVERIFY(process.waitForStarted(kProgramWaitMs));
        // The program's own icon window embedded somewhere in the panel's windows: trayer's first
        // window always holds a child of its toolkit's, icon or not, so a child alone says nothing.
        const auto iconInTray = [&desktop] {
            const QStringList panels = desktop.run("xdotool", { "search", "--class", "trayer" })
                                           .value_or(QString())
                                           .split(u'\n', Qt::SkipEmptyParts);
            for (const QString& panel : panels)
                if (desktop.run("xwininfo", { "-tree", "-id", panel })
                        .value_or(QString())
                        .contains(QStringLiteral("(\"tallyday\" ")))
                    return true;
            return false;
        };
        QVERIFY2(SmallDesktop::waitFor(iconInTray, kProgramWaitMs), "no icon in the tray");
        QVERIFY(desktop.framesOf(process.processId()).isEmpty());

        QVERIFY(desktop.stopPanel());
        QVERIFY2(
            SmallDesktop::waitFor([&] { return !desktop.framesOf(process.processId()).isEmpty(); }, kProgramWaitMs),
            "no popover window after the tray went");
        QCOMPARE(process.state(), QProcess::Running);

        QVERIFY(desktop.startPanel());
        QVERIFY2(SmallDesktop::waitFor([&] { return desktop.framesOf(process.processId()).isEmpty(); }, kProgramWaitMs),
            "the popover window stayed");
        QVERIFY2(SmallDesktop::waitFor(iconInTray, kProgramWaitMs), "no icon in the tray that came back");
        process.terminate();
        QVERIFY(process.waitForFinished(kProgramWaitMs));
        QCOMPARE(process.exitCode(), 0);
    }

    // Without a tray the popover is a window of its own, which a later launch brings back; the
    // page asked for comes in front of it, at the first start and at a hand-over to the main
    // window already open alike.
    void aPageAskedForComesInFrontOfThePopoverWindow_data()
    {
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("asked at the start") << false;
        QTest::newRow("asked of the running copy") << true;
    }

    void aPageAskedForComesInFrontOfThePopoverWindow()
    {
        QFETCH(bool, handedOver);
        SmallDesktop desktop;
        QVERIFY2(desktop.start("1366x768"), qPrintable(desktop.why()));
        ProgramHome home(true);
        QProcess process;
        startProgram(process, home, { "-show", "weekly" }, &desktop);
        const auto ended = qScopeGuard([&process] {
            process.terminate();
            process.waitForFinished(kProgramWaitMs);
        });
        QVERIFY(
            SmallDesktop::waitFor([&] { return desktop.framesOf(process.processId()).size() == 2; }, kProgramWaitMs));
        if (handedOver) {
            QProcess second;
            startProgram(second, home, { "-show", "stats" }, &desktop);
            QVERIFY(second.waitForFinished(kProgramWaitMs));
            QCOMPARE(second.exitCode(), 0);
        }
        // The window on top of the window manager's stack, once the showing is over: the main
        // window (960 wide), not the popover's. Waited for, as the window manager raises it a
        // moment after it maps.
        QString info;
        const auto mainWindowOnTop = [&] {
            const QString stack = desktop.run("xprop", { "-root", "_NET_CLIENT_LIST_STACKING" }).value_or(QString());
            const QString top = stack.section(u',', -1).section(u'#', -1).trimmed();
            info = top.isEmpty() ? stack : desktop.run("xwininfo", { "-id", top }).value_or(QString());
            for (const QString& line : info.split(u'\n'))
                if (line.trimmed().startsWith(QLatin1String("Width:")))
                    return line.section(u':', 1).trimmed().toInt() >= 900;
            return false;
        };
        QVERIFY2(SmallDesktop::waitFor(mainWindowOnTop, kProgramWaitMs), qPrintable(info));
    }

    // A 1366 x 768 screen with a 44-pixel panel: every window the program opens at a first start
    // (onboarding and the main window) lies whole inside what the panel leaves.
    void windowsStayInsideASmallScreen()
    {
        SmallDesktop desktop;
        QVERIFY2(desktop.start("1366x768"), qPrintable(desktop.why()));
        QVERIFY(desktop.startPanel());
        ProgramHome home(false);
        QProcess process;
        startProgram(process, home, { "-show", "stats" }, &desktop);
        QVERIFY(
            SmallDesktop::waitFor([&] { return desktop.framesOf(process.processId()).size() >= 2; }, kProgramWaitMs));
        const QRect available = desktop.besidePanel();
        // The window manager places the frames a moment after they map.
        SmallDesktop::waitFor([&] {
            const QList<QRect> frames = desktop.framesOf(process.processId());
            return std::all_of(
                frames.begin(), frames.end(), [&](const QRect& frame) { return available.contains(frame); });
        });
        for (const QRect& frame : desktop.framesOf(process.processId()))
            QVERIFY2(available.contains(frame), qPrintable(frameText(frame)));
        process.terminate();
        QVERIFY(process.waitForFinished(kProgramWaitMs));
    }

    // The first-run window of a fresh home finishes on Return as soon as it is in front, without a
    // click inside it first: the key comes from the keyboard through the X server, as a user's does.
    void firstRunWindowFinishesOnReturn()
    {
        SmallDesktop desktop;
        QVERIFY2(desktop.start("1366x768"), qPrintable(desktop.why()));
        ProgramHome home(false);
        QProcess process;
        startProgram(process, home, {}, &desktop);
        const auto xdotool = [&desktop](const QStringList& arguments) {
            return desktop.run(QStringLiteral("xdotool"), arguments).value_or(QString()).trimmed();
        };
        QString window;
        QVERIFY(SmallDesktop::waitFor(
            [&] {
                window = xdotool({ "search", "--onlyvisible", "--name", "Tallyday 시작하기" }).section(u'\n', 0, 0);
                return !window.isEmpty();
            },
            kProgramWaitMs));
        // The window manager gives a new window the focus; the program's content takes it a turn later.
        if (!SmallDesktop::waitFor([&] { return xdotool({ "getactivewindow" }) == window; }, 5000))
            xdotool({ "windowactivate", "--sync", window });
        QCOMPARE(xdotool({ "getactivewindow" }), window);
        // The content takes the keyboard focus a turn after the window is in front, which nothing
        // outside the program can see: a Return that came before it is pressed again, each press
        // waiting for the window to go.
        const auto gone = [&] {
            return xdotool({ "search", "--onlyvisible", "--name", "Tallyday 시작하기" }).isEmpty();
        };
        bool finished = false;
        for (int press = 0; press < 5 && !finished; ++press) {
            QVERIFY(desktop.run(QStringLiteral("xdotool"), { "key", "--clearmodifiers", "Return" }));
            finished = SmallDesktop::waitFor(gone, kProgramWaitMs / 5);
        }
        QVERIFY2(finished, "the first-run window stayed after Return");
        const QSettings settings(
            home.dir.filePath(".config/") + AppIdentity::identifier() + "/Tallyday.conf", QSettings::IniFormat);
        QVERIFY(settings.value("onboarded").toBool());
        process.terminate();
        QVERIFY(process.waitForFinished(kProgramWaitMs));
    }

    // The main window closed and asked for again at once comes back centred in what the panel
    // leaves, not wherever the window manager puts a window mapped again.
    void aWindowClosedAndShownAgainIsCentred()
    {
        SmallDesktop desktop;
        QVERIFY2(desktop.start("1366x768"), qPrintable(desktop.why()));
        QVERIFY(desktop.startPanel());
        ProgramHome home(true);
        QProcess process;
        startProgram(process, home, { "-show", "stats" }, &desktop);
        const QRect available = desktop.besidePanel();
        const auto isCentred
            = [&](const QRect& frame) { return (frame.center() - available.center()).manhattanLength() <= 4; };
        const auto centred = [&] {
            const QList<QRect> frames = desktop.framesOf(process.processId());
            return frames.size() == 1 && isCentred(frames.first());
        };
        QVERIFY(SmallDesktop::waitFor(centred, kProgramWaitMs));
        const QString window = desktop
                                   .run(QStringLiteral("xdotool"),
                                       { "search", "--onlyvisible", "--pid", QString::number(process.processId()) })
                                   .value_or(QString())
                                   .section(u'\n', 0, 0);
        QVERIFY(!window.isEmpty());
        // Closed the way a user does, through the window manager.
        QVERIFY(desktop.run(
            QStringLiteral("xdotool"), { "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4" }));
        QVERIFY(SmallDesktop::waitFor([&] { return desktop.framesOf(process.processId()).isEmpty(); }));

        QProcess again;
        startProgram(again, home, { "-show", "weekly" }, &desktop);
        QVERIFY(again.waitForFinished(kProgramWaitMs));
        QVERIFY(SmallDesktop::waitFor([&] { return !desktop.framesOf(process.processId()).isEmpty(); }));
        SmallDesktop::waitFor(centred);
        const QList<QRect> frames = desktop.framesOf(process.processId());
        QCOMPARE(frames.size(), 1);
        QVERIFY2(isCentred(frames.first()), qPrintable(frameText(frames.first())));
        process.terminate();
        QVERIFY(process.waitForFinished(kProgramWaitMs));
    }

    // With no session bus at all the program runs without one, and leaves no bus of its own behind.
    void noSessionBusStartsNone()
    {
        ProgramHome home(true);
        QProcessEnvironment environment = home.environment();
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program(), {});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.socket()), kProgramWaitMs);
        // A hand-over is answered from the event loop, so once a second copy has handed over and
        // quit, the first one has been through its whole launch, bus lookups and all.
        QProcess second;
        second.setProcessEnvironment(environment);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(program(), { "-show", "weekly" });
        QVERIFY(second.waitForFinished(kProgramWaitMs));
        QCOMPARE(second.exitCode(), 0);
        process.terminate();
        QVERIFY(process.waitForFinished(kProgramWaitMs));
        QCOMPARE(process.exitCode(), 0);
        // An autolaunched bus records itself under the home folder.
        QVERIFY(!QFile::exists(home.dir.filePath(".dbus")));
    }
};

TALLYDAY_TEST(LaunchLiveTest)
#include "LaunchLiveTest.moc"

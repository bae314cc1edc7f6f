#include "TestRegistry.h"

#include "ShellFixture.h"
#include "capture/RecordingPolicy.h"
#include "core/AppIdentity.h"
#include "shell/MainView.h"
#include "shell/TallydayApp.h"
#include "ui/Windows.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

// CTest starts the live classes on the xcb platform, which aborts the program when there is no
// display at all. Without one there is nothing live to test: start offscreen so they can skip.
const bool kOffscreenWithoutDisplay = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qgetenv("QT_QPA_PLATFORM") == "xcb")
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The program under test, built beside the tests.
QString program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tallyday");
}

// A home of its own for each run of the program: settings, data and the hand-over socket.
struct ProgramHome {
    QTemporaryDir dir;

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

void startProgram(QProcess& process, const ProgramHome& home, const QStringList& arguments)
{
    process.setProcessEnvironment(home.environment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program(), arguments);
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

        AppDelegate::Environment environment;
        environment.arguments = QStringList { "tallyday" };
        environment.settings = fixture.settings.get();
        environment.store = EventStore::inMemory();
        environment.capture = fixture.environment();
        environment.quit = [](int) {};
        TallydayApp app(std::move(environment));
        QVERIFY(app.showsMenuBarIcon());
        app.launch();
        QVERIFY(app.delegate().capture().quickNote()); // capture runs
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            QVERIFY(app.trayIcon() && app.trayIcon()->isVisible());
            app.showPopover(QPoint(1200, 10));
            QVERIFY(QTest::qWaitForWindowExposed(app.popover()));
            const QRect frame = app.popover()->frameGeometry();
            QVERIFY(app.popover()->screen()->availableGeometry().contains(frame));
            app.popover()->hide();
        } else {
            QVERIFY(!app.trayIcon());
            QTRY_VERIFY(app.popover()->isVisible());
        }

        // A second launch asking for the weekly page hands it over and is gone within seconds.
        QProcess second;
        QElapsedTimer clock;
        clock.start();
        startProgram(second, home, { "-show", "weekly" });
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(clock.elapsed() < 10000);
        QTRY_VERIFY(Windows::window("main") && Windows::window("main")->isVisible());
        auto* view = qobject_cast<MainView*>(Windows::window("main")->centralWidget());
        QVERIFY(view);
        QCOMPARE(view->page(), Screen::weekly);
        Windows::window("main")->close();
        app.delegate().applicationWillTerminate();
    }

    void spikeVerifyWritesItsFileAndQuits()
    {
        ProgramHome home(false);
        const QString out = home.dir.filePath("spikes-out");
        QProcess process;
        startProgram(process, home, { "-spike", "verify", "-spikeOutput", out });
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(QFile::exists(out + "/verify.md"));
        QVERIFY(QFile::exists(out + "/verify.html"));
        QVERIFY(!QFile::exists(home.socket())); // no instance was started
    }

    void sigtermStoresTheOpenEvent()
    {
        ProgramHome home(true);
        QProcess process;
        startProgram(process, home, {});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.socket()), 15000);

        // Our own window is in front while the program samples.
        QLabel front(QStringLiteral("앞에 있는 창"));
        front.setWindowTitle(QStringLiteral("측정용 창"));
        front.resize(300, 120);
        front.show();
        QVERIFY(QTest::qWaitForWindowExposed(&front));
        front.activateWindow();
        QProcess::execute("xdotool", { "mousemove", "--sync", "200", "200" }); // not idle
        QTest::qWait(7000);

        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(15000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        EventStore store = EventStore::open(home.database());
        const QList<ActivityEvent> events = store.events(QDateTime::currentDateTimeUtc());
        const bool stored = std::any_of(events.begin(), events.end(), [](const ActivityEvent& event) {
            return (event.kind == ActivityEvent::Kind::app || event.kind == ActivityEvent::Kind::window)
                && event.title == QStringLiteral("측정용 창");
        });
        QVERIFY2(stored, qPrintable(QStringLiteral("%1 events, none of our window").arg(events.size())));
    }
};

TALLYDAY_TEST(LaunchLiveTest)
#include "LaunchLiveTest.moc"

#include "LogWatch.h"
#include "TestRegistry.h"

#include "ShellFixture.h"
#include "capture/JournalLock.h"
#include "capture/PreparedJournal.h"
#include "platform/DesktopNotifications.h"
#include "platform/OwnFile.h"
#include "platform/SingleInstance.h"
#include "settings/OnboardingView.h"
#include "shell/AppController.h"
#include "shell/MainView.h"
#include "ui/Windows.h"

#include <QFile>
#include <QJsonObject>
#include <QMainWindow>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A notification server that keeps what it was sent.
class SentNotifications : public DesktopNotifications {
public:
    QCoro::Task<bool> serverAnswers() override { co_return true; }
    QCoro::Task<std::optional<uint>> notify(DesktopNotification notification) override
    {
        sent.append(notification);
        co_return uint(sent.size());
    }
    QCoro::Task<> close(uint) override { co_return; }
    QList<DesktopNotification> sent;
};

// An application controller over the fixture's capture surroundings, with its own hand-over channel.
struct Launch {
    ShellFixture fixture;
    SentNotifications notifications;
    std::optional<int> quitCode;
    std::unique_ptr<AppController> controller;
    QStringList ranModes;
    bool ranWithCapture = false;
    QString ranOutput;
    QList<QUrl> callbacks; // sign-in redirects handed to this copy
    bool signInWaits = true;
    QStringList told; // what the user was told of a copy that does not record
    std::function<void()> read; // the user closes what they were told

    // `runtime`: the folder of the hand-over socket; the fixture's home when empty.
    // `inMemory` false: the store is the journal in the data folder, as the program opens it.
    // `tells`: the user is told why the copy does not record (as the program's window does).
    explicit Launch(QStringList arguments, QProcessEnvironment process = {}, const QString& runtime = {},
        bool inMemory = true, bool tells = false)
    {
        qputenv("XDG_RUNTIME_DIR", (runtime.isEmpty() ? fixture.home.path() : runtime).toUtf8());
        AppController::Environment environment;
        environment.arguments = QStringList { QStringLiteral("tallyday") } + arguments;
        environment.settings = fixture.settings.get();
        environment.process = process;
        if (inMemory)
            environment.store = EventStore::inMemory();
        environment.capture = fixture.environment();
        environment.instanceName = QStringLiteral("launch-test.show");
        environment.notifications = &notifications;
        environment.clock = [this] { return fixture.now; };
        environment.quit = [this](int code) { quitCode = code; };
        environment.developerModes = [this](QString mode, Capture* capture, LaunchSettings launch) -> QCoro::Task<> {
            ranModes << mode;
            ranWithCapture = capture != nullptr;
            ranOutput = launch.text(QStringLiteral("spikeOutput")).value_or(QString());
            co_return;
        };
        environment.signInCallback = [this](const QUrl& url) {
            callbacks.append(url);
            return signInWaits;
        };
        if (tells) {
            environment.tellUser = [this](const QString& notice, std::function<void()> closed) {
                told.append(notice);
                read = std::move(closed);
            };
        }
        controller = std::make_unique<AppController>(std::move(environment));
    }
};

// A copy that records the journal in the data folder of a throw-away home, as the program does,
// with the journal and its lock gone before it starts and after it and its home have gone.
struct RecordingCopy {
    ShellFixture guard; // the data folder in a throw-away home, never the user's
    QTemporaryDir runtime;
    std::unique_ptr<Launch> first;

    RecordingCopy()
    {
        clean();
        first = std::make_unique<Launch>(QStringList {}, QProcessEnvironment {}, runtime.path(), false, true);
        first->fixture.settings->setValue("onboarded", true);
    }
    ~RecordingCopy()
    {
        first.reset();
        clean();
    }
    static void clean()
    {
        for (const char* suffix : { "", "-wal", "-shm", ".lock" })
            QFile::remove(EventStore::databasePath() + QLatin1String(suffix));
    }
    // Launches the copy and waits until it records.
    bool launched()
    {
        if (!EventStore::databasePath().startsWith(QDir::tempPath()))
            return false;
        QSignalSpy ready(first->controller.get(), &AppController::ready);
        first->controller->launch();
        return ready.wait(10000);
    }
};

MainView* mainView()
{
    QMainWindow* window = Windows::window(QStringLiteral("main"));
    return window ? qobject_cast<MainView*>(window->centralWidget()) : nullptr;
}

void closeWindows()
{
    for (const char* id : { "main", "onboarding" }) {
        if (QMainWindow* window = Windows::window(QString::fromLatin1(id)))
            window->close();
    }
}

} // namespace

class LaunchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { closeWindows(); }

    void screenNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("given");
        QTest::addColumn<int>("screen");
        QTest::newRow("none") << QString() << false << int(Screen::daily);
        QTest::newRow("weekly") << "weekly" << true << int(Screen::weekly);
        QTest::newRow("onboarding") << "onboarding" << true << int(Screen::onboarding);
        QTest::newRow("capital letter") << "Daily" << true << int(Screen::daily);
        QTest::newRow("unknown") << "reports" << true << int(Screen::daily);
    }

    void screenNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, given);
        QFETCH(int, screen);
        QCOMPARE(int(AppController::screen(given ? std::optional<QString>(name) : std::nullopt)), screen);
    }

    void launchSettingsWinOverStored()
    {
        QTemporaryDir dir;
        QSettings stored(dir.filePath("s.ini"), QSettings::IniFormat);
        stored.setValue("show", "stats");
        stored.setValue("spikeOutput", "/stored");
        const LaunchSettings settings(
            { "tallyday", "-show", "weekly", "-spike", "", "stray", "-requestAccessibility", "YES" }, &stored);
        QCOMPARE(settings.text("show"), std::optional<QString>("weekly"));
        QCOMPARE(settings.text("spike"), std::optional<QString>(QString()));
        // The developer mode and its folder come from the command line only: stored ones would
        // turn every ordinary launch into a developer run.
        QCOMPARE(settings.text("spikeOutput"), std::nullopt);
        stored.setValue("spike", "showcase");
        QCOMPARE(LaunchSettings({ "tallyday" }, &stored).text("spike"), std::nullopt);
        QVERIFY(settings.boolean("requestAccessibility"));
        QVERIFY(!settings.text("other"));
        QCOMPARE(stored.value("show").toString(), QStringLiteral("stats")); // never written back
    }

    void developerModeRunsAndQuits()
    {
        QTemporaryDir outFolder;
        const QString out = outFolder.filePath("out");
        Launch run({ "-spike", "", "-spikeOutput", out });
        QVERIFY(!run.controller->isPrimaryInstance());
        QSignalSpy finished(run.controller.get(), &AppController::developerModeFinished);
        // The end of a run says why, as every road out of the program does.
        QTest::ignoreMessage(QtInfoMsg, "quitting: developer mode \"\" finished");
        run.controller->launch();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(run.quitCode, std::optional<int>(0));
        QCOMPARE(run.ranModes, QStringList { QString() });
        QVERIFY(run.ranWithCapture);
        QCOMPARE(run.ranOutput, out);
        QCOMPARE(run.controller->runKind(), std::optional(AppController::RunKind::developerMode));
        QVERIFY(!run.controller->instance()->isListening());
        QVERIFY(!run.controller->hasNotifier());
        QVERIFY(!run.controller->capture().quickNote()); // capture never started
    }

    void testHostStartsNothing()
    {
        QProcessEnvironment process;
        process.insert("XCTestConfigurationFilePath", "");
        Launch launch({}, process);
        QVERIFY(!launch.controller->isPrimaryInstance());
        launch.controller->launch();
        QCOMPARE(launch.controller->runKind(), std::optional(AppController::RunKind::testHost));
        QVERIFY(!launch.quitCode);
        QVERIFY(!launch.controller->instance()->isListening());
        QVERIFY(!launch.controller->capture().quickNote());
    }

    void firstStartOpensOnboardingThenThePage()
    {
        Launch launch({ "-show", "stats" });
        QVERIFY(launch.controller->isPrimaryInstance());
        launch.controller->launch();
        QCOMPARE(launch.controller->runKind(), std::optional(AppController::RunKind::primary));
        QVERIFY(launch.controller->capture().quickNote()); // capture started
        QVERIFY(launch.controller->hasNotifier());
        QMainWindow* onboarding = Windows::window("onboarding");
        QVERIFY(onboarding && onboarding->isVisible());
        QCOMPARE(onboarding->windowTitle(), QStringLiteral("Tallyday 시작하기"));
        QVERIFY(mainView());
        QCOMPARE(mainView()->page(), Screen::stats);

        // "시작하기" remembers onboarding and closes its window; the first time, one notice says where
        // the program goes on (here, with no tray, in its small window).
        auto* form = qobject_cast<OnboardingView*>(onboarding->centralWidget());
        QVERIFY(form);
        form->startButton()->click();
        QVERIFY(launch.fixture.settings->value("onboarded").toBool());
        QVERIFY(!onboarding->isVisible());
        QTRY_COMPARE(launch.notifications.sent.size(), 1);
        const DesktopNotification notice = launch.notifications.sent.first();
        QCOMPARE(notice.summary,
            QSystemTrayIcon::isSystemTrayAvailable() ? QStringLiteral("Tallyday는 트레이에서 기록합니다")
                                                     : QStringLiteral("Tallyday는 작은 창에서 기록합니다"));
        QVERIFY2(notice.body.contains(QStringLiteral("창을 닫아도 기록은 이어집니다")), qPrintable(notice.body));
        // The first-run window opened again later says nothing more.
        launch.controller->show(Screen::onboarding);
        QMainWindow* again = Windows::window("onboarding");
        QVERIFY(again && again->isVisible());
        qobject_cast<OnboardingView*>(again->centralWidget())->startButton()->click();
        QCoreApplication::processEvents();
        QCOMPARE(launch.notifications.sent.size(), 1);
        launch.controller->shutDown();
    }

    void handOverOpensThePageByNameOnly_data()
    {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("page");
        QTest::newRow("weekly") << QJsonObject { { "screen", "weekly" } } << "main" << int(Screen::weekly);
        QTest::newRow("no screen") << QJsonObject {} << "main" << int(Screen::daily);
        QTest::newRow("a number") << QJsonObject { { "screen", 5 } } << "main" << int(Screen::daily);
        QTest::newRow("onboarding") << QJsonObject { { "screen", "onboarding" } } << "onboarding" << -1;
    }

    void handOverOpensThePageByNameOnly()
    {
        QFETCH(QJsonObject, message);
        QFETCH(QString, window);
        QFETCH(int, page);
        Launch launch({});
        launch.fixture.settings->setValue("onboarded", true);
        launch.controller->launch();
        QVERIFY(!Windows::window("onboarding") || !Windows::window("onboarding")->isVisible());
        QVERIFY(launch.controller->instance()->isListening());

        // A later launch finds this one and hands its message over.
        Launch second({}, {}, launch.fixture.home.path());
        QVERIFY(!second.controller->isPrimaryInstance());
        QSignalSpy handed(launch.controller.get(), &AppController::handedOver);
        QVERIFY(second.controller->instance()->send(message));
        QTRY_COMPARE(handed.size(), 1);
        QVERIFY(Windows::window(window)->isVisible());
        if (page >= 0)
            QCOMPARE(int(mainView()->page()), page);
        launch.controller->shutDown();
    }

    // The copy that records opens the journal in the data folder on a worker thread: its tray icon
    // (launchingAsPrimary) comes first, with no capture controller and so no popover or page that
    // could show the day as empty; then the controller holds the day's stored events, the old ones
    // purged, recording starts and later launches are answered.
    void primaryOpensTheJournalAfterItsTrayIcon()
    {
        ShellFixture guard; // the data folder in a throw-away home, never the user's
        const QString file = EventStore::databasePath();
        QVERIFY2(file.startsWith(QDir::tempPath()), qPrintable(file));
        for (const char* suffix : { "", "-wal", "-shm" })
            QFile::remove(file + QLatin1String(suffix));
        auto note = [](const QDateTime& at, const QString& text) {
            return ActivityEvent { at, at.addSecs(5), ActivityEvent::Kind::note, {}, {}, text, {}, {} };
        };
        PreparedJournal::open({}, std::nullopt)
            .append({ note(ShellFixture::at(9), QStringLiteral("아침")),
                note(ShellFixture::at(9).addDays(-40), QStringLiteral("오래된")) });

        Launch launch({}, {}, {}, false);
        launch.fixture.settings->setValue("onboarded", true);
        std::optional<bool> captureAtTrayIcon;
        connect(launch.controller.get(), &AppController::launchingAsPrimary, this,
            [&] { captureAtTrayIcon = launch.controller->hasCapture(); });
        QSignalSpy ready(launch.controller.get(), &AppController::ready);
        QVERIFY(launch.controller->isPrimaryInstance());
        QVERIFY(!launch.controller->hasCapture());
        launch.controller->launch();
        QCOMPARE(captureAtTrayIcon, std::optional(false));
        QVERIFY(ready.wait(10000));
        QVERIFY(launch.controller->hasCapture());
        Capture& capture = launch.controller->capture();
        QCOMPARE(capture.todayEvents().size(), 1);
        QCOMPARE(capture.todayEvents().first().title, std::optional(QStringLiteral("아침")));
        QCOMPARE(
            capture.store()->count(ActivityEvent::Kind::note, ShellFixture::at(0).addDays(-60), ShellFixture::at(23)),
            1);
        QVERIFY(capture.quickNote()); // recording started
        QVERIFY(launch.controller->instance()->isListening());
        launch.controller->shutDown();
        launch.controller.reset();
        for (const char* suffix : { "", "-wal", "-shm" })
            QFile::remove(file + QLatin1String(suffix));
    }

    // Two launches at the same moment: both are made before either runs its launch sequence, which
    // is the moment a check for a listening copy sees none. Exactly one may own the journal; the
    // other never opens the store and hands its page over once the first one listens.
    void twoLaunchesAtOnceMakeOnePrimary()
    {
        Launch first({});
        first.fixture.settings->setValue("onboarded", true);
        Launch second({ "-show", "weekly" }, {}, first.fixture.home.path());
        QVERIFY(first.controller->isPrimaryInstance());
        QVERIFY(!second.controller->isPrimaryInstance());
        QVERIFY(first.controller->hasCapture());
        QVERIFY(!second.controller->hasCapture());

        QSignalSpy handed(first.controller.get(), &AppController::handedOver);
        first.controller->launch();
        QTest::ignoreMessage(QtInfoMsg, "quitting: the request of this launch was handed to the copy that runs");
        second.controller->launch();
        QCOMPARE(first.controller->runKind(), std::optional(AppController::RunKind::primary));
        QCOMPARE(second.controller->runKind(), std::optional(AppController::RunKind::secondInstance));
        QCOMPARE(second.quitCode, std::optional<int>(0));
        QVERIFY(!second.controller->instance()->isListening());
        QTRY_COMPARE(handed.size(), 1);
        QCOMPARE(mainView()->page(), Screen::weekly);
        second.controller->shutDown(); // nothing to stop
        first.controller->shutDown();
    }

    // The lock holder that never answers (it died between taking the lock and listening, or its
    // channel failed): the hand-over is retried for a few seconds and then reported by the exit code.
    void handOverNobodyTakesIsReported()
    {
        Launch first({});
        Launch second({}, {}, first.fixture.home.path());
        LogWatch retries("app.tallyday.Tallyday.instance", QStringLiteral("trying again"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("took no hand-over"));
        second.controller->launch();
        QCOMPARE(second.controller->runKind(), std::optional(AppController::RunKind::secondInstance));
        QCOMPARE(second.quitCode, std::optional<int>(1));
        QVERIFY2(retries.count() >= 2, qPrintable(QString::number(retries.count())));
    }

    // Whatever stands in the runtime folder or at the journal's lock, two copies never record the
    // one journal in the data folder: the lock beside it decides. A copy that may not record opens
    // no store, says why and ends with status 1; what stood in the way is left as it was.
    void oneRecorderWhateverStandsInTheWay_data()
    {
        QTest::addColumn<QString>("runtime"); // what stands at every place of the hand-over channel
        QTest::addColumn<QString>("atJournalLock");
        QTest::addColumn<bool>("secondRuntimeOfItsOwn");
        QTest::addColumn<bool>("firstRecords");
        QTest::addColumn<QString>("why"); // the line a copy that does not record ends with
        QTest::addColumn<QString>("told"); // what the user is told stands at the lock
        QTest::newRow("links at every channel place")
            << "link"
            << "" << false << true << "another copy records this journal .* cannot be used"
            << "";
        QTest::newRow("folders anyone may write at every channel place")
            << "folder 0777"
            << "" << false << true << "another copy records this journal .* cannot be used"
            << "";
        QTest::newRow("a second copy with a runtime folder of its own")
            << ""
            << "" << true << true << "another copy records this journal .* another runtime folder"
            << "";
        QTest::newRow("a lock file of the user's that others may write")
            << "link"
            << "file 0666" << false << true << "another copy records this journal .* cannot be used"
            << "";
        QTest::newRow("a link at the journal's lock")
            << ""
            << "link" << false << false << "the journal's lock cannot be used .*symbolic links"
            << "심볼릭 링크가";
        QTest::newRow("a FIFO at the journal's lock")
            << ""
            << "fifo" << false << false << "the journal's lock cannot be used .*not a regular file"
            << "이름 있는 파이프(FIFO)가";
        QTest::newRow("a folder at the journal's lock")
            << "link"
            << "folder" << false << false << "the journal's lock cannot be used"
            << "폴더가";
    }

    void oneRecorderWhateverStandsInTheWay()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, atJournalLock);
        QFETCH(bool, secondRuntimeOfItsOwn);
        QFETCH(bool, firstRecords);
        QFETCH(QString, why);
        QFETCH(QString, told);
        ShellFixture guard; // the data folder in a throw-away home, never the user's
        const QString journal = EventStore::databasePath();
        QVERIFY2(journal.startsWith(QDir::tempPath()), qPrintable(journal));
        QCOMPARE(OwnFile::privateFolder(EventStore::directory()), QString());
        const QString lock = JournalLock::path();
        const auto clean = [&] {
            for (const char* suffix : { "", "-wal", "-shm", ".lock" }) {
                const QString path = journal + QLatin1String(suffix);
                if (!QFile::remove(path))
                    QDir(path).removeRecursively();
            }
        };
        clean();
        const auto cleanAfter = qScopeGuard(clean);

        QTemporaryDir folder;
        const QString elsewhere = folder.filePath("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere + "/folder"));
        QVERIFY(QFile(elsewhere + "/file").open(QIODevice::WriteOnly));
        const auto plant = [&](const QString& what, const QString& path) {
            const QByteArray encoded = QFile::encodeName(path);
            if (what == "link")
                return QFile::link(elsewhere + "/file", path);
            if (what == "fifo")
                return ::mkfifo(encoded.constData(), 0600) == 0;
            if (what.startsWith("file")) {
                QFile file(path);
                return file.open(QIODevice::WriteOnly) && ::chmod(encoded.constData(), 0666) == 0;
            }
            return ::mkdir(encoded.constData(), 0700) == 0
                && ::chmod(encoded.constData(), what.endsWith("0777") ? 0777 : 0700) == 0;
        };
        const QString name = "launch-test.show";
        const QString firstRuntime = folder.filePath("run");
        QVERIFY(QDir().mkpath(firstRuntime));
        QVERIFY(::chmod(QFile::encodeName(firstRuntime).constData(), 0700) == 0);
        if (!runtime.isEmpty()) {
            for (const QString& place : { name, name + ".lock", name + ".private", name + ".private-1",
                     name + ".private-2", name + ".private-3" })
                QVERIFY(plant(runtime, firstRuntime + "/" + place));
        }
        if (!atJournalLock.isEmpty())
            QVERIFY(plant(atJournalLock, lock));
        QString secondRuntime = firstRuntime;
        if (secondRuntimeOfItsOwn) {
            secondRuntime = folder.filePath("run2");
            QVERIFY(QDir().mkpath(secondRuntime));
            QVERIFY(::chmod(QFile::encodeName(secondRuntime).constData(), 0700) == 0);
        }

        // Nothing usable in the runtime folder: each launch says so, and the journal's lock decides.
        const auto expectUnusableChannel = [&] {
            if (runtime.isEmpty())
                return;
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("a private folder beside it"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("a private folder beside it"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the instance lock cannot be used"));
        };
        expectUnusableChannel();
        if (atJournalLock.startsWith("file"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could be written by others"));
        Launch first({}, {}, firstRuntime, false, true);
        first.fixture.settings->setValue("onboarded", true);
        if (!firstRecords) {
            QVERIFY(!first.controller->isPrimaryInstance());
            // The user is told, in a window that stays until it is closed: this copy does not
            // record, what stands at the lock, where, and to remove it.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^this copy does not record: " + why));
            first.controller->launch();
            QVERIFY(!first.quitCode);
            QCOMPARE(first.told.size(), 1);
            QVERIFY2(first.told[0].startsWith("이 Tallyday는 기록하지 않습니다.") && first.told[0].contains(told)
                    && first.told[0].contains(lock) && first.told[0].contains("지운 뒤"),
                qPrintable(first.told[0]));
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression("quitting with status 1: this copy does not record: " + why));
            first.read();
            QCOMPARE(first.quitCode, std::optional<int>(1));
            QCOMPARE(first.controller->runKind(), std::optional(AppController::RunKind::refused));
            QVERIFY(!first.controller->hasCapture());
            QVERIFY(!QFile::exists(journal)); // nothing was opened
            QFileInfo planted(lock);
            QVERIFY(planted.isSymLink() || planted.isDir() || !planted.isFile()); // left as it stood
            return;
        }
        QVERIFY(first.controller->isPrimaryInstance());
        QSignalSpy ready(first.controller.get(), &AppController::ready);
        first.controller->launch();
        QVERIFY(ready.wait(10000));
        QVERIFY(first.controller->capture().quickNote()); // recording
        if (atJournalLock.startsWith("file")) {
            struct stat info { };
            QVERIFY(::stat(QFile::encodeName(lock).constData(), &info) == 0);
            QCOMPARE(info.st_mode & 0777, mode_t(0600)); // tightened, not refused
        }

        expectUnusableChannel();
        Launch second({}, {}, secondRuntime, false);
        QVERIFY(!second.controller->isPrimaryInstance());
        QVERIFY(!second.controller->hasCapture());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("quitting with status 1: .*" + why));
        second.controller->launch();
        QCOMPARE(second.quitCode, std::optional<int>(1));
        QVERIFY(!second.controller->hasCapture());
        second.controller.reset();
        first.controller->shutDown();
        first.controller.reset();
        // The lock went with the copy that held it: the next one records.
        expectUnusableChannel();
        Launch third({}, {}, secondRuntime, false);
        QVERIFY(third.controller->isPrimaryInstance());
        QSignalSpy thirdReady(third.controller.get(), &AppController::ready);
        third.controller->launch();
        QVERIFY(thirdReady.wait(10000));
        third.controller->shutDown();
    }

    // A data folder others may write, or a link leading to anything but a folder of the user's
    // alone, is not recorded into: anyone could have put a journal or a lock of theirs there. The
    // user is told what stands there, where a link leads, and how to mend it without starting an
    // empty journal in the link's place; what stood there is left as it was.
    void aDataFolderNotTheUsersAloneIsNotUsed_data()
    {
        QTest::addColumn<QString>("standing");
        QTest::addColumn<QString>("told");
        QTest::newRow("a folder anyone may write") << "0777"
                                                   << "다른 사용자도 쓸 수 있는 폴더입니다";
        QTest::newRow("a link to a folder the group may write") << "link 0770"
                                                                << "다른 사용자도 쓸 수 있는 폴더입니다";
        QTest::newRow("a link to nothing") << "link missing"
                                           << "링크가 가리키는 곳에 아무것도 없습니다";
        QTest::newRow("a link to a file") << "link file"
                                          << "폴더가 아닌 파일이 있습니다";
    }

    void aDataFolderNotTheUsersAloneIsNotUsed()
    {
        QFETCH(QString, standing);
        QFETCH(QString, told);
        ShellFixture guard; // the data folder in a throw-away home, never the user's
        const QString data = EventStore::standardDirectory();
        QVERIFY2(data.startsWith(QDir::tempPath()), qPrintable(data));
        QDir(data).removeRecursively();
        QTemporaryDir elsewhere;
        const QString moved = QFileInfo(elsewhere.path()).canonicalFilePath() + "/moved";
        QVERIFY(QDir().mkpath(QFileInfo(data).path()));
        if (standing.startsWith("link")) {
            QVERIFY(QFile::link(moved, data));
            if (standing.endsWith("file"))
                QVERIFY(QFile(moved).open(QIODevice::WriteOnly));
            else if (standing.endsWith("0770"))
                QVERIFY(QDir().mkdir(moved) && ::chmod(QFile::encodeName(moved).constData(), 0770) == 0);
        } else {
            QVERIFY(QDir().mkpath(data));
            QVERIFY(::chmod(QFile::encodeName(data).constData(), 0777) == 0);
        }
        const auto cleanAfter = qScopeGuard([&] {
            if (!QFile::remove(data))
                QDir(data).removeRecursively();
        });

        Launch launch({}, {}, {}, false, true);
        launch.fixture.settings->setValue("onboarded", true);
        QVERIFY(!launch.controller->isPrimaryInstance());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^this copy does not record: the data folder"));
        launch.controller->launch();
        QCOMPARE(launch.told.size(), 1);
        const QString& notice = launch.told[0];
        QVERIFY2(
            notice.startsWith("이 Tallyday는 기록하지 않습니다.") && notice.contains(data) && notice.contains(told),
            qPrintable(notice));
        if (standing.startsWith("link")) {
            // Where the link leads is named, and the advice mends the link or brings the folder
            // back: a new folder in the link's place would start an empty journal.
            QVERIFY2(notice.contains(moved) && notice.contains("링크가 이 사용자만 쓸 수 있는 폴더를 가리키도록")
                    && !notice.contains("그 자리를 이 사용자만 쓸 수 있는 폴더로 만든"),
                qPrintable(notice));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("quitting with status 1: .*the data folder"));
        launch.read();
        QCOMPARE(launch.quitCode, std::optional<int>(1));
        QVERIFY(!launch.controller->hasCapture());
        QFileInfo left(data);
        if (standing.startsWith("link")) {
            QVERIFY(left.isSymLink());
            QVERIFY(!QFile::exists(moved + "/tallyday.sqlite")); // nothing was opened behind it
            QVERIFY(standing.endsWith("missing") != QFileInfo::exists(moved)); // nor made there
        } else {
            QCOMPARE(int(left.permissions() & QFile::WriteOther), int(QFile::WriteOther));
            QVERIFY(!QFile::exists(EventStore::databasePath()));
        }
    }

    // A data folder the user moved to another disk and linked back is recorded into: the journal,
    // its lock and the folder's own lock are in the folder the link leads to, and the locks' look
    // finds them in place. A second launch hands its request over to the copy that records.
    void aDataFolderLinkedByTheUserIsRecordedIn()
    {
        ShellFixture guard; // the data folder in a throw-away home, never the user's
        const QString data = EventStore::standardDirectory();
        QVERIFY2(data.startsWith(QDir::tempPath()), qPrintable(data));
        QDir(data).removeRecursively();
        QTemporaryDir elsewhere;
        const QString moved = QFileInfo(elsewhere.path()).canonicalFilePath() + "/moved";
        QVERIFY(QDir().mkdir(moved) && ::chmod(QFile::encodeName(moved).constData(), 0700) == 0);
        QVERIFY(QDir().mkpath(QFileInfo(data).path()));
        QVERIFY(QFile::link(moved, data));
        const auto cleanAfter = qScopeGuard([&] {
            QFile::remove(data);
            EventStore::settleDirectory({});
        });
        QTemporaryDir runtime;

        Launch first({}, {}, runtime.path(), false, true);
        first.fixture.settings->setValue("onboarded", true);
        QVERIFY(first.controller->isPrimaryInstance());
        QSignalSpy ready(first.controller.get(), &AppController::ready);
        first.controller->launch();
        QVERIFY(ready.wait(10000));
        QVERIFY(first.told.isEmpty());
        QVERIFY(first.controller->capture().quickNote()); // recording
        QCOMPARE(EventStore::directory(), moved);
        QCOMPARE(JournalLock::path(), moved + "/tallyday.sqlite.lock");
        QVERIFY(QFile::exists(moved + "/tallyday.sqlite"));
        QVERIFY(QFileInfo(data).isSymLink()); // left as the user made it
        FileLock probe(moved + "/tallyday.sqlite.lock");
        QCOMPARE(probe.take(), FileLock::Outcome::heldElsewhere);
        FolderLock folderProbe(moved);
        QCOMPARE(folderProbe.take(), FileLock::Outcome::heldElsewhere);

        // Neither lock is taken for replaced at the next look.
        QTest::failOnWarning(QRegularExpression("was replaced|was removed|cannot be locked"));
        first.controller->checkLocks();
        QVERIFY(first.told.isEmpty());

        Launch second({ "-show", "weekly" }, {}, runtime.path(), false);
        QVERIFY(!second.controller->isPrimaryInstance());
        QTest::ignoreMessage(QtInfoMsg, "quitting: the request of this launch was handed to the copy that runs");
        second.controller->launch();
        QCOMPARE(second.quitCode, std::optional<int>(0));
        second.controller.reset();
        first.controller->shutDown();
    }

    // Removing both lock files while a copy records lets no second copy record: the data folder's
    // own lock still stands, the second launch hands its request over, and the recorder makes the
    // lock files again. A copy that finds another one holding its new lock file stops, and says so.
    void removingTheLocksLetsNoSecondCopyRecord()
    {
        RecordingCopy recording;
        QVERIFY(recording.launched());
        Launch& first = *recording.first;
        const QTemporaryDir& runtime = recording.runtime;
        const QString lock = JournalLock::path();
        const QString instanceLock = first.controller->instance()->lockFile();
        QVERIFY(QFile::remove(lock));
        QVERIFY(QFile::remove(instanceLock));

        Launch second({ "-show", "weekly" }, {}, runtime.path(), false);
        QVERIFY(!second.controller->isPrimaryInstance());
        QVERIFY(!second.controller->hasCapture());
        QTest::ignoreMessage(QtInfoMsg, "quitting: the request of this launch was handed to the copy that runs");
        second.controller->launch();
        QCOMPARE(second.quitCode, std::optional<int>(0));
        second.controller.reset();

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("instance lock .* is taken again"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("journal's lock .* was removed .*; it is taken again"));
        first.controller->checkLocks();
        QVERIFY(QFile::exists(lock));
        QVERIFY(QFile::exists(instanceLock));
        FileLock probe(lock);
        QCOMPARE(probe.take(), FileLock::Outcome::heldElsewhere);

        // The whole data folder put aside and made anew, and another copy recording in the new one:
        // of two recorders of one journal's place, this one stops.
        const QString data = EventStore::directory();
        QVERIFY(QDir().rename(data, data + ".aside"));
        const auto putBack = qScopeGuard([&] {
            QDir(data).removeRecursively();
            QDir().rename(data + ".aside", data);
        });
        QCOMPARE(OwnFile::privateFolder(data), QString());
        FolderLock other(data);
        QCOMPARE(other.take(), FileLock::Outcome::taken);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("data folder .* was replaced .*another copy holds"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("journal's lock .* is taken again"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^another copy took the journal's lock"));
        first.controller->checkLocks();
        QCOMPARE(first.told.size(), 1);
        QVERIFY2(first.told[0].startsWith("이 Tallyday는 기록을 멈춥니다."), qPrintable(first.told[0]));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("quitting with status 1: another copy took"));
        first.read();
        QCOMPARE(first.quitCode, std::optional<int>(1));
        first.controller->shutDown();
    }

    // The hand-over socket removed with the instance lock while a copy records: its next look
    // at its locks makes the socket again with the lock, and a later launch hands its page over
    // rather than being refused.
    void aRemovedChannelIsMadeAgainWithTheLocks()
    {
        RecordingCopy recording;
        QVERIFY(recording.launched());
        Launch& first = *recording.first;
        const QTemporaryDir& runtime = recording.runtime;
        SingleInstance* channel = first.controller->instance();
        const QString socket = channel->path();
        QVERIFY(channel->listensAtPath());
        QVERIFY(QFile::remove(socket));
        QVERIFY(QFile::remove(channel->lockFile()));
        QVERIFY(!channel->listensAtPath());

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("instance lock .* is taken again"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("hand-over channel .* answers again"));
        first.controller->checkLocks();
        QVERIFY(channel->listensAtPath());

        QSignalSpy handed(first.controller.get(), &AppController::handedOver);
        Launch second({ "-show", "weekly" }, {}, runtime.path(), false);
        QVERIFY(!second.controller->isPrimaryInstance());
        QVERIFY(!second.controller->refusal());
        QTest::ignoreMessage(QtInfoMsg, "quitting: the request of this launch was handed to the copy that runs");
        second.controller->launch();
        QCOMPARE(second.quitCode, std::optional<int>(0));
        QTRY_COMPARE(handed.size(), 1);
        QCOMPARE(mainView()->page(), Screen::weekly);
        second.controller.reset();
        first.controller->shutDown();
    }

    void callbackArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("url");
        QTest::newRow("none") << QStringList {} << "";
        QTest::newRow("Slack redirect") << QStringList { "tallyday://slack?code=a&state=b" }
                                        << "tallyday://slack?code=a&state=b";
        QTest::newRow("Google redirect, after a setting")
            << QStringList { "-show", "weekly", "com.googleusercontent.apps.1-x:/oauth2redirect?code=4/0A&state=s" }
            << "com.googleusercontent.apps.1-x:/oauth2redirect?code=4/0A&state=s";
        QTest::newRow("a setting's value is no redirect") << QStringList { "-spikeOutput", "tallyday://x" } << "";
        QTest::newRow("plain word") << QStringList { "stray" } << "";
        QTest::newRow("file") << QStringList { "file:///etc/passwd" } << "";
    }
    void callbackArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, url);
        const auto found = AppController::callbackArgument(QStringList { "tallyday" } + arguments);
        QCOMPARE(found.has_value(), !url.isEmpty());
        if (found)
            QCOMPARE(found->toString(), url);
    }

    // The browser's redirect starts a second copy with the URL; it reaches the first copy's waiting
    // sign-in, opens no page and leaves the second copy quitting.
    void redirectIsHandedToTheRunningCopy_data()
    {
        QTest::addColumn<bool>("waits");
        QTest::newRow("a sign-in waits") << true;
        QTest::newRow("none waits") << false;
    }
    void redirectIsHandedToTheRunningCopy()
    {
        QFETCH(bool, waits);
        Launch first({});
        first.signInWaits = waits;
        first.fixture.settings->setValue("onboarded", true);
        first.controller->launch();
        QVERIFY(first.controller->instance()->isListening());

        const QString redirect = "tallyday://slack?code=c%2Fd&state=0B5F";
        Launch second({ redirect }, {}, first.fixture.home.path());
        QSignalSpy handed(first.controller.get(), &AppController::handedOver);
        if (!waits)
            QTest::ignoreMessage(
                QtWarningMsg, "a sign-in redirect of the scheme tallyday came while no sign-in waits for it");
        second.controller->launch();
        QCOMPARE(second.quitCode, std::optional<int>(0));
        QVERIFY(second.callbacks.isEmpty());
        QTRY_COMPARE(first.callbacks.size(), 1);
        QCOMPARE(first.callbacks[0], QUrl(redirect));
        QCOMPARE(handed.size(), 0);
        QVERIFY(!Windows::window("main") || !Windows::window("main")->isVisible());
        first.controller->shutDown();
    }

    // A redirect too long to hand over is said to be so: the running copy, which took nothing
    // because nothing was sent, is not blamed.
    void aRedirectTooLongToHandOverIsSaidSo()
    {
        Launch first({});
        first.fixture.settings->setValue("onboarded", true);
        first.controller->launch();
        QVERIFY(first.controller->instance()->isListening());
        const QString redirect = "tallyday://slack?state=s&code=" + QString(70 * 1024, u'x');
        Launch second({ redirect }, {}, first.fixture.home.path());
        QTest::failOnWarning(QRegularExpression("took no hand-over"));
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                "the sign-in redirect of this launch is longer than the 65536 bytes a hand-over may be"));
        second.controller->launch();
        QCOMPARE(second.quitCode, std::optional<int>(1));
        // The second copy gave up before it connected: nothing is on its way to the first.
        QCoreApplication::processEvents();
        QVERIFY(first.callbacks.isEmpty());
        first.controller->shutDown();
    }

    // The sign-in probe runs without a window of the program; the redirect of its sign-in still
    // reaches it, and a later launch's page is not opened by it.
    void signInProbeTakesRedirects()
    {
        QTemporaryDir outFolder;
        Launch run({ "-spike", "signin", "-spikeOutput", outFolder.path() });
        run.controller->launch();
        QCOMPARE(run.ranModes, QStringList { "signin" });
        QVERIFY(run.controller->instance()->isListening());

        Launch second({ "tallyday://slack?code=x&state=y" }, {}, run.fixture.home.path());
        QVERIFY(!second.controller->isPrimaryInstance());
        second.controller->launch();
        QCOMPARE(second.quitCode, std::optional<int>(0));
        QTRY_COMPARE(run.callbacks.size(), 1);
        QCOMPARE(run.callbacks[0], QUrl("tallyday://slack?code=x&state=y"));

        QSignalSpy handed(run.controller.get(), &AppController::handedOver);
        // Told after the controller, which handles a message as it comes.
        QSignalSpy received(run.controller->instance(), &SingleInstance::received);
        QVERIFY(run.controller->instance()->send(QJsonObject { { "screen", "weekly" } }));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(handed.size(), 0);
        QVERIFY(!Windows::window("main") || !Windows::window("main")->isVisible());
    }

    // Other developer modes keep off the channel: a later launch starts as usual.
    void otherDeveloperModesTakeNoRedirects()
    {
        QTemporaryDir outFolder;
        Launch run({ "-spike", "verify", "-spikeOutput", outFolder.path() });
        run.controller->launch();
        QVERIFY(!run.controller->instance()->isListening());
        QVERIFY(!run.controller->instance()->isClaimed());
    }

    // The windows a copy built read its capture and settings: they go with it, so that nothing
    // they scheduled (the statistics' work ahead, half a second after the main window opens) runs
    // over what is gone, as a quit soon after a window opened did.
    void windowsGoWithTheCopyThatBuiltThem()
    {
        auto launch = std::make_unique<Launch>(QStringList { "-show", "daily" });
        launch->fixture.settings->setValue("onboarded", true);
        launch->controller->launch();
        const QPointer<QMainWindow> window = Windows::window("main");
        QVERIFY(window && mainView());
        launch->controller->shutDown();
        launch.reset();
        QVERIFY(window.isNull());
        QVERIFY(!Windows::window("main"));
    }

    void reopen()
    {
        Launch launch({});
        launch.controller->reopen(true);
        QVERIFY(!Windows::window("main") || !Windows::window("main")->isVisible());
        QVERIFY(launch.controller->reopen(false));
        QVERIFY(Windows::window("main")->isVisible());
        QCOMPARE(mainView()->page(), Screen::daily);
    }
};

TALLYDAY_TEST(LaunchTest)
#include "LaunchTest.moc"

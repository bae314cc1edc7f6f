#include "TestRegistry.h"

#include "ShellFixture.h"
#include "shell/TallydayApp.h"
#include "ui/Windows.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QtTest>

// What the clicks on the tray icon do. Offscreen there is no tray, so the popover is a window; the
// clicks are handed to the application as the tray reports them.
class TrayClickTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> m_fixture;
    std::unique_ptr<TallydayApp> m_app;

    static bool mainVisible()
    {
        return Windows::window(QStringLiteral("main")) && Windows::window(QStringLiteral("main"))->isVisible();
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<ShellFixture>();
        m_fixture->settings->setValue(QStringLiteral("onboarded"), true);
        qputenv("XDG_RUNTIME_DIR", m_fixture->home.path().toUtf8());
        AppController::Environment environment;
        environment.arguments = QStringList { QStringLiteral("tallyday") };
        environment.settings = m_fixture->settings.get();
        environment.store = EventStore::inMemory();
        environment.capture = m_fixture->environment();
        environment.instanceName = QStringLiteral("tray-click-test.show");
        environment.quit = [](int) {};
        m_app = std::make_unique<TallydayApp>(std::move(environment));
        m_app->launch();
        QVERIFY(m_app->popover());
        m_app->popover()->hide();
        if (QMainWindow* window = Windows::window(QStringLiteral("main")))
            window->close();
    }

    void cleanup()
    {
        if (QMainWindow* window = Windows::window(QStringLiteral("main")))
            window->close();
        m_app->controller().shutDown();
        m_app.reset();
        m_fixture.reset();
    }

    // The first click of a double click must not open the popover, or the popover would take the
    // second click and the double click would never reach the icon.
    void doubleClickReopensTheMainWindow()
    {
        m_app->onTrayActivated(QSystemTrayIcon::Trigger);
        QVERIFY(m_app->clickWaiting());
        m_app->onTrayActivated(QSystemTrayIcon::DoubleClick);
        QVERIFY(mainVisible());
        // The first click's popover is called off, not merely late.
        QVERIFY(!m_app->clickWaiting());
        QCoreApplication::processEvents();
        QVERIFY(!m_app->popover()->isVisible());
    }

    void middleClickReopensTheMainWindow()
    {
        m_app->onTrayActivated(QSystemTrayIcon::MiddleClick);
        QVERIFY(mainVisible());
    }

    // A launch that still opens its journal has no day to show: a click on the icon then waits,
    // and the popover (a window here, without a tray) comes once the journal is ready.
    void aClickBeforeTheJournalIsReadyWaitsForIt()
    {
        const QString file = EventStore::databasePath();
        QVERIFY2(file.startsWith(QDir::tempPath()), qPrintable(file)); // never the user's journal
        for (const char* suffix : { "", "-wal", "-shm" })
            QFile::remove(file + QLatin1String(suffix));
        AppController::Environment environment;
        environment.arguments = QStringList { QStringLiteral("tallyday") };
        environment.settings = m_fixture->settings.get();
        environment.capture = m_fixture->environment();
        environment.instanceName = QStringLiteral("tray-click-early-test.show");
        environment.quit = [](int) {};
        {
            TallydayApp app(std::move(environment));
            QSignalSpy ready(&app.controller(), &AppController::ready);
            app.launch();
            QVERIFY(!app.controller().hasCapture());
            app.onTrayActivated(QSystemTrayIcon::Context);
            QVERIFY(!app.popover());
            QVERIFY(ready.wait(10000));
            QTRY_VERIFY(app.popover() && app.popover()->isVisible());
            app.controller().shutDown();
        }
        for (const char* suffix : { "", "-wal", "-shm" })
            QFile::remove(file + QLatin1String(suffix));
    }

    void aSingleClickOpensThePopover()
    {
        m_app->onTrayActivated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(m_app->popover()->isVisible());
        QVERIFY(!mainVisible());
    }
};

TALLYDAY_TEST(TrayClickTest)
#include "TrayClickTest.moc"

#include "TestRegistry.h"

#include "ShellFixture.h"
#include "shell/TallydayApp.h"
#include "ui/Windows.h"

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

    static void settle() { QTest::qWait(QApplication::doubleClickInterval() + 200); }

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
        m_app->onTrayActivated(QSystemTrayIcon::DoubleClick);
        QVERIFY(mainVisible());
        settle();
        QVERIFY(!m_app->popover()->isVisible());
    }

    void middleClickReopensTheMainWindow()
    {
        m_app->onTrayActivated(QSystemTrayIcon::MiddleClick);
        QVERIFY(mainVisible());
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

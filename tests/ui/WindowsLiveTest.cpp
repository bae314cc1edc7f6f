#include "Desktop.h"
#include "TestRegistry.h"

#include "ui/Windows.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QtTest>

namespace {

// CTest starts the live classes on the xcb platform, which aborts the program when there is no
// display at all. Without one there is nothing live to test: start offscreen so they can skip.
const bool kOffscreenWithoutDisplay = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qgetenv("QT_QPA_PLATFORM") == "xcb")
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

// The client windows the X server shows now (mapped and viewable), by id.
QStringList viewableWindows(const QString& title)
{
    return Desktop::xdotool({ "search", "--onlyvisible", "--name", title }).value_or(QString()).split(u'\n');
}

QString activeWindow()
{
    return Desktop::xdotool({ "getactivewindow" }).value_or(QString());
}

} // namespace

// The program's windows on the real desktop, under its window manager.
class WindowsLiveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server");
    }

    void cleanup() { Windows::discard(QStringLiteral("live")); }

    // A window the user minimized comes back when it is asked for again (a second launch, the
    // tray's menu): shown, in front and active, with its frame where it was.
    void aMinimizedWindowComesBack()
    {
        const QString title = QStringLiteral("최소화 시험 창");
        auto content = [] { return new QLabel(QStringLiteral("내용")); };
        Windows::show(QStringLiteral("live"), title, QSizeF(400, 300), false, content);
        QMainWindow* window = Windows::window(QStringLiteral("live"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QString id = QString::number(window->winId());
        // Bounds for a loaded machine, where the window manager answers late.
        constexpr int slowDesktopMs = 30000;
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), id, slowDesktopMs);
        const QRect frame = window->geometry();

        QVERIFY(Desktop::xdotool({ "windowminimize", "--sync", id }));
        QTRY_VERIFY_WITH_TIMEOUT(!viewableWindows(title).contains(id), slowDesktopMs);
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized(), slowDesktopMs);

        Windows::show(QStringLiteral("live"), title, QSizeF(400, 300), false, content);
        QCOMPARE(Windows::window(QStringLiteral("live")), window);
        QTRY_VERIFY_WITH_TIMEOUT(viewableWindows(title).contains(id), slowDesktopMs);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), id, slowDesktopMs);
        QVERIFY(!window->isMinimized());
        QCOMPARE(window->geometry(), frame);
    }
};

TALLYDAY_TEST(WindowsLiveTest)
#include "WindowsLiveTest.moc"

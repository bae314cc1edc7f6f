/*
 * Checks against a live X display that the running-applications list names another program's
 * ordinary window, leaves out a tool window of the test's own process, then lists the test's
 * ordinary window as its own, with one entry per bundle ID. initTestCase skips the case unless
 * there is an X display, the xcb platform, xmessage and xdotool, and an EWMH window manager. The
 * test starts xmessage, waits until its window exists, then shows a tool window and an ordinary
 * window in turn, reading the list after each.
 */
#include "Desktop.h"
#include "TestRegistry.h"

#include "platform/RunningApplications.h"
#include "platform/X11FrontWindow.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

namespace {

// True when any entry satisfies match; an empty list gives false.
bool listed(const QList<RunningApplications::Application>& apps,
    const std::function<bool(const RunningApplications::Application&)>& match)
{
    return std::any_of(apps.begin(), apps.end(), match);
}

} // namespace

// The applications with a window on the real X server of the test session, as the window manager's
// client list names them.
class RunningApplicationsLiveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display (run through scripts/test)");
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the xcb platform of Qt");
        if (QStandardPaths::findExecutable(QStringLiteral("xmessage")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xmessage and xdotool are needed");
        X11FrontWindow probe;
        // A probe without title permission is taken to mean that no EWMH window manager runs on
        // this display.
        if (!probe.hasTitlePermission())
            QSKIP("no EWMH window manager on this display");
    }

    void ordinaryWindowsOnly()
    {
        const DesktopEntryIndex index(QStringList {});
        QProcess other;
        other.start(QStringLiteral("xmessage"),
            { QStringLiteral("-title"), QStringLiteral("running list"), QStringLiteral("x") });
        QVERIFY(other.waitForStarted(5000));
        // With --sync, xdotool waits until a window titled exactly "running list" exists, so the
        // list below is read only once xmessage's window is there.
        QVERIFY(Desktop::xdotool({ "search", "--sync", "--name", "^running list$" }));

        // A tool window of ours stays out of the list; an ordinary one is named as ours.
        QWidget tool(nullptr, Qt::Tool);
        tool.setWindowTitle(QStringLiteral("palette"));
        tool.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tool));
        // Gives the window manager time to handle the tool window, so its absence below is not
        // only because the list was read too early.
        QTest::qWait(200);
        auto apps = RunningApplications::list(index);
        QVERIFY(
            listed(apps, [](const auto& app) { return app.bundleID.compare("xmessage", Qt::CaseInsensitive) == 0; }));
        QVERIFY(!listed(apps, [](const auto& app) { return app.ownProcess; }));

        QWidget window;
        window.setWindowTitle(QStringLiteral("ordinary"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // QTRY_VERIFY polls until the own entry appears, because the window manager adds the new
        // window after show() returns.
        QTRY_VERIFY(listed(RunningApplications::list(index), [](const auto& app) { return app.ownProcess; }));
        // One entry per application.
        apps = RunningApplications::list(index);
        QSet<QString> ids;
        for (const auto& app : apps)
            ids.insert(app.bundleID);
        // A repeated bundleID would make the set smaller than the list.
        QCOMPARE(ids.size(), apps.size());
        other.kill();
        other.waitForFinished(3000);
    }
};

TALLYDAY_TEST(RunningApplicationsLiveTest)
#include "RunningApplicationsLiveTest.moc"

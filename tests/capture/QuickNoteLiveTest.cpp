#include "TestRegistry.h"

#include "capture/QuickNote.h"
#include "capture/QuickNotePanel.h"
#include "platform/X11Connection.h"

#include <QDir>
#include <QGuiApplication>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Key grabs, keyboard focus and the pointer belong to the whole X server: the live tests of all
// test programs take turns on it, whatever CTest runs side by side.
std::unique_ptr<QLockFile> takeTheDesktop()
{
    QString display = qEnvironmentVariable("DISPLAY");
    display.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    auto lock = std::make_unique<QLockFile>(
        QDir::tempPath() + QStringLiteral("/tallyday-live-desktop-") + display + QStringLiteral(".lock"));
    lock->setStaleLockTime(0); // held as long as a test runs; a crashed holder is still noticed
    if (!lock->tryLock(240000))
        return nullptr;
    return lock;
}


// CTest starts the live classes on the xcb platform, which aborts the program when there is no
// display at all. Without one there is nothing live to test: start offscreen so they can skip.
const bool kOffscreenWithoutDisplay = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qgetenv("QT_QPA_PLATFORM") == "xcb")
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

} // namespace

// The quick note on the real X server: the hot key opens the panel over another application's
// window, and a line typed on the keyboard is saved.
class QuickNoteLiveTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QLockFile> m_desktop;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display (run through scripts/test)");
        m_desktop = takeTheDesktop();
        QVERIFY2(m_desktop, "another test kept the desktop too long");
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the xcb platform of Qt");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is needed");
    }

    void hotKeyOpensThePanelAndATypedLineIsSaved()
    {
        QProcess other;
        other.start(
            QStringLiteral("xmessage"), { QStringLiteral("-title"), QStringLiteral("Other app"), QStringLiteral("x") });
        QVERIFY(other.waitForStarted());
        QVERIFY(xdotool({ "search", "--sync", "--name", "^Other app$", "windowactivate", "--sync" }));

        QStringList saved;
        QuickNote note([&saved](const QString& text) { saved << text; });
        note.registerHotKey();
        QVERIFY(note.isRegistered());

        QVERIFY(xdotool({ "key", "alt+super+l" }));
        QTRY_VERIFY(note.panel() && note.panel()->isVisible());
        QuickNotePanel* panel = note.panel();
        QTRY_VERIFY(panel->isActiveWindow());
        QTRY_VERIFY(panel->field()->hasFocus());

        // Floats above other windows and shows on every workspace.
        auto x = X11Connection::open();
        QVERIFY(x);
        const auto desktop
            = X11Connection::values32(x->property(xcb_window_t(panel->winId()), x->atom("_NET_WM_DESKTOP")));
        QCOMPARE(desktop.value(0), 0xFFFFFFFFu);
        const auto state = X11Connection::values32(x->property(xcb_window_t(panel->winId()), x->atom("_NET_WM_STATE")));
        QVERIFY(state.contains(x->atom("_NET_WM_STATE_ABOVE")));

        QVERIFY(xdotool({ "type", "--delay", "5", "  sent the weekly plan  " }));
        QTRY_COMPARE(panel->field()->text(), QStringLiteral("  sent the weekly plan  "));
        QVERIFY(xdotool({ "key", "Return" }));
        QTRY_COMPARE(saved, QStringList { QStringLiteral("sent the weekly plan") });
        QTRY_VERIFY(!panel->isVisible());

        // Escape on a line typed into the reopened panel saves nothing.
        QVERIFY(xdotool({ "key", "alt+super+l" }));
        QTRY_VERIFY(panel->isVisible() && panel->isActiveWindow());
        QVERIFY(xdotool({ "type", "draft" }));
        QTRY_COMPARE(panel->field()->text(), QStringLiteral("draft"));
        QVERIFY(xdotool({ "key", "Escape" }));
        QTRY_VERIFY(!panel->isVisible());
        QCOMPARE(saved.size(), 1);

        other.kill();
        other.waitForFinished();
    }
};

TALLYDAY_TEST(QuickNoteLiveTest)
#include "QuickNoteLiveTest.moc"

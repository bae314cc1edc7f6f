#include "TestRegistry.h"

#include "platform/X11FrontWindow.h"
#include "platform/X11HotKey.h"
#include "platform/X11IdleMonitor.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWidget>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {

// What xdotool printed; none when it failed.
std::optional<QString> xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A client of its own that holds key grabs, as another application would.
struct OtherClient {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    ~OtherClient() { xcb_disconnect(connection); }

    // The X error of grabbing Alt+Super+L with those lock modifiers; 0 when granted.
    int grab(uint16_t locks)
    {
        const auto cookie = xcb_grab_key_checked(connection, 1, root, XCB_MOD_MASK_1 | XCB_MOD_MASK_4 | locks,
            keycodeOfL(), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection, cookie);
        const int code = error ? error->error_code : 0;
        std::free(error);
        return code;
    }
    void ungrabAll()
    {
        xcb_ungrab_key(connection, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY);
        xcb_aux_sync();
    }
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); }
    xcb_keycode_t keycodeOfL() const
    {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x006c);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        return code;
    }
};

} // namespace

// Drives the real X server and window manager that the test session starts.
class X11DesktopLiveTest : public QObject {
    Q_OBJECT

    QList<QProcess*> m_windows;

    // Starts a small X client window with that title and returns its window id.
    QString openWindow(const QString& title)
    {
        auto* process = new QProcess(this);
        process->start(QStringLiteral("xmessage"), { QStringLiteral("-title"), title, title });
        m_windows << process;
        if (!process->waitForStarted(5000))
            return {};
        return xdotool({ "search", "--sync", "--name", QLatin1Char('^') + title + QLatin1Char('$') })
            .value_or(QString())
            .section(u'\n', 0, 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display (run through scripts/test)");
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the xcb platform of Qt");
        for (const char* tool : { "xdotool", "xmessage" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("xdotool and xmessage are needed");
        }
        X11FrontWindow probe;
        if (!probe.hasTitlePermission())
            QSKIP("no EWMH window manager on this display");
    }

    void cleanupTestCase()
    {
        for (QProcess* process : std::as_const(m_windows)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }

    void frontWindowFollowsActivation()
    {
        // An index of no folders: the names come from WM_CLASS alone, whatever is installed.
        X11FrontWindow front(nullptr, {}, std::make_shared<DesktopEntryIndex>(QStringList()));
        QSignalSpy activated(&front, &FrontWindowSource::applicationActivated);
        const QString alpha = openWindow(QStringLiteral("Tallyday alpha"));
        const QString beta = openWindow(QStringLiteral("Tallyday beta"));
        QVERIFY(!alpha.isEmpty() && !beta.isEmpty());

        for (const auto& [window, title] : { std::pair { alpha, QStringLiteral("Tallyday alpha") },
                 std::pair { beta, QStringLiteral("Tallyday beta") },
                 std::pair { alpha, QStringLiteral("Tallyday alpha") } }) {
            activated.clear();
            QVERIFY(xdotool({ "windowactivate", "--sync", window }));
            QVERIFY(activated.wait(3000)); // the root's active window changed
            const auto sample = front.frontWindow();
            QVERIFY(sample);
            QCOMPARE(sample->title, std::optional(title)); // from WM_NAME: xmessage sets no _NET_WM_NAME
            QCOMPARE(sample->bundleID, QStringLiteral("Xmessage"));
            QCOMPARE(sample->name, QStringLiteral("Xmessage"));
            QVERIFY(!sample->ownProcess);
        }
    }

    void ownWindowIsRecognisedByItsProcess()
    {
        X11FrontWindow front;
        QWidget window;
        window.setWindowTitle(QStringLiteral("탈리데이 — 메모 창"));
        window.resize(300, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(xdotool({ "windowactivate", "--sync", QString::number(window.winId()) }));
        QTRY_VERIFY(front.frontWindow() && front.frontWindow()->ownProcess);
        const auto sample = front.frontWindow();
        QCOMPARE(sample->pid, QCoreApplication::applicationPid());
        QCOMPARE(sample->title, std::optional(QStringLiteral("탈리데이 — 메모 창"))); // UTF-8 _NET_WM_NAME
    }

    void inputResetsIdle()
    {
        X11IdleMonitor idle;
        QVERIFY(idle.isAvailable());
        QTest::qWait(1500);
        QVERIFY(idle.secondsSinceInput() >= 1.0);
        QVERIFY(xdotool({ "mousemove", "--sync", "17", "23" }));
        QVERIFY(xdotool({ "mousemove", "--sync", "40", "60" }));
        QVERIFY(idle.secondsSinceInput() < 1.0);
    }

    void hotKeyFiresUnderEveryLock_data()
    {
        QTest::addColumn<QString>("lockKey"); // toggled before the press and after it
        QTest::newRow("no lock") << QString();
        QTest::newRow("caps lock") << QStringLiteral("Caps_Lock");
        QTest::newRow("num lock") << QStringLiteral("Num_Lock");
    }

    void hotKeyFiresUnderEveryLock()
    {
        QFETCH(QString, lockKey);
        X11HotKey hotKey;
        QVERIFY(hotKey.registerKey());
        QVERIFY(hotKey.isRegistered());
        QSignalSpy pressed(&hotKey, &GlobalHotKey::pressed);
        if (!lockKey.isEmpty())
            xdotool({ "key", lockKey });
        xdotool({ "key", "alt+super+l" });
        if (!lockKey.isEmpty())
            xdotool({ "key", lockKey });
        QTRY_COMPARE(pressed.count(), 1);
        // Alt+L alone is not the combination.
        xdotool({ "key", "alt+l" });
        QTest::qWait(200);
        QCOMPARE(pressed.count(), 1);
    }

    void secondGrabIsRefused()
    {
        X11HotKey hotKey;
        QVERIFY(hotKey.registerKey());
        OtherClient other;
        QCOMPARE(other.grab(0), int(XCB_ACCESS)); // we hold it
        QCOMPARE(other.grab(XCB_MOD_MASK_LOCK), int(XCB_ACCESS));
        hotKey.unregisterKey();
        QCOMPARE(other.grab(0), 0); // released
        other.ungrabAll();
    }

    void combinationTakenElsewhereIsNotRegistered()
    {
        OtherClient other;
        // The other client holds the combination only with CapsLock on: we must not end up
        // holding the rest of it.
        QCOMPARE(other.grab(XCB_MOD_MASK_LOCK), 0);
        X11HotKey hotKey;
        QVERIFY(!hotKey.registerKey());
        QVERIFY(!hotKey.isRegistered());
        other.ungrabAll();
        OtherClient third;
        QCOMPARE(third.grab(0), 0);
        third.ungrabAll();
    }
};

TALLYDAY_TEST(X11DesktopLiveTest)
#include "X11DesktopLiveTest.moc"

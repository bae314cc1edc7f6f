#include "Desktop.h"
#include "TestRegistry.h"

#include "capture/Capture.h"
#include "capture/QuickNote.h"
#include "platform/X11Connection.h"
#include "shell/QuickNotePanel.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The quick note on the real X server: the hot key opens the panel over another application's
// window, and a line typed on the keyboard is saved.
class QuickNoteLiveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display (run through scripts/test)");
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
        QVERIFY(Desktop::activate(Desktop::shownWindow(QStringLiteral("Other app"))));

        QStringList saved;
        QuickNote note([&saved](const QString& text) { saved << text; });
        auto* window = new QuickNoteWindow(&note);
        note.registerHotKey();
        QVERIFY(note.isRegistered());

        QVERIFY(Desktop::xdotool({ "key", "alt+super+l" }));
        QTRY_VERIFY(window->panel() && window->panel()->isVisible());
        QuickNotePanel* panel = window->panel();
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
        // The window manager draws no frame around it: no title bar, no buttons.
        QTRY_VERIFY(!X11Connection::values32(x->property(xcb_window_t(panel->winId()), x->atom("_NET_FRAME_EXTENTS")))
                         .isEmpty());
        const auto frame
            = X11Connection::values32(x->property(xcb_window_t(panel->winId()), x->atom("_NET_FRAME_EXTENTS")));
        QCOMPARE(frame, (QList<quint32> { 0, 0, 0, 0 }));

        QVERIFY(Desktop::xdotool({ "type", "--delay", "5", "  sent the weekly plan  " }));
        QTRY_COMPARE(panel->field()->text(), QStringLiteral("  sent the weekly plan  "));
        QVERIFY(Desktop::xdotool({ "key", "Return" }));
        QTRY_COMPARE(saved, QStringList { QStringLiteral("sent the weekly plan") });
        QTRY_VERIFY(!panel->isVisible());

        // Escape on a line typed into the reopened panel saves nothing.
        QVERIFY(Desktop::xdotool({ "key", "alt+super+l" }));
        QTRY_VERIFY(panel->isVisible() && panel->isActiveWindow());
        QVERIFY(Desktop::xdotool({ "type", "draft" }));
        QTRY_COMPARE(panel->field()->text(), QStringLiteral("draft"));
        QVERIFY(Desktop::xdotool({ "key", "Escape" }));
        QTRY_VERIFY(!panel->isVisible());
        QCOMPARE(saved.size(), 1);

        other.kill();
        other.waitForFinished();
    }

    // The hot key pressed again while the panel is open starts a fresh line that takes the typing
    // at once, as the first press does: what the keyboard types lands in the field shown, and
    // Return saves it and closes the panel.
    void hotKeyAgainWhileOpenTakesTheTyping_data()
    {
        QTest::addColumn<int>("presses");
        QTest::newRow("one press") << 1;
        QTest::newRow("pressed again while open") << 2;
        QTest::newRow("pressed three times") << 3;
    }

    void hotKeyAgainWhileOpenTakesTheTyping()
    {
        QFETCH(int, presses);
        QStringList saved;
        QuickNote note([&saved](const QString& text) { saved << text; });
        auto* window = new QuickNoteWindow(&note);
        note.registerHotKey();
        QVERIFY(note.isRegistered());

        for (int press = 0; press < presses; ++press) {
            // Each press makes a new field; the one before tells when the press has been taken.
            const QPointer<NoteField> before = window->panel() ? window->panel()->field() : nullptr;
            QVERIFY(Desktop::xdotool({ "key", "alt+super+l" }));
            QTRY_VERIFY(window->panel() && window->panel()->field() != before);
            QTRY_VERIFY(window->panel()->isVisible() && window->panel()->isActiveWindow());
            if (press + 1 < presses) {
                QVERIFY(Desktop::xdotool({ "type", "--delay", "5", "earlier" }));
                QTRY_COMPARE(window->panel()->field()->text(), QStringLiteral("earlier"));
            }
        }
        QuickNotePanel* panel = window->panel();
        QVERIFY(panel->field()->isVisible());
        QCOMPARE(panel->field()->text(), QString());
        QTRY_VERIFY(panel->field()->hasFocus());
        QVERIFY(Desktop::xdotool({ "type", "--delay", "5", "after the call" }));
        QTRY_COMPARE(panel->field()->text(), QStringLiteral("after the call"));
        QVERIFY(Desktop::xdotool({ "key", "Return" }));
        QTRY_COMPARE(saved, QStringList { QStringLiteral("after the call") });
        QTRY_VERIFY(!panel->isVisible());
    }

    // The running capture controller's hot key: a line typed into its panel becomes a note event.
    void hotKeyNoteBecomesEvent()
    {
        QTemporaryDir folder;
        QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        CaptureEnvironment environment;
        environment.settings = &settings;
        environment.accounts = QList<CaptureAccountSource> {};
        environment.dataFolder = folder.path();
        environment.watchFiles = false;
        environment.readsGit = false;
        environment.readsCalendar = false;
        Capture capture(EventStore::inMemory(), environment);
        capture.updatePolicy([](RecordingPolicy& policy) {
            policy.workDays = { 1, 2, 3, 4, 5, 6, 7 };
            policy.workMinutes = { 0, 1440 };
        });
        capture.start();
        QVERIFY(capture.quickNote());
        auto* window = new QuickNoteWindow(capture.quickNote());
        if (!capture.quickNote()->isRegistered())
            QSKIP("Alt+Super+L is held by another client of this X server");
        QVERIFY(Desktop::xdotool({ "key", "alt+super+l" }));
        QTRY_VERIFY(window->panel() && window->panel()->isVisible());
        QTRY_VERIFY(window->panel()->isActiveWindow());
        QVERIFY(Desktop::xdotool({ "type", "--delay", "5", "live note" }));
        QVERIFY(Desktop::xdotool({ "key", "Return" }));
        QTRY_VERIFY(!capture.todayEvents().isEmpty() && capture.todayEvents().last().kind == ActivityEvent::Kind::note);
        QCOMPARE(capture.todayEvents().last().title, std::optional<QString>(QStringLiteral("live note")));
        capture.stop();
    }
};

TALLYDAY_TEST(QuickNoteLiveTest)
#include "QuickNoteLiveTest.moc"

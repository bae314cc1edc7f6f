#include "Desktop.h"
#include "TestRegistry.h"

#include "platform/RunningApplications.h"
#include "platform/X11Connection.h"
#include "platform/X11FrontWindow.h"
#include "platform/X11HotKey.h"
#include "platform/X11IdleMonitor.h"

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {

void roundTrip(xcb_connection_t* connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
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
        roundTrip(connection);
    }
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

// An unmapped window of our own whose properties a test writes as a client would.
struct BareWindow {
    explicit BareWindow(X11Connection& x)
        : c(x.connection())
        , window(xcb_generate_id(c))
    {
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x.root(), 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    void set(xcb_atom_t property, xcb_atom_t kind, const QByteArray& text) const
    {
        xcb_change_property(
            c, XCB_PROP_MODE_REPLACE, window, property, kind, 8, uint32_t(text.size()), text.constData());
    }
    void setCardinal(xcb_atom_t property, xcb_atom_t kind, uint32_t value) const
    {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, kind, 32, 1, &value);
    }
    // What names an application's window: its class, its EWMH title and its process.
    void name(X11Connection& x, const QByteArray& wmClass, const QByteArray& title, uint32_t pid) const
    {
        set(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass);
        set(x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), title);
        setCardinal(x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, pid);
    }

    xcb_connection_t* c;
    xcb_window_t window;
};

// Writes one of the window manager's lists on the root back as it is, as the window manager does
// when windows come, go or are raised: the change is what the reader notices.
void rewriteRootList(X11Connection& x, const char* list)
{
    const xcb_atom_t atom = x.atom(list);
    const auto windows = X11Connection::values32(x.property(x.root(), atom));
    xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, x.root(), atom, XCB_ATOM_WINDOW, 32,
        uint32_t(windows.size()), windows.constData());
    xcb_flush(x.connection());
}

} // namespace

// Drives the real X server and window manager that the test session starts.
class X11DesktopLiveTest : public QObject {
    Q_OBJECT

    QList<QProcess*> m_windows;

    // Starts a small X client window with that title (no other window may have it) and returns its
    // window id once the window manager has shown it and made it active (Desktop::shownWindow: on a
    // loaded machine, a client slow to show its window would otherwise steal the front later).
    QString openWindow(const QString& title)
    {
        auto* process = new QProcess(this);
        process->start(QStringLiteral("xmessage"), { QStringLiteral("-title"), title, title });
        m_windows << process;
        if (!process->waitForStarted(-1))
            return {};
        const QString window = Desktop::shownWindow(title);
        if (window.isEmpty() || !Desktop::activate(window))
            return {};
        return window;
    }

    // Makes that window the active one and samples. The window manager also writes the active
    // window, when focus moves after an earlier test: a sample counts (steady) only when the
    // window was the active one before and after it.
    static std::optional<FrontWindowSample> sampleWithActive(
        X11FrontWindow& front, X11Connection& x, xcb_window_t window, bool& steady)
    {
        std::optional<FrontWindowSample> sample;
        steady = false;
        for (int attempt = 0; attempt < 20 && !steady; ++attempt) {
            QTest::qWait(attempt * 20);
            xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, x.root(), x.atom("_NET_ACTIVE_WINDOW"),
                XCB_ATOM_WINDOW, 32, 1, &window);
            roundTrip(x.connection());
            sample = front.frontWindow();
            steady = X11Connection::values32(x.property(x.root(), x.atom("_NET_ACTIVE_WINDOW"))).value(0) == window;
        }
        return sample;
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

    void frontWindowFollowsActivation_data()
    {
        QTest::addColumn<QByteArray>("display"); // empty: the environment's, which Qt's connection serves
        QTest::addColumn<bool>("relays");
        QTest::newRow("root's changes taken from Qt") << QByteArray() << true;
        QTest::newRow("display named, Qt left alone") << qgetenv("DISPLAY") << false;
    }

    void frontWindowFollowsActivation()
    {
        QFETCH(QByteArray, display);
        QFETCH(bool, relays);
        // An index of no folders: the names come from WM_CLASS alone, whatever is installed.
        X11FrontWindow front(nullptr, display, std::make_shared<DesktopEntryIndex>(QStringList()));
        QCOMPARE(front.relaysToQt(), relays);
        QSignalSpy activated(&front, &FrontWindowSource::applicationActivated);
        // The windows of an earlier row are still open: each row's titles are its own.
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        const QString alphaTitle = QStringLiteral("Tallyday alpha ") + row;
        const QString betaTitle = QStringLiteral("Tallyday beta ") + row;
        const QString alpha = openWindow(alphaTitle);
        const QString beta = openWindow(betaTitle);
        QVERIFY(!alpha.isEmpty() && !beta.isEmpty());

        for (const auto& [window, title] :
            { std::pair { alpha, alphaTitle }, std::pair { beta, betaTitle }, std::pair { alpha, alphaTitle } }) {
            activated.clear();
            QVERIFY(Desktop::activate(window));
            // The root's active window changed; the window manager, on a busy machine, may still be
            // writing the window's properties when the switch settles: the sample is waited for.
            QTRY_VERIFY_WITH_TIMEOUT(!activated.isEmpty(), 20000);
            std::optional<FrontWindowSample> sample;
            QTRY_VERIFY2_WITH_TIMEOUT((sample = front.frontWindow()) && sample->title == std::optional(title),
                qPrintable(
                    QStringLiteral("read %1; the active window is %2, %3 was activated")
                        .arg(sample ? sample->title.value_or(QStringLiteral("(no title)")) : QStringLiteral("nothing"),
                            Desktop::xdotool({ "getactivewindow" }).value_or(QStringLiteral("?")), window)),
                20000);
            QCOMPARE(sample->bundleID, QStringLiteral("Xmessage"));
            QCOMPARE(sample->name, QStringLiteral("Xmessage"));
            QVERIFY(!sample->ownProcess);
            // The same window in front with a new title: the next sample reads it, with no event.
            QVERIFY(Desktop::xdotool({ "set_window", "--name", title + QStringLiteral(" - edited"), window }));
            QCOMPARE(front.frontWindow()->title, std::optional(title + QStringLiteral(" - edited")));
            QVERIFY(Desktop::xdotool({ "set_window", "--name", title, window }));
        }
        QCOMPARE(front.frontWindow()->title, std::optional(alphaTitle));
    }

    // Qt's connection leaves the root's property changes to the reader, which hands on those Qt
    // follows: a work area the window manager changes still reaches Qt's screen. The last reader
    // gone, Qt watches the root itself again.
    void qtStillLearnsTheWorkArea()
    {
        xcb_connection_t* qt = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        OtherClient manager; // writes the work area as the window manager does
        xcb_connection_t* c = manager.connection;
        const auto qtSelectsChanges = [&] {
            xcb_get_window_attributes_reply_t* attributes
                = xcb_get_window_attributes_reply(qt, xcb_get_window_attributes(qt, manager.root), nullptr);
            const bool selects = attributes && (attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE);
            std::free(attributes);
            return selects;
        };
        xcb_intern_atom_reply_t* interned
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_NET_WORKAREA"), nullptr);
        QVERIFY(interned);
        const xcb_atom_t workArea = interned->atom;
        std::free(interned);
        xcb_get_property_reply_t* original = xcb_get_property_reply(
            c, xcb_get_property(c, 0, manager.root, workArea, XCB_ATOM_CARDINAL, 0, 1024), nullptr);
        QVERIFY(original && original->format == 32);
        const auto setWorkArea = [&](const uint32_t* values, uint32_t count) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, manager.root, workArea, XCB_ATOM_CARDINAL, 32, count, values);
            roundTrip(c);
        };
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect before = screen->availableGeometry();
        {
            X11FrontWindow front;
            QVERIFY(front.relaysToQt());
            QVERIFY(!qtSelectsChanges());
            const QRect changed = before.adjusted(10, 20, -30, -40);
            const uint32_t values[] = { uint32_t(changed.x()), uint32_t(changed.y()), uint32_t(changed.width()),
                uint32_t(changed.height()) };
            setWorkArea(values, 4);
            QTRY_COMPARE(screen->availableGeometry(), changed);
            setWorkArea(static_cast<const uint32_t*>(xcb_get_property_value(original)), original->value_len);
            QTRY_COMPARE(screen->availableGeometry(), before);
        }
        std::free(original);
        QVERIFY(qtSelectsChanges());
    }

    // An application installed while its window is in front is named from the next sample on as
    // the settings' list of running applications names it.
    void entryInstalledWhileRunningNamesTheWindowAnew()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("applications"));
        QVERIFY(QDir().mkpath(folder));
        qint64 now = 0;
        const auto entries
            = std::make_shared<DesktopEntryIndex>(QStringList { folder }, QString(), [&now] { return now; });
        X11FrontWindow front(nullptr, {}, entries);
        const QString window = openWindow(QStringLiteral("Tallyday gamma"));
        QVERIFY(!window.isEmpty());
        QVERIFY(Desktop::activate(window));
        QTRY_COMPARE(
            front.frontWindow().value_or(FrontWindowSample()).title, std::optional(QStringLiteral("Tallyday gamma")));
        QCOMPARE(front.frontWindow()->bundleID, QStringLiteral("Xmessage"));

        now += DesktopEntryIndex::recheckMs + 50;
        QFile file(folder + QStringLiteral("/org.example.Notice.desktop"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Notice\nStartupWMClass=Xmessage\n");
        file.close();
        const auto sample = front.frontWindow();
        QVERIFY(sample);
        QCOMPARE(sample->bundleID, QStringLiteral("org.example.Notice"));
        QCOMPARE(sample->name, QStringLiteral("Notice"));
        QStringList listed;
        for (const auto& app : RunningApplications::list(*entries))
            listed << app.bundleID;
        QVERIFY2(listed.contains(sample->bundleID), qPrintable(listed.join(u' ')));
        QVERIFY(!listed.contains(QStringLiteral("Xmessage")));
    }

    void ownWindowIsRecognisedByItsProcess()
    {
        X11FrontWindow front;
        QWidget window;
        window.setWindowTitle(QStringLiteral("탈리데이 — 메모 창"));
        window.resize(300, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(Desktop::activate(QString::number(window.winId())));
        QTRY_VERIFY(front.frontWindow() && front.frontWindow()->ownProcess);
        const auto sample = front.frontWindow();
        QCOMPARE(sample->pid, QCoreApplication::applicationPid());
        QCOMPARE(sample->title, std::optional(QStringLiteral("탈리데이 — 메모 창"))); // UTF-8 _NET_WM_NAME
    }

    // Windows whose properties are set by hand and made the active one, for what real clients set
    // in the wild: missing names, Latin-1 and compound text, desktop and dock windows.
    void readsWhatTheWindowSays_data()
    {
        QTest::addColumn<QByteArray>("wmClass"); // instance NUL class NUL; empty: not set
        QTest::addColumn<QByteArray>("type"); // _NET_WM_WINDOW_TYPE atom name; empty: not set
        QTest::addColumn<QByteArray>("netName"); // UTF-8 _NET_WM_NAME; empty: not set
        QTest::addColumn<QByteArray>("nameType"); // type of WM_NAME: STRING, COMPOUND_TEXT; empty: not set
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("gtkId"); // _GTK_APPLICATION_ID; empty: not set
        QTest::addColumn<bool>("ourPid");
        QTest::addColumn<QString>("bundleID"); // empty: no sample
        QTest::addColumn<QString>("title"); // empty: no title

        const QByteArray code("code\0Code\0", 10);
        QTest::newRow("utf-8 name wins") << code << QByteArray() << QByteArray("main.cpp — 탈리데이")
                                         << QByteArray("STRING") << QByteArray("old") << QByteArray() << false
                                         << "com.microsoft.VSCode"
                                         << "main.cpp — 탈리데이";
        QTest::newRow("empty utf-8 name: latin-1 WM_NAME")
            << code << QByteArray() << QByteArray("") << QByteArray("STRING") << QByteArray("Caf\xe9") << QByteArray()
            << false << "com.microsoft.VSCode"
            << "Café";
        QTest::newRow("plain compound text")
            << code << QByteArray() << QByteArray() << QByteArray("COMPOUND_TEXT") << QByteArray("notes.txt")
            << QByteArray() << false << "com.microsoft.VSCode"
            << "notes.txt";
        QTest::newRow("korean compound text")
            << code << QByteArray() << QByteArray() << QByteArray("COMPOUND_TEXT")
            << QByteArray("\x1b$)C\xbd\xc3\xc5\xa9\xb8\xb4 \xc3\xa2") << QByteArray() << false << "com.microsoft.VSCode"
            << "시크릿 창";
        QTest::newRow("compound text with a utf-8 segment")
            << code << QByteArray() << QByteArray() << QByteArray("COMPOUND_TEXT")
            << QByteArray("Re: \x1b%G\xec\x97\xb0\xeb\xb4\x89\x1b%@ - Mail") << QByteArray() << false
            << "com.microsoft.VSCode"
            << "Re: 연봉 - Mail";
        QTest::newRow("unknown compound set is not guessed")
            << code << QByteArray() << QByteArray() << QByteArray("COMPOUND_TEXT") << QByteArray("\x1b$)Z\xc7\xd1")
            << QByteArray() << false << "com.microsoft.VSCode"
            << "";
        QTest::newRow("no title at all") << code << QByteArray() << QByteArray() << QByteArray() << QByteArray()
                                         << QByteArray() << false << "com.microsoft.VSCode"
                                         << "";
        QTest::newRow("gtk application id")
            << QByteArray("x\0X\0", 4) << QByteArray() << QByteArray("t") << QByteArray() << QByteArray()
            << QByteArray("org.example.Notes") << false << "org.example.Notes"
            << "t";
        QTest::newRow("our own window") << code << QByteArray() << QByteArray("mine") << QByteArray() << QByteArray()
                                        << QByteArray() << true << "com.microsoft.VSCode"
                                        << "mine";
        QTest::newRow("desktop window") << code << QByteArray("_NET_WM_WINDOW_TYPE_DESKTOP") << QByteArray("d")
                                        << QByteArray() << QByteArray() << QByteArray() << false << ""
                                        << "";
        QTest::newRow("dock window") << code << QByteArray("_NET_WM_WINDOW_TYPE_DOCK") << QByteArray("d")
                                     << QByteArray() << QByteArray() << QByteArray() << false << ""
                                     << "";
        QTest::newRow("no class, no id") << QByteArray() << QByteArray() << QByteArray("t") << QByteArray()
                                         << QByteArray() << QByteArray() << false << ""
                                         << "";
    }

    void readsWhatTheWindowSays()
    {
        QFETCH(QByteArray, wmClass);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, netName);
        QFETCH(QByteArray, nameType);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, gtkId);
        QFETCH(bool, ourPid);
        QFETCH(QString, bundleID);
        QFETCH(QString, title);

        auto x = X11Connection::open();
        QVERIFY(x);
        xcb_connection_t* c = x->connection();
        const BareWindow bare(*x);
        const xcb_window_t window = bare.window;
        if (!wmClass.isEmpty())
            bare.set(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass);
        if (!type.isEmpty())
            bare.setCardinal(x->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, x->atom(type.constData()));
        if (!netName.isNull())
            bare.set(x->atom("_NET_WM_NAME"), x->atom("UTF8_STRING"), netName);
        if (!nameType.isEmpty())
            bare.set(XCB_ATOM_WM_NAME, x->atom(nameType.constData()), name);
        if (!gtkId.isEmpty())
            bare.set(x->atom("_GTK_APPLICATION_ID"), x->atom("UTF8_STRING"), gtkId);
        bare.setCardinal(
            x->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, ourPid ? uint32_t(QCoreApplication::applicationPid()) : 1);

        X11FrontWindow front(nullptr, {}, std::make_shared<DesktopEntryIndex>(QStringList()));
        bool steady = false;
        const auto sample = sampleWithActive(front, *x, window, steady);
        xcb_destroy_window(c, window);
        roundTrip(c);
        QVERIFY(steady);

        if (bundleID.isEmpty()) {
            QVERIFY(!sample);
            return;
        }
        QVERIFY(sample);
        QCOMPARE(sample->bundleID, bundleID);
        QCOMPARE(sample->title, title.isEmpty() ? std::nullopt : std::optional(title));
        QCOMPARE(sample->ownProcess, ourPid);
    }

    // A window's identity is read once, its title at every sample. An X server hands a closed
    // window's id to another client, so a window that names another process is read anew; and a
    // window that drops its EWMH title is named by WM_NAME again. Where the window manager keeps a
    // client list, a window seen before is not asked its process while the list stays as it was:
    // the id is handed on only after windows came and went, and the list says so.
    void aWindowSeenBeforeIsReadForWhatChanges_data()
    {
        QTest::addColumn<bool>("clientList"); // the reader knows of the window manager's client list
        QTest::newRow("by its process") << false;
        QTest::newRow("by the client list") << true;
    }

    void aWindowSeenBeforeIsReadForWhatChanges()
    {
        QFETCH(bool, clientList);
        auto x = X11Connection::open();
        QVERIFY(x);
        xcb_connection_t* c = x->connection();
        const BareWindow bare(*x);
        const xcb_window_t window = bare.window;
        bare.name(*x, QByteArray("code\0Code\0", 10), "main.cpp", 1);
        bare.set(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "old");
        X11FrontWindow front(nullptr, {}, std::make_shared<DesktopEntryIndex>(QStringList()));
        // The capture asks this before its first sample; it reads what the window manager supports.
        if (clientList)
            QVERIFY(front.hasTitlePermission());
        bool steady = false;
        const auto first = sampleWithActive(front, *x, window, steady);
        QVERIFY(steady && first);
        QCOMPARE(first->bundleID, QStringLiteral("com.microsoft.VSCode"));
        QCOMPARE(first->title, std::optional(QStringLiteral("main.cpp")));

        // The id now names another program's window. The window manager changes its client list
        // when the old window goes and the new one comes: written back as it is, the change is seen.
        bare.name(*x, QByteArray("x\0X\0", 4), "할 일", 2);
        bare.set(x->atom("_GTK_APPLICATION_ID"), x->atom("UTF8_STRING"), "org.example.Notes");
        if (clientList)
            rewriteRootList(*x, "_NET_CLIENT_LIST");
        const auto taken = sampleWithActive(front, *x, window, steady);
        QVERIFY(steady && taken);
        QCOMPARE(taken->bundleID, QStringLiteral("org.example.Notes"));
        QCOMPARE(taken->title, std::optional(QStringLiteral("할 일")));

        // The EWMH title goes away.
        xcb_delete_property(c, window, x->atom("_NET_WM_NAME"));
        const auto plain = sampleWithActive(front, *x, window, steady);
        xcb_destroy_window(c, window);
        roundTrip(c);
        QVERIFY(steady && plain);
        QCOMPARE(plain->bundleID, QStringLiteral("org.example.Notes"));
        QCOMPARE(plain->title, std::optional(QStringLiteral("old")));
    }

    // The sample taken when an activation is delivered, as the capture takes it, names the window
    // in front then, also when the active window changed again while the switch was settling, at
    // once or late in the settle. A reader that asks ahead while a switch settles must notice that
    // its answer went out of date.
    void theActivationsSampleIsOfTheWindowThenInFront_data()
    {
        QTest::addColumn<int>("againAfterMs"); // -1: no second change
        QTest::newRow("one change") << -1;
        QTest::newRow("changed again at once") << 3;
        QTest::newRow("changed again late in the settle") << X11FrontWindow::activationSettleMs / 2 + 5;
    }

    void theActivationsSampleIsOfTheWindowThenInFront()
    {
        QFETCH(int, againAfterMs);
        auto x = X11Connection::open();
        QVERIFY(x);
        xcb_connection_t* c = x->connection();
        const BareWindow alpha(*x);
        const BareWindow beta(*x);
        alpha.name(*x, QByteArray("xterm\0XTerm\0", 12), "alpha", 1);
        beta.name(*x, QByteArray("xterm\0XTerm\0", 12), "beta", 1);
        X11FrontWindow front(nullptr, {}, std::make_shared<DesktopEntryIndex>(QStringList()));
        std::optional<FrontWindowSample> sampled;
        int activations = 0;
        connect(&front, &FrontWindowSource::applicationActivated, &front, [&] {
            ++activations;
            sampled = front.frontWindow();
        });
        const auto activate = [&](xcb_window_t window) {
            xcb_change_property(
                c, XCB_PROP_MODE_REPLACE, x->root(), x->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
            xcb_flush(c);
        };
        const auto activeNow
            = [&] { return X11Connection::values32(x->property(x->root(), x->atom("_NET_ACTIVE_WINDOW"))).value(0); };
        // Waited for: an activation came, the settle is over and what it sampled is the window in
        // front now. An activation that sampled too early (a window no longer in front) is followed
        // by none that mends it, so the wait runs out. The window manager may put its own active
        // window back, late on a loaded machine: the test's switch is then made again.
        xcb_window_t intended = alpha.window;
        const auto sampledTheFront = [&] {
            const auto now = activeNow();
            if (now != alpha.window && now != beta.window) {
                activate(intended);
                return false;
            }
            const char* title = now == alpha.window ? "alpha" : "beta";
            return activations > 0 && !front.isSettling() && sampled
                && sampled->title == std::optional(QString::fromLatin1(title));
        };
        activate(alpha.window);
        QTRY_VERIFY_WITH_TIMEOUT(sampledTheFront(), 20000);

        activations = 0;
        sampled.reset();
        intended = againAfterMs >= 0 ? alpha.window : beta.window;
        activate(beta.window);
        if (againAfterMs >= 0) {
            QTest::qWait(againAfterMs);
            activate(alpha.window);
        }
        roundTrip(c);
        QTRY_VERIFY_WITH_TIMEOUT(sampledTheFront(), 20000);
        const auto now = activeNow();
        xcb_destroy_window(c, alpha.window);
        xcb_destroy_window(c, beta.window);
        roundTrip(c);
        QVERIFY2(now == alpha.window || now == beta.window, "the window manager took the active window back");
    }

    // A switch raises the window before it sets the active window; the raise already starts the
    // settle, so the active window's change a moment later wakes nobody and makes one activation.
    // The window lists changing alone make none.
    void aSwitchSettlesFromItsFirstChange_data()
    {
        QTest::addColumn<bool>("activates");
        QTest::newRow("the stacking list alone") << false;
        QTest::newRow("raised, then made active") << true;
    }

    void aSwitchSettlesFromItsFirstChange()
    {
        QFETCH(bool, activates);
        auto x = X11Connection::open();
        QVERIFY(x);
        xcb_connection_t* c = x->connection();
        const BareWindow alpha(*x);
        alpha.name(*x, QByteArray("xterm\0XTerm\0", 12), "alpha", 1);
        X11FrontWindow front(nullptr, {}, std::make_shared<DesktopEntryIndex>(QStringList()));
        std::optional<FrontWindowSample> sampled;
        int activations = 0;
        connect(&front, &FrontWindowSource::applicationActivated, &front, [&] {
            ++activations;
            sampled = front.frontWindow();
        });
        QTest::qWait(X11FrontWindow::activationSettleMs * 4);
        QVERIFY(!front.isSettling());

        rewriteRootList(*x, "_NET_CLIENT_LIST_STACKING");
        roundTrip(c); // the change's event is on its way to the reader
        // The settle is shorter than QTRY's step: the loop turns one event at a time instead.
        QTimer ticker;
        ticker.start(10);
        QDeadlineTimer deadline(20000);
        while (!front.isSettling() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QVERIFY(front.isSettling());
        if (activates) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, x->root(), x->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32,
                1, &alpha.window);
            xcb_flush(c);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!front.isSettling(), 20000);
        QTest::qWait(X11FrontWindow::activationSettleMs * 4);
        const auto now = X11Connection::values32(x->property(x->root(), x->atom("_NET_ACTIVE_WINDOW"))).value(0);
        xcb_destroy_window(c, alpha.window);
        roundTrip(c);
        QCOMPARE(activations, activates ? 1 : 0);
        if (activates && now == alpha.window) {
            QVERIFY(sampled);
            QCOMPARE(sampled->title, std::optional(QStringLiteral("alpha")));
        }
    }

    // xprop stores a title it cannot write as Latin-1 in COMPOUND_TEXT, as older toolkits do.
    void compoundTextTitleSetWithXprop()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
            QSKIP("xprop is needed");
        X11FrontWindow front(nullptr, {}, std::make_shared<DesktopEntryIndex>(QStringList()));
        const QString window = openWindow(QStringLiteral("Tallyday compound"));
        QVERIFY(!window.isEmpty());
        QProcess xprop;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        xprop.setProcessEnvironment(environment);
        xprop.start(QStringLiteral("xprop"),
            { "-id", window, "-f", "WM_NAME", "8t", "-set", "WM_NAME", QStringLiteral("시크릿 창 — 메모") });
        QVERIFY(xprop.waitForFinished(5000));
        xprop.start(QStringLiteral("xprop"), { "-id", window, "WM_NAME" });
        QVERIFY(xprop.waitForFinished(5000));
        QVERIFY2(xprop.readAllStandardOutput().startsWith("WM_NAME(COMPOUND_TEXT)"), "xprop wrote no compound text");
        QVERIFY(Desktop::activate(window));
        QTRY_COMPARE(front.frontWindow().value_or(FrontWindowSample {}).title,
            std::optional(QStringLiteral("시크릿 창 — 메모")));
    }

    void inputResetsIdle_data()
    {
        QTest::addColumn<bool>("withSample"); // read by the front window reader, after a sample
        QTest::newRow("idle monitor") << false;
        QTest::newRow("with the front window") << true;
    }

    void inputResetsIdle()
    {
        QFETCH(bool, withSample);
        X11IdleMonitor monitor;
        QVERIFY(monitor.isAvailable());
        X11FrontWindow front;
        const auto idleNow = [&] {
            if (!withSample)
                return monitor.secondsSinceInput();
            front.frontWindow();
            return front.secondsSinceInput();
        };
        // Without input the counter climbs past a second; the pointer moving brings it back.
        QTRY_VERIFY_WITH_TIMEOUT(idleNow() >= 1.0, 5000);
        QVERIFY(Desktop::movePointer(17, 23));
        QVERIFY(idleNow() < 1.0);
        // Asked a while after a sample, the reader asks the server anew rather than carrying a reading.
        if (withSample) {
            front.frontWindow();
            QTest::qWait(300);
            QVERIFY(Desktop::movePointer(29, 31));
            QVERIFY(front.secondsSinceInput() < 0.3);
        }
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
            Desktop::xdotool({ "key", lockKey });
        Desktop::xdotool({ "key", "alt+super+l" });
        if (!lockKey.isEmpty())
            Desktop::xdotool({ "key", lockKey });
        QTRY_COMPARE(pressed.count(), 1);
        // Alt+L alone is not the combination. A key typed into a window of ours afterwards comes
        // on the same connection after it, so once the window has it, Alt+L has been seen.
        QLineEdit typed;
        typed.setWindowTitle(QStringLiteral("hot key end"));
        typed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&typed));
        QVERIFY(Desktop::activate(QString::number(typed.winId())));
        QTRY_VERIFY(typed.hasFocus());
        Desktop::xdotool({ "key", "alt+l" });
        Desktop::xdotool({ "key", "x" });
        QTRY_VERIFY(typed.text().endsWith(QLatin1Char('x')));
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

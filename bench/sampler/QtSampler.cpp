// The smallest window recorder built with the toolkit the program is built with: the second
// yardstick of bench/cpu-beside-sampler, beside the plain C one (sampler.c), doing the same work.
//
// A QCoreApplication with Qt's own event loop (the glib dispatcher where Qt uses it, as in the
// program) and one xcb connection of its own, watched by a QSocketNotifier: it wakes when the root
// window's properties change and on a five-second QTimer after its last sample. A change of the
// active window, or the timer, takes a sample: the root's _NET_ACTIVE_WINDOW and the screen saver's
// idle time in one round trip, then that window's _NET_WM_NAME, WM_NAME, WM_CLASS and _NET_WM_PID in
// another. When the window or its title changed, the stretch that ended goes into the journal's own
// table (as sampler.c makes it) as one "window" row in a transaction, through QtSql (QSQLITE) and a
// query prepared once. Nothing else. It runs until SIGTERM or SIGINT and then prints how many times
// it woke, sampled and wrote a row.
//
// Built as tallyday_bench_qt_tray_sampler (SAMPLER_IN_TRAY) it is the same recorder made as a tray
// application must be: a QApplication, with Qt's own X connection and event thread beside the
// recorder's, and an icon in the tray; the least the program itself can be at rest. Like the
// program, it stops Qt's connection from hearing the root window's property changes, which every
// switch makes and which Qt has no use for here.
//
// Usage: tallyday_bench_qt_sampler DATABASE
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#if defined(SAMPLER_IN_TRAY)
#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#endif
#include <QDateTime>
#include <QSocketNotifier>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <unistd.h>

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::optional<QByteArray> propertyText(xcb_connection_t* c, xcb_get_property_cookie_t cookie)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    std::optional<QByteArray> text;
    if (reply && reply->type != XCB_ATOM_NONE && reply->format == 8)
        text
            = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return text;
}

QString stored(const QDateTime& at)
{
    return at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

struct Sampler {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t active = XCB_ATOM_NONE, netName = XCB_ATOM_NONE, pid = XCB_ATOM_NONE;
    QSqlDatabase db;
    std::optional<QSqlQuery> insert;
    QTimer tick;
    long wakes = 0, samples = 0, rows = 0;
    xcb_window_t lastWindow = XCB_WINDOW_NONE;
    std::optional<QString> lastTitle;
    QString lastClass;
    QDateTime lastStart = QDateTime::currentDateTimeUtc();

    void readEvents()
    {
        ++wakes;
        // Events that came in with a sample's replies are already read off the socket.
        for (bool fromSocket = true; takeActivation(fromSocket); fromSocket = false)
            sample();
    }

    // Whether the root's active window changed among the events waiting.
    bool takeActivation(bool fromSocket)
    {
        bool activated = false;
        while (xcb_generic_event_t* event = fromSocket ? xcb_poll_for_event(c) : xcb_poll_for_queued_event(c)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                && reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == active)
                activated = true;
            std::free(event);
        }
        return activated;
    }

    void sample()
    {
        ++samples;
        tick.start();
        const auto activeCookie = xcb_get_property(c, 0, root, active, XCB_ATOM_WINDOW, 0, 1);
        const auto idleCookie = xcb_screensaver_query_info(c, root);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, activeCookie, nullptr);
        xcb_window_t window = XCB_WINDOW_NONE;
        if (reply && xcb_get_property_value_length(reply) >= 4)
            window = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        std::free(xcb_screensaver_query_info_reply(c, idleCookie, nullptr));

        std::optional<QString> title;
        QString wmClass;
        if (window != XCB_WINDOW_NONE) {
            const auto netNameCookie = xcb_get_property(c, 0, window, netName, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
            const auto nameCookie
                = xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
            const auto classCookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
            const auto pidCookie = xcb_get_property(c, 0, window, pid, XCB_ATOM_CARDINAL, 0, 1);
            const auto net = propertyText(c, netNameCookie);
            const auto old = propertyText(c, nameCookie);
            if (net)
                title = QString::fromUtf8(*net);
            else if (old)
                title = QString::fromLatin1(*old);
            if (const auto names = propertyText(c, classCookie)) {
                const QList<QByteArray> parts = names->split('\0');
                wmClass = QString::fromLatin1(parts.value(1));
            }
            std::free(xcb_get_property_reply(c, pidCookie, nullptr));
        }
        if (window == lastWindow && title == lastTitle)
            return;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (lastWindow != XCB_WINDOW_NONE) {
            db.transaction();
            insert->bindValue(0, stored(lastStart));
            insert->bindValue(1, stored(now));
            insert->bindValue(2, lastClass);
            insert->bindValue(3, lastClass);
            insert->bindValue(4, lastTitle.value_or(QString()));
            if (insert->exec())
                ++rows;
            db.commit();
        }
        lastWindow = window;
        lastTitle = title;
        lastClass = wmClass;
        lastStart = now;
    }
};

} // namespace

int main(int argc, char** argv)
{
#if defined(SAMPLER_IN_TRAY)
    QApplication application(argc, argv);
    QPixmap square(22, 22);
    square.fill(Qt::darkGreen);
    QSystemTrayIcon icon { QIcon(square) };
    icon.show();
    if (auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* qt = x11->connection();
        const xcb_window_t qtRoot = xcb_setup_roots_iterator(xcb_get_setup(qt)).data->root;
        xcb_get_window_attributes_reply_t* attributes
            = xcb_get_window_attributes_reply(qt, xcb_get_window_attributes(qt, qtRoot), nullptr);
        if (attributes) {
            const uint32_t mask = attributes->your_event_mask & ~uint32_t(XCB_EVENT_MASK_PROPERTY_CHANGE);
            xcb_change_window_attributes(qt, qtRoot, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(qt);
            std::free(attributes);
        }
    }
#else
    QCoreApplication application(argc, argv);
#endif
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATABASE\n", argv[0]);
        return 2;
    }
    // A signal is handed to the event loop through a pipe.
    static int stop[2];
    if (pipe(stop) != 0)
        return 1;
    for (int signal : { SIGTERM, SIGINT })
        std::signal(signal, [](int) { [[maybe_unused]] auto written = write(stop[1], "x", 1); });
    QSocketNotifier stopping(stop[0], QSocketNotifier::Read);
    QObject::connect(&stopping, &QSocketNotifier::activated, &application, &QCoreApplication::quit);

    Sampler s;
    int screenNumber = 0;
    s.c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(s.c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(s.c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    s.root = screens.data->root;
    s.active = intern(s.c, "_NET_ACTIVE_WINDOW");
    s.netName = intern(s.c, "_NET_WM_NAME");
    s.pid = intern(s.c, "_NET_WM_PID");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(s.c, s.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(s.c);

    s.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    s.db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    if (!s.db.open()) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    QSqlQuery setup(s.db);
    for (const char* statement : { "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
             "CREATE TABLE IF NOT EXISTS \"activity_event\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
             "\"start\" DATETIME NOT NULL, \"end\" DATETIME NOT NULL, \"kind\" TEXT NOT NULL, \"appBundleID\" TEXT, "
             "\"appName\" TEXT, \"title\" TEXT, \"projectHint\" TEXT, \"externalID\" TEXT)",
             "CREATE INDEX IF NOT EXISTS \"activity_event_on_start\" ON \"activity_event\"(\"start\")",
             "CREATE UNIQUE INDEX IF NOT EXISTS \"activity_event_externalID\" ON \"activity_event\"(\"externalID\")" })
        setup.exec(QString::fromLatin1(statement));
    s.insert.emplace(s.db);
    s.insert->prepare(QStringLiteral("INSERT OR IGNORE INTO \"activity_event\" (\"start\", \"end\", \"kind\", "
                                     "\"appBundleID\", \"appName\", \"title\", \"projectHint\", \"externalID\") "
                                     "VALUES (?, ?, 'window', ?, ?, ?, NULL, NULL)"));

    s.tick.setSingleShot(true);
    s.tick.setInterval(5000);
    QObject::connect(&s.tick, &QTimer::timeout, [&s] {
        ++s.wakes;
        s.sample();
        while (s.takeActivation(false))
            s.sample();
    });
    QSocketNotifier notifier(xcb_get_file_descriptor(s.c), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&s] { s.readEvents(); });
    s.sample();
    const int code = QCoreApplication::exec();
    s.insert.reset();
    s.db.close();
    xcb_disconnect(s.c);
    std::printf("wakes %ld samples %ld rows %ld\n", s.wakes, s.samples, s.rows);
    return code;
}

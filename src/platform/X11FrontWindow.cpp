#include "X11FrontWindow.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdlib>

X11FrontWindow::X11FrontWindow(
    QObject* parent, const QByteArray& display, std::shared_ptr<const DesktopEntryIndex> entries)
    : FrontWindowSource(parent)
    , m_x(X11Connection::open(display))
    , m_entries(entries ? std::move(entries) : std::make_shared<DesktopEntryIndex>())
{
    if (!m_x)
        return;
    m_x->internAtoms({ "_NET_ACTIVE_WINDOW", "_NET_SUPPORTED", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING",
        "COMPOUND_TEXT", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK",
        "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE" });
    m_atoms.activeWindow = m_x->atom("_NET_ACTIVE_WINDOW");
    m_atoms.supported = m_x->atom("_NET_SUPPORTED");
    m_atoms.pid = m_x->atom("_NET_WM_PID");
    m_atoms.netName = m_x->atom("_NET_WM_NAME");
    m_atoms.windowType = m_x->atom("_NET_WM_WINDOW_TYPE");
    m_atoms.typeDesktop = m_x->atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    m_atoms.typeDock = m_x->atom("_NET_WM_WINDOW_TYPE_DOCK");
    m_atoms.gtkId = m_x->atom("_GTK_APPLICATION_ID");
    m_atoms.kdeId = m_x->atom("_KDE_NET_WM_DESKTOP_FILE");
    m_hasIdle = m_x->hasScreenSaver();
    m_activation.setSingleShot(true);
    m_activation.setInterval(activationSettleMs);
    connect(&m_activation, &QTimer::timeout, this, &FrontWindowSource::applicationActivated);

    // Qt's own connection to this display already selects the root's property changes (it follows
    // the work area and the active window itself).
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* qtX11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (display.isEmpty() && qtX11 && qtX11->connection()) {
        m_followsQt = true;
        QCoreApplication::instance()->installNativeEventFilter(this);
        return;
    }
    // Other clients' event masks on the root are kept: each client selects its own.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_x->connection(), m_x->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_x->connection());
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_x->connection()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11FrontWindow::readEvents);
}

X11FrontWindow::~X11FrontWindow() = default;

bool X11FrontWindow::isConnected() const
{
    return m_x && m_x->isAlive();
}

bool X11FrontWindow::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !isConnected())
        return false;
    handleEvent(static_cast<const xcb_generic_event_t*>(message));
    return false; // Qt handles it as ever
}

void X11FrontWindow::readEvents()
{
    if (!isConnected()) {
        if (m_notifier)
            m_notifier->setEnabled(false);
        return;
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_x->connection())) {
        handleEvent(event);
        std::free(event);
    }
    if (!m_x->isAlive())
        m_notifier->setEnabled(false);
}

// When this connection watches the root itself, waiting for a reply reads the socket and queues
// any events that came with it; the socket then looks quiet, so they are picked up after every
// round trip.
void X11FrontWindow::drainQueuedEvents()
{
    if (!m_notifier || !isConnected())
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(m_x->connection())) {
        handleEvent(event);
        std::free(event);
    }
}

void X11FrontWindow::handleEvent(const xcb_generic_event_t* event)
{
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->window == m_x->root())
        rootPropertyChanged(notify->atom);
}

void X11FrontWindow::rootPropertyChanged(xcb_atom_t atom)
{
    if (atom == m_atoms.supported) {
        m_titlePermission.reset();
        return;
    }
    if (atom != m_atoms.activeWindow || m_activation.isActive())
        return;
    // A window manager switching windows sets the active window more than once (none, then the
    // new one): the changes of one switch make one activation, delivered from the event loop once
    // they are through, never from inside a sample that a handler may have started.
    m_activation.start();
}

bool X11FrontWindow::hasTitlePermission()
{
    if (!isConnected())
        return false;
    // Events read so far may say the window manager changed.
    drainQueuedEvents();
    if (!m_titlePermission) {
        const auto supported = X11Connection::values32(m_x->property(m_x->root(), m_atoms.supported));
        drainQueuedEvents();
        m_titlePermission = supported.contains(m_atoms.activeWindow);
    }
    return *m_titlePermission;
}

double X11FrontWindow::secondsSinceInput()
{
    if (!m_hasIdle || !isConnected())
        return 0;
    // Idle time only grows while nobody touches anything, so a reading a moment old is carried
    // forward; any older and input may have come since.
    if (m_idleReadAt.isValid() && m_idleReadAt.elapsed() < 200) {
        const double carried = m_idleSeconds + double(m_idleReadAt.elapsed()) / 1000.0;
        m_idleReadAt.invalidate(); // one answer per sample
        return carried;
    }
    const auto idle = m_x->idleReply(m_x->requestIdle());
    drainQueuedEvents();
    return idle.value_or(0);
}

X11FrontWindow::WindowRequests X11FrontWindow::requestWindow(xcb_window_t window)
{
    X11Connection& x = *m_x;
    WindowRequests r;
    r.window = window;
    r.type = x.requestProperty(window, m_atoms.windowType, 32);
    r.pid = x.requestProperty(window, m_atoms.pid, 1);
    r.wmClass = x.requestProperty(window, XCB_ATOM_WM_CLASS, 256);
    r.netName = x.requestProperty(window, m_atoms.netName);
    r.name = x.requestProperty(window, XCB_ATOM_WM_NAME);
    r.gtkId = x.requestProperty(window, m_atoms.gtkId, 256);
    r.kdeId = x.requestProperty(window, m_atoms.kdeId, 256);
    return r;
}

void X11FrontWindow::discard(const WindowRequests& r)
{
    // Replies and errors of requests nobody reads are dropped as they arrive.
    for (const auto& cookie : { r.type, r.pid, r.wmClass, r.netName, r.name, r.gtkId, r.kdeId })
        xcb_discard_reply(m_x->connection(), cookie.sequence);
}

std::optional<FrontWindowSample> X11FrontWindow::frontWindow()
{
    if (!isConnected())
        return std::nullopt;
    X11Connection& x = *m_x;
    // One round trip while the same window stays in front: the active window, the idle time and,
    // on the bet that it did not change, the last front window's properties.
    const auto activeCookie = x.requestProperty(x.root(), m_atoms.activeWindow, 1);
    std::optional<xcb_screensaver_query_info_cookie_t> idleCookie;
    if (m_hasIdle)
        idleCookie = x.requestIdle();
    std::optional<WindowRequests> last;
    if (m_lastWindow != XCB_WINDOW_NONE)
        last = requestWindow(m_lastWindow);
    const auto active = X11Connection::values32(x.propertyReply(activeCookie));
    if (idleCookie) {
        const auto idle = x.idleReply(*idleCookie);
        m_idleSeconds = idle.value_or(0);
        m_idleReadAt.start();
    }
    const xcb_window_t window = active.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : active.first();
    std::optional<FrontWindowSample> sample;
    if (last && last->window == window) {
        sample = sampleOf(*last);
    } else {
        if (last)
            discard(*last);
        if (window != XCB_WINDOW_NONE)
            sample = sampleOf(requestWindow(window));
    }
    m_lastWindow = window;
    drainQueuedEvents();
    return sample;
}

std::optional<FrontWindowSample> X11FrontWindow::sampleOf(const WindowRequests& r)
{
    X11Connection& x = *m_x;
    const Atoms& a = m_atoms;
    const auto types = X11Connection::values32(x.propertyReply(r.type));
    const auto pid = X11Connection::values32(x.propertyReply(r.pid));
    const auto wmClass = x.propertyReply(r.wmClass);
    const auto netName = x.propertyReply(r.netName);
    const auto name = x.propertyReply(r.name);
    const auto gtkId = x.propertyReply(r.gtkId);
    const auto kdeId = x.propertyReply(r.kdeId);

    if (types.contains(a.typeDesktop) || types.contains(a.typeDock))
        return std::nullopt;

    const auto [instance, windowClass, desktopId] = X11Connection::applicationHints(wmClass, gtkId, kdeId);

    // An application installed or removed since changes what a class resolves to; the recorder
    // then names it as the settings lists and the next start do.
    if (const quint64 generation = m_entries->generation(); generation != m_entriesGeneration) {
        m_applications.clear();
        m_entriesGeneration = generation;
    }
    const QString key = instance + u'\n' + windowClass + u'\n' + desktopId.value_or(QString());
    auto cached = m_applications.constFind(key);
    if (cached == m_applications.constEnd())
        cached = m_applications.insert(key, ApplicationIdentity::resolve(instance, windowClass, desktopId, *m_entries));
    if (!cached.value())
        return std::nullopt;

    FrontWindowSample sample;
    sample.bundleID = cached.value()->bundleID;
    sample.name = cached.value()->name;
    sample.title = x.text(netName);
    if (!sample.title)
        sample.title = x.text(name);
    sample.pid = pid.isEmpty() ? 0 : qint64(pid.first());
    static const qint64 ownPid = QCoreApplication::applicationPid();
    sample.ownProcess = sample.pid != 0 && sample.pid == ownPid;
    return sample;
}

#include "X11FrontWindow.h"

#include <QCoreApplication>
#include <QSocketNotifier>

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

// Waiting for a reply reads the socket and queues any events that came with it; the socket then
// looks quiet, so they are picked up here after every round trip.
void X11FrontWindow::drainQueuedEvents()
{
    if (!isConnected())
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(m_x->connection())) {
        handleEvent(event);
        std::free(event);
    }
}

bool X11FrontWindow::isReadProperty(xcb_atom_t atom) const
{
    // Other properties change often (some toolkits stamp the user's last input time on the window
    // at every key) and say nothing about what a sample reads.
    return atom == m_atoms.windowType || atom == m_atoms.pid || atom == XCB_ATOM_WM_CLASS || atom == m_atoms.netName
        || atom == XCB_ATOM_WM_NAME || atom == m_atoms.gtkId || atom == m_atoms.kdeId;
}

void X11FrontWindow::handleEvent(const xcb_generic_event_t* event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_DESTROY_NOTIFY || type == XCB_UNMAP_NOTIFY) {
        const auto* gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        const xcb_window_t window = type == XCB_DESTROY_NOTIFY
            ? gone->window
            : reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
        if (window == m_watched)
            m_sampleCurrent = false;
        return;
    }
    if (type != XCB_PROPERTY_NOTIFY)
        return;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->window != m_x->root()) {
        if (notify->window == m_watched && isReadProperty(notify->atom))
            m_sampleCurrent = false;
        return;
    }
    if (notify->atom == m_atoms.supported) {
        m_titlePermission.reset();
        return;
    }
    if (notify->atom != m_atoms.activeWindow)
        return;
    m_sampleCurrent = false;
    if (m_activationPending)
        return; // several changes in one batch make one activation
    m_activationPending = true;
    // Delivered from the event loop, never from inside a sample that a handler may have started.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_activationPending = false;
            Q_EMIT applicationActivated();
        },
        Qt::QueuedConnection);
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

std::optional<FrontWindowSample> X11FrontWindow::frontWindow()
{
    if (!isConnected())
        return std::nullopt;
    // Entries installed or removed since the last read may name the same window anew.
    if (m_sampleCurrent && m_entries->generation() != m_entriesGeneration)
        m_sampleCurrent = false;
    if (m_sampleCurrent) {
        // One short round trip: every event the server sent before its answer is queued then, so
        // a change made by any client before this moment is seen.
        xcb_connection_t* c = m_x->connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        drainQueuedEvents();
        if (m_sampleCurrent)
            return m_sample;
    }
    drainQueuedEvents();
    // Current from here on, unless an event read during the read says otherwise.
    m_sampleCurrent = true;
    m_sample = readFrontWindow();
    if (!isConnected())
        m_sampleCurrent = false;
    return m_sample;
}

void X11FrontWindow::watch(xcb_window_t window)
{
    if (window == m_watched)
        return;
    xcb_connection_t* c = m_x->connection();
    // Our own selection on another client's window; theirs is untouched. A window already gone
    // answers with an error event, which is ignored.
    if (m_watched != XCB_WINDOW_NONE) {
        const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c, m_watched, XCB_CW_EVENT_MASK, &none);
    }
    m_watched = window;
    if (window != XCB_WINDOW_NONE) {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    }
}

std::optional<FrontWindowSample> X11FrontWindow::readFrontWindow()
{
    X11Connection& x = *m_x;
    const Atoms& a = m_atoms;
    const auto active = X11Connection::values32(x.property(x.root(), a.activeWindow, 1));
    if (active.isEmpty() || active.first() == XCB_WINDOW_NONE) {
        watch(XCB_WINDOW_NONE);
        drainQueuedEvents();
        return std::nullopt;
    }
    const xcb_window_t window = active.first();

    // Watched before it is read (the server keeps the order of requests), so no change falls
    // between the read and the watch. All properties in one round trip.
    watch(window);
    const auto typeCookie = x.requestProperty(window, a.windowType, 32);
    const auto pidCookie = x.requestProperty(window, a.pid, 1);
    const auto classCookie = x.requestProperty(window, XCB_ATOM_WM_CLASS, 256);
    const auto netNameCookie = x.requestProperty(window, a.netName);
    const auto nameCookie = x.requestProperty(window, XCB_ATOM_WM_NAME);
    const auto gtkIdCookie = x.requestProperty(window, a.gtkId, 256);
    const auto kdeIdCookie = x.requestProperty(window, a.kdeId, 256);
    const auto types = X11Connection::values32(x.propertyReply(typeCookie));
    const auto pid = X11Connection::values32(x.propertyReply(pidCookie));
    const auto wmClass = x.propertyReply(classCookie);
    const auto netName = x.propertyReply(netNameCookie);
    const auto name = x.propertyReply(nameCookie);
    const auto gtkId = x.propertyReply(gtkIdCookie);
    const auto kdeId = x.propertyReply(kdeIdCookie);
    drainQueuedEvents();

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
    sample.ownProcess = sample.pid != 0 && sample.pid == QCoreApplication::applicationPid();
    return sample;
}

#include "X11FrontWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The recorder resolves the window in front at every sample: the installed applications are looked
// at again only when their folders changed.
std::shared_ptr<const DesktopEntryIndex> followedEntries()
{
    auto entries = std::make_shared<DesktopEntryIndex>();
    entries->followChanges();
    return entries;
}

} // namespace

X11FrontWindow::X11FrontWindow(
    QObject* parent, const QByteArray& display, std::shared_ptr<const DesktopEntryIndex> entries)
    : FrontWindowSource(parent)
    , m_x(X11Connection::open(display))
    , m_entries(entries ? std::move(entries) : followedEntries())
{
    if (!m_x)
        return;
    m_x->internAtoms({ "_NET_ACTIVE_WINDOW", "_NET_SUPPORTED", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING",
        "COMPOUND_TEXT", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK",
        "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING" });
    m_atoms.activeWindow = m_x->atom("_NET_ACTIVE_WINDOW");
    m_atoms.supported = m_x->atom("_NET_SUPPORTED");
    m_atoms.pid = m_x->atom("_NET_WM_PID");
    m_atoms.netName = m_x->atom("_NET_WM_NAME");
    m_atoms.windowType = m_x->atom("_NET_WM_WINDOW_TYPE");
    m_atoms.typeDesktop = m_x->atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    m_atoms.typeDock = m_x->atom("_NET_WM_WINDOW_TYPE_DOCK");
    m_atoms.gtkId = m_x->atom("_GTK_APPLICATION_ID");
    m_atoms.kdeId = m_x->atom("_KDE_NET_WM_DESKTOP_FILE");
    m_atoms.clientList = m_x->atom("_NET_CLIENT_LIST");
    m_atoms.clientListStacking = m_x->atom("_NET_CLIENT_LIST_STACKING");
    m_hasIdle = m_x->hasScreenSaver();
    m_activation.setSingleShot(true);
    m_activation.setInterval(activationSettleMs);
    connect(&m_activation, &QTimer::timeout, this, &X11FrontWindow::activationSettled);

    // Other clients' event masks on the root are kept: each client selects its own.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_x->connection(), m_x->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_x->connection());
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_x->connection()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11FrontWindow::readEvents);

    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* qtX11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (display.isEmpty() && qtX11 && qtX11->connection()) {
        m_qt = qtX11->connection();
        takeRootChangesFromQt();
        // A screen Qt sets up anew selects the root's changes again.
        connect(app, &QGuiApplication::screenAdded, this, [this] { setQtRootPropertyChanges(false); });
    }
}

X11FrontWindow::~X11FrontWindow()
{
    if (!m_qt || --s_rootTakers > 0 || !QGuiApplication::instance())
        return;
    // The last reader gone, Qt watches the root itself again.
    setQtRootPropertyChanges(true);
}

int X11FrontWindow::s_rootTakers = 0;

void X11FrontWindow::takeRootChangesFromQt()
{
    if (s_rootTakers++ == 0)
        setQtRootPropertyChanges(false);
}

void X11FrontWindow::setQtRootPropertyChanges(bool on)
{
    const auto attributes = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)>(
        xcb_get_window_attributes_reply(m_qt, xcb_get_window_attributes(m_qt, m_x->root()), nullptr), &std::free);
    if (!attributes)
        return;
    uint32_t mask = attributes->your_event_mask;
    mask = on ? mask | XCB_EVENT_MASK_PROPERTY_CHANGE : mask & ~uint32_t(XCB_EVENT_MASK_PROPERTY_CHANGE);
    xcb_change_window_attributes(m_qt, m_x->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_qt);
}

bool X11FrontWindow::isConnected() const
{
    return m_x && m_x->isAlive();
}

void X11FrontWindow::readEvents()
{
    if (!isConnected()) {
        m_notifier->setEnabled(false);
        return;
    }
    drainEvents(&xcb_poll_for_event);
    if (!m_x->isAlive()) {
        m_notifier->setEnabled(false);
    } else if (m_activation.isActive()) {
        // The rest of a switch's changes follow within milliseconds; they are read when it has
        // settled rather than each waking the program.
        m_notifier->setEnabled(false);
    }
}

void X11FrontWindow::activationSettled()
{
    if (isConnected() && !m_notifier->isEnabled()) {
        m_notifier->setEnabled(true);
        drainEvents(&xcb_poll_for_event);
        m_activation.stop(); // the changes just read belong to this settle
    }
    // The window lists alone changed: a window came, went or was raised without taking the focus.
    if (!std::exchange(m_activationPending, false))
        return;
    m_activatedSinceSample = true;
    Q_EMIT applicationActivated();
}

// Waiting for a reply reads the socket and queues any events that came with it; the socket then
// looks quiet, so they are picked up after every round trip.
void X11FrontWindow::drainQueuedEvents()
{
    if (isConnected())
        drainEvents(&xcb_poll_for_queued_event);
}

void X11FrontWindow::drainEvents(xcb_generic_event_t* (*next)(xcb_connection_t*))
{
    while (xcb_generic_event_t* event = next(m_x->connection())) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window == m_x->root())
                rootPropertyChanged(*notify);
        }
        std::free(event);
    }
}

void X11FrontWindow::rootPropertyChanged(const xcb_property_notify_event_t& notify)
{
    if (notify.atom == m_atoms.supported) {
        m_titlePermission.reset();
        m_listsClients = false;
    }
    if (notify.atom == m_atoms.clientList)
        ++m_clientListChanges;
    // A window manager switching windows raises the window (the stacking list), then sets the
    // active window, often more than once (none, then the new one), a millisecond or so apart.
    // The first of these changes starts the settle, during which the rest are left unread; an
    // activation among them is delivered from the event loop once they are through, never from
    // inside a sample that a handler may have started.
    const bool activation = notify.atom == m_atoms.activeWindow;
    if (activation || notify.atom == m_atoms.clientList || notify.atom == m_atoms.clientListStacking) {
        m_activationPending = m_activationPending || activation;
        if (!m_activation.isActive())
            m_activation.start();
        return;
    }
    if (m_qt)
        relayToQt(notify);
}

// Qt follows a few of the root's properties (the work area, the window manager's features, and
// whatever a later Qt may add). Its own connection no longer receives their changes, so each is
// handed on: the same event, sent to a window of Qt's that selects property changes. Qt reads an
// event by what it names, the root, not by the window it came to. The changes every window switch
// makes (the active window and the window lists), which Qt does not follow, are not.
void X11FrontWindow::relayToQt(const xcb_property_notify_event_t& notify)
{
    if (!m_relay) {
        m_relay = std::make_unique<QWindow>();
        m_relay->create();
        // Qt's request to make the window reaches the server before the first event is sent to it.
        std::free(xcb_get_input_focus_reply(m_qt, xcb_get_input_focus(m_qt), nullptr));
    }
    std::array<char, 32> event {};
    xcb_property_notify_event_t relayed = notify;
    relayed.response_type = XCB_PROPERTY_NOTIFY;
    std::memcpy(event.data(), &relayed, sizeof relayed);
    xcb_send_event(
        m_x->connection(), false, xcb_window_t(m_relay->winId()), XCB_EVENT_MASK_PROPERTY_CHANGE, event.data());
    xcb_flush(m_x->connection());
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
        m_listsClients = supported.contains(m_atoms.clientList);
    }
    return *m_titlePermission;
}

double X11FrontWindow::secondsSinceInput()
{
    if (!m_hasIdle || !isConnected())
        return 0;
    const auto idle = m_x->idleReply(m_x->requestIdle());
    drainQueuedEvents();
    return idle.value_or(0);
}

X11FrontWindow::WindowRequests X11FrontWindow::requestWindow(xcb_window_t window)
{
    X11Connection& x = *m_x;
    WindowRequests r;
    r.window = window;
    const auto known = m_identities.constFind(window);
    const bool isKnown = known != m_identities.constEnd();
    // The X server answers each request on its own, and each answer wakes this thread: a window
    // seen before is asked only what may have changed. Its process tells whether the id still
    // names the same window; while the window manager's client list stayed as it was when the
    // process was read, no window came or went, so no id was handed on.
    if (!isKnown || !m_listsClients || known->clientListChanges != m_clientListChanges)
        r.pid = x.requestProperty(window, m_atoms.pid, 1);
    r.netName = x.requestProperty(window, m_atoms.netName);
    if (!isKnown || !known->hasNetName)
        r.name = x.requestProperty(window, XCB_ATOM_WM_NAME);
    if (!isKnown) {
        r.identity = WindowRequests::IdentityRequests { x.requestProperty(window, m_atoms.windowType, 32),
            x.requestProperty(window, XCB_ATOM_WM_CLASS, 256), x.requestProperty(window, m_atoms.gtkId, 256),
            x.requestProperty(window, m_atoms.kdeId, 256) };
    }
    return r;
}

void X11FrontWindow::discard(const WindowRequests& r)
{
    // Replies and errors of requests nobody reads are dropped as they arrive.
    QList<xcb_get_property_cookie_t> cookies { r.netName };
    if (r.pid)
        cookies << *r.pid;
    if (r.name)
        cookies << *r.name;
    if (r.identity)
        cookies << r.identity->type << r.identity->wmClass << r.identity->gtkId << r.identity->kdeId;
    for (const auto& cookie : std::as_const(cookies))
        xcb_discard_reply(m_x->connection(), cookie.sequence);
}

std::optional<FrontWindowSample> X11FrontWindow::frontWindow()
{
    if (!isConnected())
        return std::nullopt;
    X11Connection& x = *m_x;
    // One round trip while the same window stays in front: the active window and, on the bet that
    // it did not change, the last front window's title. After an activation the bet is lost, so
    // it is not made.
    const bool activated = std::exchange(m_activatedSinceSample, false);
    const auto activeCookie = x.requestProperty(x.root(), m_atoms.activeWindow, 1);
    std::optional<WindowRequests> last;
    if (m_lastWindow != XCB_WINDOW_NONE && !activated)
        last = requestWindow(m_lastWindow);
    const auto active = X11Connection::values32(x.propertyReply(activeCookie));
    // The changes of the client list the server made before it answered are read with the answer.
    drainQueuedEvents();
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
    const auto pids = r.pid ? X11Connection::values32(x.propertyReply(*r.pid)) : QList<uint32_t>();
    const auto netName = x.propertyReply(r.netName);
    const auto name = r.name ? x.propertyReply(*r.name) : std::nullopt;
    std::optional<QString> title = x.text(netName);
    // A window that came or went before the server answered shows in the events read with the answer.
    drainQueuedEvents();

    if (!r.identity) {
        auto identity = m_identities.find(r.window);
        const bool sameWindow = identity != m_identities.end()
            && (r.pid ? !pids.isEmpty() && qint64(pids.first()) == identity->pid
                      : identity->clientListChanges == m_clientListChanges);
        if (!sameWindow) {
            // The id may name another window now (its process differs, or windows came or went
            // since its process was read): read it as a new one.
            m_identities.remove(r.window);
            return sampleOf(requestWindow(r.window));
        }
        if (r.pid)
            identity->clientListChanges = m_clientListChanges;
        const qint64 pid = identity->pid;
        if (title) {
            identity->hasNetName = true;
        } else if (r.name) {
            title = x.text(name);
        } else {
            // The EWMH title went away: WM_NAME from now on.
            identity->hasNetName = false;
            title = x.text(x.property(r.window, XCB_ATOM_WM_NAME));
        }
        return sampleOf(*identity, pid, std::move(title));
    }

    const qint64 pid = pids.isEmpty() ? 0 : qint64(pids.first());
    const auto types = X11Connection::values32(x.propertyReply(r.identity->type));
    const auto wmClass = x.propertyReply(r.identity->wmClass);
    const auto gtkId = x.propertyReply(r.identity->gtkId);
    const auto kdeId = x.propertyReply(r.identity->kdeId);
    Identity identity;
    identity.skipped = types.contains(m_atoms.typeDesktop) || types.contains(m_atoms.typeDock);
    identity.pid = pid;
    identity.clientListChanges = m_clientListChanges;
    identity.hints = X11Connection::applicationHints(wmClass, gtkId, kdeId);
    identity.hasNetName = title.has_value();
    if (!title)
        title = x.text(name);
    // Without a process there is nothing to tell a reused id by, so such a window is read whole
    // every time.
    if (pid != 0) {
        if (m_identities.size() >= maxIdentities)
            m_identities.clear();
        m_identities.insert(r.window, identity);
    }
    return sampleOf(identity, pid, std::move(title));
}

std::optional<FrontWindowSample> X11FrontWindow::sampleOf(
    const Identity& identity, qint64 pid, std::optional<QString> title)
{
    if (identity.skipped)
        return std::nullopt;
    const auto& [instance, windowClass, desktopId] = identity.hints;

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
    sample.title = std::move(title);
    sample.pid = pid;
    static const qint64 ownPid = QCoreApplication::applicationPid();
    sample.ownProcess = sample.pid != 0 && sample.pid == ownPid;
    return sample;
}

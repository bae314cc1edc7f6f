/*
 * Lists the applications that have ordinary task-bar windows on an X display. It reads the root
 * window's _NET_CLIENT_LIST, then each window's type, state, process id and identity hints. Those
 * hints are resolved against the desktop entries through ApplicationIdentity, and one entry is
 * kept for each bundle ID. When the display cannot be opened, the list is empty.
 */
#include "RunningApplications.h"

#include "X11Connection.h"

#include <QCoreApplication>
#include <QSet>

namespace RunningApplications {

QList<Application> list(const DesktopEntryIndex& index, const QByteArray& display)
{
    QList<Application> found;
    const auto x = X11Connection::open(display);
    if (!x)
        return found;
    // Interned together once, before the loop that looks them up for every window.
    x->internAtoms({ "_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE" });
    const auto clients = X11Connection::values32(x->property(x->root(), x->atom("_NET_CLIENT_LIST")));
    QSet<QString> seen;
    for (const uint32_t window : clients) {
        // All six properties are requested before the first reply is asked for, so the window's
        // round trips can overlap instead of following one another.
        const auto typeCookie = x->requestProperty(window, x->atom("_NET_WM_WINDOW_TYPE"), 32);
        const auto stateCookie = x->requestProperty(window, x->atom("_NET_WM_STATE"), 32);
        const auto pidCookie = x->requestProperty(window, x->atom("_NET_WM_PID"), 1);
        const auto classCookie = x->requestProperty(window, XCB_ATOM_WM_CLASS, 256);
        const auto gtkCookie = x->requestProperty(window, x->atom("_GTK_APPLICATION_ID"), 256);
        const auto kdeCookie = x->requestProperty(window, x->atom("_KDE_NET_WM_DESKTOP_FILE"), 256);
        const auto types = X11Connection::values32(x->propertyReply(typeCookie));
        const auto states = X11Connection::values32(x->propertyReply(stateCookie));
        const auto pid = X11Connection::values32(x->propertyReply(pidCookie));
        const auto wmClass = x->propertyReply(classCookie);
        const auto gtk = x->propertyReply(gtkCookie);
        const auto kde = x->propertyReply(kdeCookie);

        // An ordinary application window: typed normal first (the types are in order of preference,
        // and toolkits add normal after a tool or dialog type as a fallback), or untyped, which the
        // standard reads as normal; and shown in the task bar.
        if (!types.isEmpty() && types.first() != x->atom("_NET_WM_WINDOW_TYPE_NORMAL"))
            continue;
        if (states.contains(x->atom("_NET_WM_STATE_SKIP_TASKBAR")))
            continue;
        const auto [instance, windowClass, desktopId] = X11Connection::applicationHints(wmClass, gtk, kde);
        const auto application = ApplicationIdentity::resolve(instance, windowClass, desktopId, index);
        // The first window of an application in client-list order wins, and its process id is the
        // one kept.
        if (!application || application->bundleID.isEmpty() || seen.contains(application->bundleID))
            continue;
        seen.insert(application->bundleID);
        Application entry;
        entry.bundleID = application->bundleID;
        entry.name = application->name;
        // A window without _NET_WM_PID gives 0, which never counts as this program's own.
        entry.pid = pid.isEmpty() ? 0 : qint64(pid.first());
        entry.ownProcess = entry.pid != 0 && entry.pid == QCoreApplication::applicationPid();
        found.append(entry);
    }
    return found;
}

} // namespace RunningApplications

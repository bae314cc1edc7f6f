#include "X11ClientWindows.h"

#include "X11Connection.h"

namespace X11ClientWindows {

std::optional<QList<Window>> list(const DesktopEntryIndex& index, const QByteArray& display)
{
    const std::unique_ptr<X11Connection> x = X11Connection::open(display);
    if (!x)
        return std::nullopt;
    x->internAtoms({ "_NET_SUPPORTED", "_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING",
        "COMPOUND_TEXT", "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE" });
    const auto supported = X11Connection::values32(x->property(x->root(), x->atom("_NET_SUPPORTED")));
    if (!supported.contains(x->atom("_NET_CLIENT_LIST")))
        return std::nullopt;
    QList<Window> windows;
    for (const uint32_t window : X11Connection::values32(x->property(x->root(), x->atom("_NET_CLIENT_LIST")))) {
        const auto pidCookie = x->requestProperty(window, x->atom("_NET_WM_PID"), 1);
        const auto classCookie = x->requestProperty(window, XCB_ATOM_WM_CLASS, 256);
        const auto netNameCookie = x->requestProperty(window, x->atom("_NET_WM_NAME"));
        const auto nameCookie = x->requestProperty(window, XCB_ATOM_WM_NAME);
        const auto gtkIdCookie = x->requestProperty(window, x->atom("_GTK_APPLICATION_ID"), 256);
        const auto kdeIdCookie = x->requestProperty(window, x->atom("_KDE_NET_WM_DESKTOP_FILE"), 256);
        const auto pid = X11Connection::values32(x->propertyReply(pidCookie));
        const auto wmClass = x->propertyReply(classCookie);
        const auto netName = x->propertyReply(netNameCookie);
        const auto name = x->propertyReply(nameCookie);
        const auto gtkId = x->propertyReply(gtkIdCookie);
        const auto kdeId = x->propertyReply(kdeIdCookie);

        const auto [instance, windowClass, desktopId] = X11Connection::applicationHints(wmClass, gtkId, kdeId);
        const auto application = ApplicationIdentity::resolve(instance, windowClass, desktopId, index);
        if (!application)
            continue;
        Window found;
        found.pid = pid.isEmpty() ? 0 : qint64(pid.first());
        found.application = *application;
        found.title = x->text(netName);
        if (!found.title)
            found.title = x->text(name);
        windows << found;
    }
    return windows;
}

} // namespace X11ClientWindows

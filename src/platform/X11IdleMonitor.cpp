#include "X11IdleMonitor.h"

#include <xcb/screensaver.h>

#include <cstdlib>

X11IdleMonitor::X11IdleMonitor(const QByteArray& display)
    : m_x(X11Connection::open(display))
{
    if (!m_x)
        return;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_x->connection(), &xcb_screensaver_id);
    m_available = extension && extension->present;
}

double X11IdleMonitor::secondsSinceInput()
{
    if (!m_available || !m_x->isAlive())
        return 0;
    xcb_connection_t* connection = m_x->connection();
    xcb_screensaver_query_info_reply_t* reply
        = xcb_screensaver_query_info_reply(connection, xcb_screensaver_query_info(connection, m_x->root()), nullptr);
    if (!reply)
        return 0;
    const double seconds = reply->ms_since_user_input / 1000.0;
    std::free(reply);
    return seconds;
}

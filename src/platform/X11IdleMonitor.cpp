#include "X11IdleMonitor.h"

X11IdleMonitor::X11IdleMonitor(const QByteArray& display)
    : m_x(X11Connection::open(display))
{
    m_available = m_x && m_x->hasScreenSaver();
}

double X11IdleMonitor::secondsSinceInput()
{
    if (!m_available || !m_x->isAlive())
        return 0;
    return m_x->idleReply(m_x->requestIdle()).value_or(0);
}

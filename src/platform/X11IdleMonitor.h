#pragma once

#include "IdleMonitor.h"
#include "X11Connection.h"

#include <QByteArray>

#include <memory>

// The idle time of the X server's screen saver extension (MIT-SCREEN-SAVER), which counts from
// the last key press or pointer movement of any client, on a connection of its own. (The front
// window reader answers it too, on its connection; this one serves where the front window comes
// from elsewhere.)
class X11IdleMonitor : public IdleMonitor {
public:
    explicit X11IdleMonitor(const QByteArray& display = {});

    double secondsSinceInput() override;
    bool isAvailable() const { return m_available; }

private:
    std::unique_ptr<X11Connection> m_x;
    bool m_available = false;
};

#pragma once

// Stand-ins for the desktop layers, driven by tests.

#include "platform/FrontWindow.h"
#include "platform/GlobalHotKey.h"
#include "platform/IdleMonitor.h"
#include "platform/SessionEvents.h"

class FakeFrontWindow : public FrontWindowSource {
    Q_OBJECT
public:
    using FrontWindowSource::FrontWindowSource;

    std::optional<FrontWindowSample> front;
    bool titlePermission = true;
    int samples = 0; // how often the front window was read

    std::optional<FrontWindowSample> frontWindow() override
    {
        ++samples;
        return front;
    }
    bool hasTitlePermission() override { return titlePermission; }

    // Puts another window in front and reports the activation, as the desktop would.
    void activate(std::optional<FrontWindowSample> sample)
    {
        front = std::move(sample);
        Q_EMIT applicationActivated();
    }
};

class FakeIdleMonitor : public IdleMonitor {
public:
    double seconds = 0;
    int asked = 0;
    double secondsSinceInput() override
    {
        ++asked;
        return seconds;
    }
};

class FakeSessionEvents : public SessionEvents {
    Q_OBJECT
public:
    using SessionEvents::SessionEvents;

    void lock() { Q_EMIT screenLocked(); }
    void unlock() { Q_EMIT screenUnlocked(); }
    void sleep() { Q_EMIT willSleep(); }
    void wake() { Q_EMIT didWake(); }
};

class FakeHotKey : public GlobalHotKey {
    Q_OBJECT
public:
    using GlobalHotKey::GlobalHotKey;

    bool taken = false; // another application holds the combination
    int attempts = 0;

    bool registerKey() override
    {
        if (m_registered)
            return true;
        ++attempts;
        m_registered = !taken;
        return m_registered;
    }
    bool isRegistered() const override { return m_registered; }
    void press() { Q_EMIT pressed(); }

private:
    bool m_registered = false;
};

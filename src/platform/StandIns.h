#pragma once

// Desktop layers for a capture controller that is never started: the showcase and the self-test
// build their pages over an in-memory day and must not read or grab anything of the real desktop.

#include "FrontWindow.h"
#include "GlobalHotKey.h"
#include "IdleMonitor.h"
#include "SessionEvents.h"

// No window is ever in front; titles count as readable, so no page asks for them.
class NoFrontWindow : public FrontWindowSource {
public:
    using FrontWindowSource::FrontWindowSource;
    std::optional<FrontWindowSample> frontWindow() override { return std::nullopt; }
    bool hasTitlePermission() override { return true; }
};

// The user never seems away.
class NoIdleMonitor : public IdleMonitor {
public:
    double secondsSinceInput() override { return 0; }
};

// The session never locks, sleeps or wakes.
class NoSessionEvents : public SessionEvents {
public:
    using SessionEvents::SessionEvents;
};

// A hot key that claims nothing on the X server and is never pressed.
class UnclaimedHotKey : public GlobalHotKey {
public:
    using GlobalHotKey::GlobalHotKey;
    bool registerKey() override { return m_registered = true; }
    bool isRegistered() const override { return m_registered; }

private:
    bool m_registered = false;
};

#pragma once

// Seconds since the user last touched keyboard or mouse.
class IdleMonitor {
public:
    virtual ~IdleMonitor() = default;
    // 0 when it cannot be read, so an unreadable desktop never looks idle.
    virtual double secondsSinceInput() = 0;
};

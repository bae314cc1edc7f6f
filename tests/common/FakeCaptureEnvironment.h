#pragma once

#include "PlatformFakes.h"
#include "capture/Capture.h"

#include <QDateTime>
#include <QSettings>
#include <QString>

#include <functional>
#include <memory>

// Surroundings for a capture controller under test: the caller's clock, settings and data folder;
// fake front window, idle time, session events and hot key; no accounts, no file watching and
// neither git nor the calendar folder read.
inline CaptureEnvironment fakeCaptureEnvironment(Clock clock, QSettings* settings, const QString& dataFolder)
{
    CaptureEnvironment environment = CaptureEnvironment::neverStarted(settings, dataFolder);
    environment.clock = std::move(clock);
    // Fakes the tests can drive in place of the stand-ins that never answer.
    environment.front = std::make_shared<FakeFrontWindow>();
    environment.idle = std::make_shared<FakeIdleMonitor>();
    environment.session = std::make_shared<FakeSessionEvents>();
    environment.hotKey = [] { return std::make_unique<FakeHotKey>(); };
    return environment;
}

#include "CaptureEnvironment.h"

#include "platform/LogindSessionEvents.h"
#include "platform/StandIns.h"
#include "platform/X11FrontWindow.h"
#include "platform/X11IdleMonitor.h"

#include <QElapsedTimer>
#include <QStandardPaths>

#include <ctime>

CaptureEnvironment CaptureEnvironment::neverStarted(QSettings* settings, const QString& dataFolder)
{
    CaptureEnvironment environment;
    environment.settings = settings;
    environment.front = std::make_shared<NoFrontWindow>();
    environment.idle = std::make_shared<NoIdleMonitor>();
    environment.session = std::make_shared<NoSessionEvents>();
    environment.hotKey = [] { return std::make_unique<UnclaimedHotKey>(); };
    environment.accounts = QList<CaptureAccountSource> {};
    environment.dataFolder = dataFolder;
    environment.watchFiles = false;
    environment.readsGit = false;
    environment.readsCalendar = false;
    return environment;
}

namespace {

// Milliseconds since boot, time asleep included, so a night's sleep is not taken for a clock set ahead.
qint64 millisecondsSinceBoot()
{
    timespec now {};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

qint64 millisecondsSinceStart()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

} // namespace

CaptureEnvironment CaptureEnvironment::withDesktop() &&
{
    CaptureEnvironment environment = std::move(*this);
    const bool realClocks = !environment.elapsed && !environment.clock;
    if (!environment.clock)
        environment.clock = systemClock();
    environment.sinceBoot = realClocks ? millisecondsSinceBoot : environment.elapsed;
    if (realClocks)
        environment.elapsed = millisecondsSinceStart;
    if (!environment.front) {
        auto desktop = std::make_shared<X11FrontWindow>();
        // The idle time comes over the front window's connection.
        if (!environment.idle)
            environment.idle = std::shared_ptr<IdleMonitor>(desktop, desktop.get());
        environment.front = std::move(desktop);
    }
    if (!environment.idle)
        environment.idle = std::make_shared<X11IdleMonitor>();
    if (!environment.session)
        environment.session = std::make_shared<LogindSessionEvents>();
    if (environment.keptFolder.isEmpty())
        environment.keptFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return environment;
}

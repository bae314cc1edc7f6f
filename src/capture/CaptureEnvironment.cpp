#include "CaptureEnvironment.h"

#include "platform/LogindSessionEvents.h"
#include "platform/StandIns.h"
#include "platform/X11FrontWindow.h"
#include "platform/X11IdleMonitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <array>
#include <ctime>

#include <pwd.h>
#include <unistd.h>

CaptureEnvironment CaptureEnvironment::neverStarted(QSettings* settings, const QString& dataFolder)
{
    CaptureEnvironment environment;
    environment.settings = settings;
    environment.front = std::make_shared<NoFrontWindow>();
    environment.idle = std::make_shared<NoIdleMonitor>();
    environment.session = std::make_shared<NoSessionEvents>();
    // A factory rather than an object, so each call hands out a fresh unclaimed key.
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
    // Should the boot clock be unavailable, the monotonic clock is used, which stops while the
    // machine sleeps.
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 12 s and 345678901 ns give 12345 ms.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

qint64 millisecondsSinceStart()
{
    // A function-local static, so it starts on the first call and counts from then, not from
    // process start.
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
    // The real clocks are chosen only when neither clock was given; with just a clock given,
    // sinceBoot and elapsed both stay empty.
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
        // Moved only after the idle pointer was built from it.
        environment.front = std::move(desktop);
    }
    if (!environment.idle)
        environment.idle = std::make_shared<X11IdleMonitor>();
    if (!environment.session)
        environment.session = std::make_shared<LogindSessionEvents>();
    if (environment.keptFolders.isEmpty())
        environment.keptFolders = runtimeFolders();
    return environment;
}

QStringList CaptureEnvironment::runtimeFolders()
{
    QStringList folders;
    if (const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); !runtime.isEmpty())
        folders.append(QDir::cleanPath(runtime));
    // Named as the toolkit names its stand-in: the temporary folder's "runtime-" and the user's name.
    std::array<char, 4096> buffer {};
    passwd entry {};
    passwd* found = nullptr;
    // A failed lookup or an empty user name leaves only the runtime folder.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name
        && *found->pw_name) {
        const QString standIn
            = QDir::cleanPath(QDir::tempPath() + QStringLiteral("/runtime-") + QFile::decodeName(found->pw_name));
        if (!folders.contains(standIn))
            folders.append(standIn);
    }
    return folders;
}

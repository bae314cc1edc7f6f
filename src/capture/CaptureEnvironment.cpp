#include "CaptureEnvironment.h"

#include "capture/CaptureLog.h"
#include "capture/LocalDay.h"
#include "core/RetentionPurge.h"
#include "platform/LogindSessionEvents.h"
#include "platform/StandIns.h"
#include "platform/X11FrontWindow.h"
#include "platform/X11IdleMonitor.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QtConcurrentRun>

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

// Our error types carry their Korean sentence as what().
QString description(const std::exception& error)
{
    return QString::fromUtf8(error.what());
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

QFuture<std::optional<PreparedJournal>> PreparedJournal::prepare(const QDateTime& now, const QString& file)
{
    return QtConcurrent::run([now, file]() -> std::optional<PreparedJournal> {
        try {
            // The store and its connection stay on this thread and close before the answer goes.
            EventStore store = file.isEmpty() ? EventStore::open() : EventStore::open(file);
            RetentionPurge::purge(store, now);
            return PreparedJournal { file, LocalDay::start(now), store.events(now) };
        } catch (const std::exception& error) {
            qCWarning(
                captureLog, "preparing the journal failed, opening it again: %s", qUtf8Printable(description(error)));
            return std::nullopt;
        }
    });
}

OpenedJournal OpenedJournal::open(
    std::optional<EventStore> given, std::optional<PreparedJournal> prepared, const QDateTime& now)
{
    OpenedJournal opened;
    // A journal prepared for another day is read again here.
    const QString file = prepared ? prepared->file : QString();
    if (given || (prepared && prepared->day != LocalDay::start(now)))
        prepared.reset();
    if (given) {
        opened.store = std::move(given);
    } else {
        try {
            opened.store = file.isEmpty() ? EventStore::open() : EventStore::open(file);
        } catch (const std::exception& error) {
            opened.error = QStringLiteral("저장소를 열지 못했습니다: ") + description(error);
            prepared.reset();
        }
    }
    auto& store = opened.store;
    // The window's thread never waits for a lock another program holds: a write it refuses waits
    // in memory instead, and goes in once the lock is gone.
    if (store)
        store->db().setBusyWait(0);
    // A store that takes no writes says so from the start, not at the first stretch that is lost.
    if (store && store->writeRefusal()) {
        opened.refused
            = store->madeByNewerVersion() ? CaptureStatus::Failure::newerVersion : CaptureStatus::Failure::unwritable;
        opened.error = QStringLiteral("기록을 저장하지 못했습니다: ") + *store->writeRefusal();
    } else if (!store) {
        opened.refused = CaptureStatus::Failure::unwritable;
    }
    if (store && prepared) {
        opened.today = prepared->today;
    } else if (store) {
        // A failed purge is not a reason to show an empty day: it is retried at the next day change.
        RetentionPurge::purge(*store, now);
        try {
            opened.today = store->events(now);
        } catch (const std::exception& error) {
            opened.error = QStringLiteral("오늘 기록을 읽지 못했습니다: ") + description(error);
        }
        store->db().releaseMemory();
    }
    return opened;
}

#pragma once

#include "capture/AccountTaskSource.h"
#include "capture/CaptureStatus.h"
#include "core/ActivityEvent.h"
#include "core/Clock.h"
#include "core/EventStore.h"
#include "platform/FrontWindow.h"
#include "platform/GlobalHotKey.h"
#include "platform/IdleMonitor.h"
#include "platform/SessionEvents.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

// What a launch reads of the journal in the data folder before it records, read on a worker thread
// (Capture::prepareJournal): the file brought up to date, the events older than the retention
// purged, and the day's events.
struct PreparedJournal {
    QString file; // the journal's file; empty for the one in the data folder
    QDateTime day; // the first instant of the day it read
    QList<ActivityEvent> today;

    // Opens the journal (`file`, else the one in the data folder) on a worker thread, over a
    // connection of its own that is closed again: brings the file up to date, purges what is
    // older than the retention as of `now`, and reads the day of `now`. None when any of it failed.
    static QFuture<std::optional<PreparedJournal>> prepare(const QDateTime& now, const QString& file);
};

// The journal as the controller starts with it.
struct OpenedJournal {
    std::optional<EventStore> store;
    // Why it takes no writes from the start (a newer version's file, a read-only one, none opened).
    std::optional<CaptureStatus::Failure> refused;
    std::optional<QString> error; // the sentence for the error line
    QList<ActivityEvent> today;

    // A given store is kept; else the prepared journal's file (or the data folder's) is opened,
    // and the day of `now` taken from what was prepared for it or read again.
    static OpenedJournal open(
        std::optional<EventStore> given, std::optional<PreparedJournal> prepared, const QDateTime& now);
};

// What the controller works with. Left empty, each desktop part is the real one of this desktop;
// the accounts are whatever the shell hands in (none when left empty).
struct CaptureEnvironment {
    Clock clock;
    // Milliseconds on a monotonic clock, to notice the wall clock being set. Left empty with a
    // clock given, clock steps are not looked for. Given, it also stands in for the clock that
    // counts time asleep, which decides what time the purge of old events believes.
    std::function<qint64()> elapsed;
    QSettings* settings = nullptr;
    std::shared_ptr<FrontWindowSource> front;
    std::shared_ptr<IdleMonitor> idle;
    std::shared_ptr<SessionEvents> session;
    std::function<std::unique_ptr<GlobalHotKey>()> hotKey;
    std::optional<QList<CaptureAccountSource>> accounts;
    QString dataFolder; // where the agent inbox lives
    // Where a quit keeps the events the journal did not take; empty: the runtime folder.
    QString keptFolder;
    bool watchFiles = true;
    // Folders watched for file changes at most; 0: as many as the kernel allows. Tests reach the
    // inotify watch limit with it.
    int fileWatchLimit = 0;
    // The showcase, the self-test and most tests run without reading git or the user's calendars.
    bool readsGit = true;
    bool readsCalendar = true;
    // The journal as a worker prepared it, for a controller given no store: it opens that file and
    // neither purges nor reads the day again (unless the day changed since).
    std::optional<PreparedJournal> prepared;

    // The surroundings of a controller that is never started (the showcase and the self-test): no
    // desktop to sample, no hot key, no accounts, no file watching, git or calendars; the agent
    // inbox looked for in `dataFolder`.
    static CaptureEnvironment neverStarted(QSettings* settings, const QString& dataFolder);

    // This environment with each desktop part left empty filled by the real one of this desktop,
    // and the clock that counts time asleep (empty with a clock given and no `elapsed`).
    CaptureEnvironment withDesktop() &&;
    std::function<qint64()> sinceBoot;
};

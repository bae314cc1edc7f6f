#pragma once

#include "capture/AccountTaskSource.h"
#include "capture/PreparedJournal.h"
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
    // Where a quit keeps the events the journal did not take when the folder beside the journal
    // cannot be written (a full disk), in the order tried; a start looks in every one. Empty: the
    // runtime folders (runtimeFolders()).
    QStringList keptFolders;
    bool watchFiles = true;
    // Folders watched for file changes at most; 0: as many as the kernel allows. Tests reach the
    // inotify watch limit with it.
    int fileWatchLimit = 0;
    // Folders of one work folder watched at most (its nearest first): watches are kept for what
    // a work folder is, and one of hundreds of thousands of folders costs no more than that.
    int folderWatchLimit = 20000;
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

    // The runtime folder (the session's, or the toolkit's stand-in when that is unset or
    // unusable), and the toolkit's stand-in beside it: a run that met an unusable runtime folder
    // kept what waited there, and a later run with the runtime folder mended looks there too.
    static QStringList runtimeFolders();

    // This environment with each desktop part left empty filled by the real one of this desktop,
    // and the clock that counts time asleep (empty with a clock given and no `elapsed`).
    CaptureEnvironment withDesktop() &&;
    std::function<qint64()> sinceBoot;
};

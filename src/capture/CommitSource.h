#pragma once

#include "capture/GitLog.h"
#include "capture/WorkFolders.h"
#include "core/ActivityEvent.h"
#include "core/EventStore.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The user's commits in the git repositories under the work folders, and the project names that
// the other sources take from those repositories.
class CommitSource {
public:
    // The longest the last look before a quit may take; what it cannot read, the next start reads.
    static constexpr int quitLookMs = 5000;
    // The part of it left for the git run a scan ends at its deadline to be gone.
    static constexpr int quitGraceMs = 1000;
    // The longest a quit waits after its look for the looks it gave up to end.
    static constexpr int givenUpEndMs = 1000;

    // A source that does not read git scans nothing (the showcase and the tests run without it).
    // `reportsChanged` runs on the calling thread when a scan finds git refusing or failing to
    // read other repositories or refs than before, while the source still exists. The last look
    // is remembered in `settings` (none: every look reads today only).
    explicit CommitSource(bool readsGit, QSettings* settings = nullptr, std::function<void()> reportsChanged = {});

    bool readsGit() const { return m_readsGit; }
    // The folders whose repositories are read: the work folders and the usual ones in the home folder.
    static QStringList folders(const WorkFolders& workFolders);

    // The commits authored since `since`, read off the main thread; nothing when git is not read.
    // The application's end does not wait for it: giveUp ends it.
    QCoro::Task<GitLog::Scan> scan(QStringList folders, QDateTime since) const;
    // Gives up the looks under way (the start's, the fifteen-minute and the midnight looks): a
    // quit must not wait for a long look. What they did not read, the quit's look or the next
    // start reads.
    void giveUp();
    // Waits until `deadline` for the looks given up to end, so that none runs on while the program
    // ends; whether they did. They end at their next step (a folder, a moment of a git run).
    static bool waitForGivenUp(QDeadlineTimer deadline);
    // The repositories git refused to read at the last scan, as another user's ("dubious
    // ownership"): their commits are missing until the user lets git read them.
    QStringList refused() const { return m_reports->refused; }
    // The refused repositories that lie in the folder or are the folder itself.
    QStringList refusedIn(const QString& folder) const;
    // What git could not read at the last scan (refs naming objects that are not there, whole
    // repositories) in the repositories that lie in the folder or are the folder itself.
    QList<GitLog::Unreadable> unreadableIn(const QString& folder) const;

    // Looks at the commits. Each look reads every day since the last one, so that commits made
    // after a look and before a quit or a midnight are found by the next.
    //
    // The first instant a look at `now` reads: the start of the day of the last look that read
    // every repository, today's start when there was none, never before the days the journal keeps.
    QDateTime lookFrom(const QDateTime& now) const;
    // The new commits of a look that began at `began` and read from `from`, among those the
    // journal holds (`store`, when open) and today's events; the look is remembered when it read
    // every repository. `now` is when it ended (none: when it began).
    QList<ActivityEvent> take(const GitLog::Scan& found, const QDateTime& from, const QDateTime& began,
        const std::optional<EventStore>& store, const QList<ActivityEvent>& today, const QDateTime& now = {});
    // A look for the controller that stops: git runs on a worker while the calling thread's event
    // loop turns, and the look ends within quitLookMs.
    QList<ActivityEvent> lookBeforeQuit(const QStringList& folders, const QDateTime& now,
        const std::optional<EventStore>& store, const QList<ActivityEvent>& today);
    // The commits of a scan that are new: not among `known`, authored in [from, to), no copy of
    // a commit still in its repository's history (GitLog::Scan::copyOf), and no rewrite of a
    // known commit: one of the same repository and author time that is no longer in that
    // repository's history (amended, rebased). `repositoryOf` tells the repositories of known
    // commits found before, by their real folders; a known commit not among them is taken to be of
    // the repository its project names.
    static QList<ActivityEvent> fresh(const GitLog::Scan& found, const QList<ActivityEvent>& known,
        const QDateTime& from, const QDateTime& to, const QHash<QString, QString>& repositoryOf = {});

    // The project name of a folder: the name of the repository holding it, else the folder's own.
    // Names are found once per folder and remembered.
    //
    // The name of a folder named before; nothing while the folder is not named yet.
    std::optional<QString> knownName(const QString& folder) const;
    // The folders among these that still need git to be named. A folder that is not there (or is
    // no folder) lies in no repository and is named at once with its own name.
    QStringList unnamed(const QStringList& folders);
    // Names the folders off the main thread, git running on a worker; the task ends when each of
    // them is named. A folder asked for again while git runs for it waits for the same run. The
    // names outlive the source's owner: the task may end after it is gone.
    QCoro::Task<> name(QStringList folders);
    // The name at once, waiting for git on the calling thread when the folder is not named yet:
    // only for the last events when the controller stops.
    QString projectName(const QString& folder);

    // The events whose external id is not among `known` and that start in the day beginning at
    // `dayStart`: account tasks come back at every refresh and are stored once.
    static QList<ActivityEvent> unseen(
        const QList<ActivityEvent>& events, const QList<ActivityEvent>& known, const QDateTime& dayStart);

private:
    struct Names {
        QHash<QString, QString> known;
        QHash<QString, QFuture<std::optional<QString>>> finding; // git runs under way, by folder
    };

    struct Reports {
        QStringList refused;
        QList<GitLog::Unreadable> unreadable;
        std::function<void()> changed;
    };

    // Logs what is newly refused or unreadable and tells the owner when anything changed.
    static void report(Reports& reports, const GitLog::Scan& found);
    // The tips remembered from the last looks, by repository.
    GitLog::TipsByRepository rememberedTips() const;
    // Remembers the tips of the repositories a look read whole; a complete look forgets the
    // repositories it did not find.
    void rememberTips(const GitLog::Scan& found);

    bool m_readsGit;
    QSettings* m_settings;
    std::shared_ptr<Names> m_names = std::make_shared<Names>();
    // Held by the source alone: a scan that ends after the source is gone finds it expired.
    std::shared_ptr<Reports> m_reports;
    // The real folders of the repositories the commits found so far were in, by external id.
    QHash<QString, QString> m_repositoryOf;
    // Set once the looks under way are given up; each look holds it, so it outlives the source.
    std::shared_ptr<std::atomic_bool> m_givenUp = std::make_shared<std::atomic_bool>(false);
};

#pragma once

#include "core/ActivityEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The user's commits in the git repositories under the work folders, and the project names that
// the other sources take from those repositories.
class CommitSource {
public:
    // A source that does not read git scans nothing (the showcase and the tests run without it).
    // `refusalsChanged` runs on the calling thread when a scan finds git refusing other
    // repositories than before, while the source still exists.
    explicit CommitSource(bool readsGit, std::function<void()> refusalsChanged = {});

    bool readsGit() const { return m_readsGit; }

    // The commits since `since`, read off the main thread; nothing when git is not read.
    QCoro::Task<QList<ActivityEvent>> scan(QStringList folders, QDateTime since) const;
    // The repositories git refused to read at the last scan, as another user's ("dubious
    // ownership"): their commits are missing until the user lets git read them.
    QStringList refused() const { return m_refusals->repositories; }
    // The refused repositories that lie in the folder or are the folder itself.
    QStringList refusedIn(const QString& folder) const;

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
    // `dayStart`: commits and account tasks come back at every scan and are stored once. A commit
    // of the same repository and author time as one known or kept before is the same work
    // rewritten (amended, rebased, picked onto another branch) and is left out too.
    static QList<ActivityEvent> unseen(
        const QList<ActivityEvent>& events, const QList<ActivityEvent>& known, const QDateTime& dayStart);

private:
    struct Names {
        QHash<QString, QString> known;
        QHash<QString, QFuture<std::optional<QString>>> finding; // git runs under way, by folder
    };

    struct Refusals {
        QStringList repositories;
        std::function<void()> changed;
    };

    bool m_readsGit;
    std::shared_ptr<Names> m_names = std::make_shared<Names>();
    // Held by the source alone: a scan that ends after the source is gone finds it expired.
    std::shared_ptr<Refusals> m_refusals;
};

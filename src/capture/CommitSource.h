#pragma once

#include "core/ActivityEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The user's commits in the git repositories under the work folders, and the project names that
// the other sources take from those repositories.
class CommitSource {
public:
    // A source that does not read git scans nothing (the showcase and the tests run without it).
    explicit CommitSource(bool readsGit);

    bool readsGit() const { return m_readsGit; }

    // The commits since `since`, read off the main thread; nothing when git is not read.
    QCoro::Task<QList<ActivityEvent>> scan(QStringList folders, QDateTime since) const;

    // The repository's name for a folder inside one, else the folder's own name; remembered.
    QString projectName(const QString& folder);

    // The events whose external id is not among `known` and that start in the day beginning at
    // `dayStart`: commits and account tasks come back at every scan and are stored once.
    static QList<ActivityEvent> unseen(
        const QList<ActivityEvent>& events, const QList<ActivityEvent>& known, const QDateTime& dayStart);

private:
    bool m_readsGit;
    QHash<QString, QString> m_projectNames;
};

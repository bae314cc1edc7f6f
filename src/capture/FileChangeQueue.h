#pragma once

#include "core/ActivityEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class CommitSource;

// Changed files on their way to the journal. A folder not named yet is named by git off this
// thread; its batch waits for that, and so does every later batch, so the file events are stored
// in the order they came.
class FileChangeQueue : public QObject {
    Q_OBJECT

public:
    using Save = std::function<void(const QList<ActivityEvent>&)>;

    FileChangeQueue(CommitSource& commits, Save save, QObject* parent = nullptr);

    // The paths changed at `at`.
    void add(const QStringList& paths, const QDateTime& at);
    // Stores every waiting batch now, git answering on this thread: the program is quitting and
    // they would be lost otherwise.
    void flush();

private:
    struct Batch {
        QStringList paths;
        QDateTime at;
    };

    QCoro::Task<> name(QStringList folders);
    // Stores the waiting batches, oldest first, up to the first with a folder still being named.
    void saveNamed();
    QList<ActivityEvent> events(const Batch& batch);

    CommitSource& m_commits;
    Save m_save;
    QList<Batch> m_waiting;
};

#pragma once

#include "core/ActivityEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class CommitSource;

// Evidence waiting for git to name the projects of its folders: changed files, and rounds of the
// agents' inbox. A folder not named yet is named by git off this thread; its entry waits for that,
// and so does every later entry, so the evidence is stored in the order it came.
class NamingQueue : public QObject {
    Q_OBJECT

public:
    using Save = std::function<void(const QList<ActivityEvent>&)>;

    NamingQueue(CommitSource& commits, Save save, QObject* parent = nullptr);

    // The paths changed at `at`: their file events are saved once their folders are named.
    void add(const QStringList& paths, const QDateTime& at);
    // Runs `job` once `folders` are named (at once when they are and nothing waits before it).
    void whenNamed(const QStringList& folders, std::function<void()> job);
    // Saves every waiting batch of file changes now, git answering on this thread: the program is
    // quitting and they would be lost otherwise. Waiting jobs are dropped: what they would read
    // stays where it is for the next start.
    void flush();

private:
    struct Entry {
        QStringList folders;
        QStringList paths; // changed files; empty for a job
        QDateTime at;
        std::function<void()> job;
    };

    void enqueue(Entry entry);
    QCoro::Task<> name(QStringList folders);
    // Handles the waiting entries, oldest first, up to the first with a folder still being named.
    void handleNamed();
    QList<ActivityEvent> events(const Entry& entry);

    CommitSource& m_commits;
    Save m_save;
    QList<Entry> m_waiting;
};

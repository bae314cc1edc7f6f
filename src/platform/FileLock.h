#pragma once

#include <QString>

// An exclusive lock on one file of the user's, held until the object goes (or the process ends,
// whatever ends it). The file is opened without following a link and without waiting, and taken
// only when it is a regular file of this user's that nobody else may write: a link, a folder, a
// FIFO or another user's file at its place makes the lock unusable, and says why. A file of the
// user's that others may write, in a folder of the user's alone (where nobody else can have put
// it), is tightened to 0600 and taken.
class FileLock {
public:
    enum class Outcome { taken, heldElsewhere, unusable };
    // What stands at the place when the lock is unusable.
    enum class Problem { none, link, folder, pipe, notRegular, otherOwner, othersMayWrite, system };

    explicit FileLock(QString path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Nothing waits: a lock another process (or another FileLock of this one) holds answers
    // heldElsewhere at once.
    Outcome take();
    bool isHeld() const { return m_descriptor >= 0; }
    const QString& path() const { return m_path; }
    // Why the last take found the lock unusable; empty otherwise.
    const QString& error() const { return m_error; }
    Problem problem() const { return m_problem; }

    // Whether the file held is still the one at the path: a lock whose file was removed or
    // replaced guards nothing, and another copy could take a new one there.
    bool guardsPath() const;
    // Takes the file now at the path (made again when it is gone), keeping the one held until
    // the new one is taken: heldElsewhere when another copy holds it.
    Outcome retake();

private:
    Outcome takeFile(int& descriptor);

    QString m_path;
    QString m_error;
    Problem m_problem = Problem::none;
    int m_descriptor = -1;
};

// An exclusive lock on a folder of the user's itself (not a link), held until the object goes.
// A file can be removed from under its lock; a folder that holds the journal cannot be removed
// while anything is in it.
class FolderLock {
public:
    explicit FolderLock(QString path);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    FileLock::Outcome take();
    bool isHeld() const { return m_descriptor >= 0; }
    const QString& error() const { return m_error; }
    bool guardsPath() const;
    FileLock::Outcome retake();

private:
    QString m_path;
    QString m_error;
    int m_descriptor = -1;
};

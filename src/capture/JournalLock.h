#pragma once

#include "platform/FileLock.h"

#include <QString>
#include <QStringList>

#include <memory>

// The lock of the journal in the data folder, which the one copy that records it holds for as long
// as it runs: the file tallyday.sqlite.lock beside the journal, and the data folder itself (a file
// can be removed from under its lock; the folder holding the journal cannot be while it is there).
// Whatever stands in the runtime folder, of two copies only the one holding it records.
class JournalLock {
public:
    // Where the lock file lives: beside the journal in the data folder.
    static QString path();

    // Takes the lock file, then the folder. A lock another copy holds is tried again for `waitMs`
    // (a copy that ends lets go of the journal's lock just before its instance lock; one killed
    // lets go of both in one instant, which a launch may fall between).
    FileLock::Outcome take(int waitMs);
    bool isHeld() const { return m_file && m_file->isHeld(); }
    // Why the last take found the lock unusable; empty otherwise.
    QString error() const { return m_file ? m_file->error() : QString(); }
    // The user's sentences for a lock that cannot be used: what stands at its place, and what to do.
    QString unusableNotice() const;

    // Looks whether the locks still guard the journal, and takes again a lock file or a folder that
    // was removed or replaced. Returns what another copy holds now (it records this journal from
    // now on, so this copy must stop); empty when this copy still guards it.
    QStringList check();

private:
    FileLock::Outcome takeBoth();

    std::unique_ptr<FileLock> m_file;
    std::unique_ptr<FolderLock> m_folder;
    bool m_troubleSaid = false; // the lock file could not be taken again, and the log said so
};

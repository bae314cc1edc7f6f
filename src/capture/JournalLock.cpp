#include "JournalLock.h"

#include "capture/CaptureLog.h"
#include "core/EventStore.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

QString JournalLock::path()
{
    return EventStore::databasePath() + QStringLiteral(".lock");
}

FileLock::Outcome JournalLock::takeBoth()
{
    // The lock file, then the folder holding it: a copy that lost its lock file (removed while it
    // ran) still holds the folder.
    const FileLock::Outcome file = m_file->take();
    if (file != FileLock::Outcome::taken)
        return file;
    const FileLock::Outcome folder = m_folder->take();
    if (folder == FileLock::Outcome::unusable)
        qCWarning(captureLog, "the data folder cannot be locked (%s); the journal's lock file alone guards it",
            qUtf8Printable(m_folder->error()));
    return folder == FileLock::Outcome::heldElsewhere ? folder : FileLock::Outcome::taken;
}

FileLock::Outcome JournalLock::take(int waitMs)
{
    m_file = std::make_unique<FileLock>(path());
    m_folder = std::make_unique<FolderLock>(EventStore::directory());
    FileLock::Outcome outcome = takeBoth();
    const QDeadlineTimer deadline(waitMs);
    while (outcome == FileLock::Outcome::heldElsewhere && !deadline.hasExpired()) {
        QThread::msleep(50);
        outcome = takeBoth();
    }
    return outcome;
}

namespace {

// The user's words for what stands at the journal's lock, with its particle.
QString standing(FileLock::Problem problem)
{
    switch (problem) {
    case FileLock::Problem::link:
        return QStringLiteral("심볼릭 링크가");
    case FileLock::Problem::folder:
        return QStringLiteral("폴더가");
    case FileLock::Problem::pipe:
        return QStringLiteral("이름 있는 파이프(FIFO)가");
    case FileLock::Problem::notRegular:
        return QStringLiteral("일반 파일이 아닌 것이");
    case FileLock::Problem::otherOwner:
        return QStringLiteral("다른 사용자의 파일이");
    case FileLock::Problem::othersMayWrite:
        return QStringLiteral("다른 사용자도 고칠 수 있는 파일이");
    case FileLock::Problem::none:
    case FileLock::Problem::system:
        break;
    }
    return {};
}

} // namespace

QString JournalLock::unusableNotice() const
{
    const QString what = m_file ? standing(m_file->problem()) : QString();
    if (what.isEmpty())
        return QStringLiteral("기록 파일의 잠금 파일을 열거나 잠글 수 없습니다:\n%1\n\n이 파일과 그 폴더를 이 사용자가 "
                              "읽고 쓸 수 있게 한 뒤 Tallyday를 다시 시작하세요.")
            .arg(path());
    return QStringLiteral("기록 파일의 잠금 파일 자리에 %1 있습니다:\n%2\n\n두 Tallyday가 한 기록 파일에 기록하는 일이 "
                          "없도록, 잠글 수 없는 잠금 파일로는 기록하지 않습니다. 이것을 지운 뒤 Tallyday를 다시 "
                          "시작하세요. 잠금 파일은 Tallyday가 새로 만듭니다.")
        .arg(what, path());
}

QStringList JournalLock::check()
{
    QStringList lost;
    // With the data folder gone there is nothing to guard until it is made again.
    if (!isHeld() || !QFileInfo::exists(EventStore::directory()))
        return lost;
    if (m_folder && m_folder->isHeld() && !m_folder->guardsPath()) {
        const FileLock::Outcome outcome = m_folder->retake();
        qCWarning(captureLog, "the data folder %s was replaced while this copy records; %s",
            qUtf8Printable(EventStore::directory()),
            outcome == FileLock::Outcome::taken ? "the new one is locked" : "another copy holds the new one");
        if (outcome == FileLock::Outcome::heldElsewhere)
            lost.append(EventStore::directory());
    }
    // While the data folder's lock holds, no other copy can record: a launch that holds the new
    // lock file for the moment of its hand-over is no reason to stop.
    const bool folderGuards = m_folder && m_folder->isHeld() && m_folder->guardsPath();
    if (!m_file->guardsPath()) {
        const FileLock::Outcome outcome = m_file->retake();
        // What stands at the place now is said once, not at every look.
        const bool said = outcome != FileLock::Outcome::taken && std::exchange(m_troubleSaid, true);
        if (outcome == FileLock::Outcome::taken)
            m_troubleSaid = false;
        if (!said)
            qCWarning(captureLog, "the journal's lock %s was removed or replaced while this copy records; %s",
                qUtf8Printable(path()),
                outcome == FileLock::Outcome::taken          ? "it is taken again"
                    : outcome == FileLock::Outcome::unusable ? "the new one cannot be used"
                    : folderGuards ? "another launch holds the new one; the data folder's lock still guards the journal"
                                   : "another copy holds the new one");
        if (outcome == FileLock::Outcome::heldElsewhere && !folderGuards)
            lost.append(path());
    }
    return lost;
}

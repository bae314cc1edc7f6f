#include "platform/FileLock.h"

#include "platform/OwnFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Under the single instance's category, whose lock this mostly is.
Q_LOGGING_CATEGORY(lockLog, TALLYDAY_APP_ID ".instance")

namespace {

QString errorText(const QString& path, int error)
{
    return path + QStringLiteral(": ") + OwnFile::systemWords(error);
}

} // namespace

FileLock::FileLock(QString path)
    : m_path(std::move(path))
{ }

FileLock::~FileLock()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

namespace {

// Whether the folder holding `path` is the user's alone: nobody else can have put a file there.
bool inPrivateFolder(const QString& path)
{
    return OwnFile::privateFolder(QFileInfo(path).absolutePath(), OwnFile::Folder::look).isEmpty();
}

// Whether a file of another user stands at `path` (never looked at through a link): one this user
// may not open says so rather than only that opening it was refused.
bool ownedByAnother(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISLNK(info.st_mode)
        && info.st_uid != ::geteuid();
}

// Whether the open descriptor is the file now at `path` (never through a link).
bool samePlace(int descriptor, const QString& path)
{
    struct stat held { };
    struct stat there { };
    return descriptor >= 0 && ::fstat(descriptor, &held) == 0
        && ::lstat(QFile::encodeName(path).constData(), &there) == 0 && held.st_dev == there.st_dev
        && held.st_ino == there.st_ino;
}

} // namespace

FileLock::Outcome FileLock::take()
{
    if (m_descriptor >= 0)
        return Outcome::taken;
    return takeFile(m_descriptor);
}

FileLock::Outcome FileLock::takeFile(int& taken)
{
    m_error.clear();
    m_problem = Problem::none;
    // No link is followed and nothing blocks (a FIFO at the place opens at once); what was opened
    // is looked at before it is locked.
    OwnFile file(m_path, O_RDWR | O_CREAT);
    if (file.error() != 0) {
        m_problem = file.error() == ELOOP ? Problem::link
            : file.error() == EISDIR      ? Problem::folder
            : ownedByAnother(m_path)      ? Problem::otherOwner
                                          : Problem::system;
        m_error = errorText(m_path, file.error());
        return Outcome::unusable;
    }
    if (!file.usable()) {
        const struct stat& info = file.info();
        // A lock file of the user's own that others may write, in the user's own folder, is one
        // a umask or a copy made so: it is tightened, not refused.
        if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && inPrivateFolder(m_path) && file.tighten()) {
            qCWarning(
                lockLog, "the lock %s could be written by others; it is the user's alone now", qUtf8Printable(m_path));
        } else {
            m_problem = S_ISDIR(info.st_mode) ? Problem::folder
                : S_ISFIFO(info.st_mode)      ? Problem::pipe
                : !S_ISREG(info.st_mode)      ? Problem::notRegular
                : info.st_uid != ::geteuid()  ? Problem::otherOwner
                                              : Problem::othersMayWrite;
            m_error = m_path + QStringLiteral(": not a regular file that only this user may write");
            return Outcome::unusable;
        }
    }
    const int descriptor = file.release();
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK)
            return Outcome::heldElsewhere;
        m_problem = Problem::system;
        m_error = errorText(m_path, error);
        return Outcome::unusable;
    }
    taken = descriptor;
    return Outcome::taken;
}

bool FileLock::guardsPath() const
{
    return samePlace(m_descriptor, m_path);
}

FileLock::Outcome FileLock::retake()
{
    if (guardsPath())
        return Outcome::taken;
    int fresh = -1;
    const Outcome outcome = takeFile(fresh);
    if (outcome == Outcome::taken) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = fresh;
    }
    return outcome;
}

FolderLock::FolderLock(QString path)
    : m_path(std::move(path))
{ }

FolderLock::~FolderLock()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

FileLock::Outcome FolderLock::take()
{
    if (m_descriptor >= 0)
        return FileLock::Outcome::taken;
    m_error.clear();
    const int descriptor
        = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        m_error = errorText(m_path, errno);
        return FileLock::Outcome::unusable;
    }
    struct stat info { };
    if (::fstat(descriptor, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(descriptor);
        m_error = m_path + QStringLiteral(": not a folder of this user's");
        return FileLock::Outcome::unusable;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK)
            return FileLock::Outcome::heldElsewhere;
        m_error = errorText(m_path, error);
        return FileLock::Outcome::unusable;
    }
    m_descriptor = descriptor;
    return FileLock::Outcome::taken;
}

bool FolderLock::guardsPath() const
{
    return samePlace(m_descriptor, m_path);
}

FileLock::Outcome FolderLock::retake()
{
    if (guardsPath())
        return FileLock::Outcome::taken;
    const int held = std::exchange(m_descriptor, -1);
    const FileLock::Outcome outcome = take();
    if (outcome == FileLock::Outcome::taken) {
        if (held >= 0)
            ::close(held);
    } else {
        m_descriptor = held;
    }
    return outcome;
}

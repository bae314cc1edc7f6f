/*
 * Opens files and checks folders so that what is judged is what is used: each is opened without
 * following a link, then looked at through the descriptor with fstat. privateFolder makes missing
 * folders from the top down before its check. privateFolderBehindLinks follows a chain of the
 * user's own links and checks the folder at its end. shownWhy turns their English reasons into the
 * Korean the user reads.
 */
#include "platform/OwnFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

OwnFile::OwnFile(const QString& path, int flags, mode_t mode)
{
    // With O_NOFOLLOW a link at path fails with ELOOP; O_NONBLOCK lets a named pipe open without
    // waiting for a writer, so it can be refused below.
    m_descriptor = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (m_descriptor < 0) {
        m_error = errno;
        return;
    }
    // Checked in order, and the first failure gives the reason: the kind of file, then its owner,
    // then write permission for the group or others.
    if (::fstat(m_descriptor, &m_info) != 0)
        m_error = errno;
    else if (!S_ISREG(m_info.st_mode))
        m_why = S_ISDIR(m_info.st_mode) ? QStringLiteral("a folder")
            : S_ISFIFO(m_info.st_mode)  ? QStringLiteral("a named pipe")
                                        : QStringLiteral("not a regular file");
    else if (m_info.st_uid != ::geteuid())
        m_why = QStringLiteral("owned by another user");
    else if ((m_info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        m_why = QStringLiteral("writable by others");
}

OwnFile::~OwnFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool OwnFile::tighten()
{
    if (m_descriptor < 0 || m_error != 0 || !S_ISREG(m_info.st_mode) || m_info.st_uid != ::geteuid())
        return false;
    if (m_why.isEmpty())
        return true;
    // 0600 drops every group and other bit; the fresh fstat keeps info() true to the file.
    if (::fchmod(m_descriptor, 0600) != 0 || ::fstat(m_descriptor, &m_info) != 0)
        return false;
    m_why.clear();
    return true;
}

int OwnFile::release()
{
    const int handed = descriptor();
    // An unusable file gives -1 and keeps its descriptor, which the destructor still closes.
    if (handed >= 0)
        m_descriptor = -1;
    return handed;
}

namespace {

// The part of privateFolder's rule that looks at what stands at `clean` (an absolute path), opened
// without following a link and looked at through what was opened.
QString checkOpened(const QString& clean, OwnFile::Folder use)
{
    const QByteArray encoded = QFile::encodeName(clean);
    const int folder = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        const int error = errno;
        struct stat info { };
        // lstat tells a link at the place apart, whatever errno the open gave.
        if (::lstat(encoded.constData(), &info) == 0 && S_ISLNK(info.st_mode))
            return QStringLiteral("a symbolic link");
        return error == ENOTDIR ? QStringLiteral("not a folder") : OwnFile::systemWords(error);
    }
    QString why;
    struct stat info { };
    // Example: 0750 passes the write check but has group bits within 077, so look refuses it and
    // the other uses change it to 0700 (make acts as tighten here); 0770 is refused as writable by
    // others.
    if (::fstat(folder, &info) != 0)
        why = OwnFile::systemWords(errno);
    else if (info.st_uid != ::geteuid())
        why = QStringLiteral("owned by another user");
    else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        why = QStringLiteral("writable by others");
    else if ((info.st_mode & 077) != 0 && use == OwnFile::Folder::look)
        why = QStringLiteral("open to others");
    else if ((info.st_mode & 077) != 0 && ::fchmod(folder, 0700) != 0)
        why = QStringLiteral("open to others, and it cannot be tightened: ") + OwnFile::systemWords(errno);
    ::close(folder);
    return why;
}

// A chain of links longer than the system itself follows is not followed either.
constexpr int kMostLinks = 40;

} // namespace

QString OwnFile::privateFolder(const QString& path, Folder use)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (use == Folder::make) {
        QStringList missing;
        // Walks up until something stands at the place (lstat also succeeds on a file or link,
        // which checkOpened then refuses) or reaches the root, whose parent is itself. Example:
        // with only /home/u present, /home/u/a/b gives missing [/home/u/a, /home/u/a/b], made in
        // that order.
        for (QString at = clean;; at = QFileInfo(at).path()) {
            struct stat info { };
            if (::lstat(QFile::encodeName(at).constData(), &info) == 0 || at == QFileInfo(at).path())
                break;
            missing.prepend(at);
        }
        for (const QString& at : std::as_const(missing))
            if (::mkdir(QFile::encodeName(at).constData(), 0700) != 0 && errno != EEXIST)
                return systemWords(errno);
    }
    return checkOpened(clean, use);
}

QString OwnFile::privateFolderBehindLinks(const QString& path, Folder use, QString& leadsTo)
{
    leadsTo.clear();
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QString at = clean;
    for (int links = 0;; ++links) {
        struct stat info { };
        // Stops at the first place that is not a link or cannot be looked at; a missing path
        // leaves leadsTo empty and so goes to privateFolder, which may make it.
        if (::lstat(QFile::encodeName(at).constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        // Named as soon as it is known, so that a refusal further on can say where the chain leads.
        leadsTo = QFileInfo(at).symLinkTarget();
        if (info.st_uid != ::geteuid())
            return QStringLiteral("a link owned by another user");
        // A chain of 40 links is followed; the 41st gives ELOOP's words.
        if (links == kMostLinks)
            return systemWords(ELOOP);
        at = leadsTo;
    }
    if (leadsTo.isEmpty())
        return privateFolder(clean, use);
    struct stat info { };
    if (::lstat(QFile::encodeName(at).constData(), &info) != 0)
        return errno == ENOENT ? QStringLiteral("a link to nothing") : systemWords(errno);
    // The folder itself, as the system reaches it through the chain (links above it resolved too),
    // is what is checked and what is used: a missing one is never made behind a link.
    char* real = ::realpath(QFile::encodeName(clean).constData(), nullptr);
    if (real == nullptr)
        return systemWords(errno);
    leadsTo = QFile::decodeName(real);
    std::free(real);
    return checkOpened(leadsTo, use == Folder::make ? Folder::tighten : use);
}

QString OwnFile::systemWords(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString OwnFile::shownWhy(const QString& why)
{
    // Only the reasons matched here are translated; "open to others", its tightening failure and
    // the system's words come back as they are.
    if (why == QLatin1String("a symbolic link"))
        return QStringLiteral("그 자리에 폴더 대신 링크가 있습니다");
    if (why == QLatin1String("not a folder"))
        return QStringLiteral("그 자리에 폴더가 아닌 파일이 있습니다");
    if (why == QLatin1String("owned by another user"))
        return QStringLiteral("다른 사용자의 폴더입니다");
    if (why == QLatin1String("writable by others"))
        return QStringLiteral("다른 사용자도 쓸 수 있는 폴더입니다 (안을 확인한 뒤 chmod 700으로 막을 수 있습니다)");
    if (why == QLatin1String("a link owned by another user"))
        return QStringLiteral("그 자리의 링크가 다른 사용자의 것입니다");
    if (why == QLatin1String("a link to nothing"))
        return QStringLiteral("링크가 가리키는 곳에 아무것도 없습니다");
    return why;
}

#include "platform/OwnFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

OwnFile::OwnFile(const QString& path, int flags, mode_t mode)
{
    m_descriptor = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (m_descriptor < 0) {
        m_error = errno;
        return;
    }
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

int OwnFile::release()
{
    const int handed = descriptor();
    if (handed >= 0)
        m_descriptor = -1;
    return handed;
}

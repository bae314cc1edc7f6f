#include "JournalFile.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

void JournalFile::opened(const QString& path)
{
    m_path = path;
    m_identity.reset();
    if (path == QStringLiteral(":memory:"))
        return;
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0)
        m_identity = Identity { quint64(info.st_dev), quint64(info.st_ino) };
}

bool JournalFile::gone() const
{
    if (!m_identity)
        return false;
    struct stat info { };
    // A folder that cannot be looked into now says nothing about the file. A link put in its place
    // is another file, whatever it points to.
    if (::lstat(QFile::encodeName(m_path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    return Identity { quint64(info.st_dev), quint64(info.st_ino) } != *m_identity;
}

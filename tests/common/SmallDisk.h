#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>

// A small file system mounted at `folder`, unmounted when the object goes; made() is false where
// the process may not mount.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder)
        : m_at(QFile::encodeName(folder))
    {
        m_mounted = ::mount("tmpfs", m_at.constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount(m_at.constData());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool made() const { return m_mounted; }
    // Writes a file beside the others until the disk takes no more.
    void fill() const
    {
        QFile filler(QDir(QFile::decodeName(m_at)).filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) { }
    }

private:
    QByteArray m_at;
    bool m_mounted = false;
};

#include "platform/SaveFile.h"

#include "platform/OwnFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why the `bytes` written to the open descriptor `fd` do not read back as written; empty when
// they do. Compared a piece at a time, so a large file needs no second copy in memory.
QString readBackMismatch(int fd, const QByteArray& bytes)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return QStringLiteral("it cannot be read back: ") + OwnFile::systemWords(errno);
    if (info.st_size != bytes.size())
        return QStringLiteral("it read back as %1 of the %2 bytes written, not as written")
            .arg(qint64(info.st_size))
            .arg(bytes.size());
    QByteArray piece(qsizetype(std::min<qint64>(bytes.size(), 64 * 1024)), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, piece.data(), size_t(std::min(piece.size(), bytes.size() - done)), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return QStringLiteral("it cannot be read back: ") + OwnFile::systemWords(errno);
        if (n == 0 || std::memcmp(piece.constData(), bytes.constData() + done, size_t(n)) != 0)
            return QStringLiteral("it does not read back as written from byte %1 on").arg(done);
        done += n;
    }
    return {};
}

} // namespace

SaveResult saveToFile(const QString& path, const QByteArray& bytes, std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    // Unbuffered, so that a write the disk refuses fails here with the system's words, not later
    // in a flush whose failure a commit may not report.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return SaveResult::failed(file.errorString());
    const auto fail = [&file](const QString& why) {
        file.cancelWriting();
        return SaveResult::failed(why);
    };
    if (permissions && !file.setPermissions(*permissions))
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size())
        return fail(file.errorString());
    // QSaveFile::commit() syncs the new file but goes on when that fails, and a full disk or a
    // full quota may only show there: the sync is made and checked first. Then only a file that
    // reads back as written takes the previous one's place.
    if (::fdatasync(file.handle()) != 0)
        return fail(OwnFile::systemWords(errno));
    if (const QString mismatch = readBackMismatch(file.handle(), bytes); !mismatch.isEmpty())
        return fail(mismatch);
    if (!file.commit())
        return SaveResult::failed(file.errorString());
    // The new name reaches the disk with its folder.
    const int folder
        = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return SaveResult::saved();
}

QStringList saveLeftovers(const QString& path)
{
    const QFileInfo info(path);
    const QRegularExpression named(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(info.fileName()) + QStringLiteral("\\.[A-Za-z0-9]{6}")));
    QStringList found;
    const QStringList names
        = QDir(info.path())
              .entryList({ info.fileName() + QStringLiteral(".??????") }, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names)
        if (named.match(name).hasMatch())
            found.append(info.path() + QLatin1Char('/') + name);
    return found;
}

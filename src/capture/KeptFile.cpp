/*
 * Looks after the small files kept for the journal: it reads them only from private folders and
 * regular files, moves any refused one aside under a timestamped name, and saves to the first of
 * several places that accepts the write. take checks the folder, then read opens and size-checks
 * the file and fills a refusal that take turns into setAside. objectFor then parses the bytes and
 * sets the file aside itself when they do not fit. moveAside is shared by setAside and writeFirst,
 * and the stamp it writes is what dropOldSetAsideLinks later compares with the start of the run.
 */
#include "KeptFile.h"

#include "capture/CaptureLog.h"
#include "core/Json.h"
#include "platform/OwnFile.h"
#include "platform/SaveFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KeptFile {

namespace {

// Moves `file` to a name of its own beside it and returns that name; empty, with the system's
// error in `error`, when it cannot be moved.
QString moveAside(const QString& file, int& error)
{
    // The stamp's format must stay the same as the one dropOldSetAsideLinks parses back, and it is
    // taken in UTC because that is how it is read there.
    const QString aside = file + QLatin1String(setAsideMark)
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) != 0) {
        // errno is saved at once, before any later call can overwrite it.
        error = errno;
        return {};
    }
    return aside;
}

} // namespace

namespace {

// When this run began: what was set aside before it was set aside by an earlier run.
const std::chrono::system_clock::time_point runBegan = std::chrono::system_clock::now();

} // namespace

int dropOldSetAsideLinks(const QString& folder)
{
    // runBegan as a UTC QDateTime, so it compares with stamps that are read as UTC below.
    const QDateTime began = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(runBegan.time_since_epoch()).count(), QTimeZone::utc());
    const QString mark = QLatin1String(setAsideMark);
    int dropped = 0;
    // Only in a folder of the user's alone, where no one else put these links.
    struct stat there { };
    // The folder must exist and privateFolder in look mode must have nothing to object to;
    // otherwise nothing is removed and 0 is returned.
    if (::lstat(QFile::encodeName(folder).constData(), &there) != 0
        || !OwnFile::privateFolder(folder, OwnFile::Folder::look).isEmpty())
        return dropped;
    const QStringList names = QDir(folder).entryList(
        { QLatin1Char('*') + mark + QLatin1Char('*') }, QDir::AllEntries | QDir::System | QDir::Hidden);
    for (const QString& name : names) {
        // The stamp is read after the last mark, so a file whose own name contains the mark still
        // parses; a remainder that is no stamp gives an invalid date and is skipped.
        QDateTime stamp = QDateTime::fromString(
            name.mid(name.lastIndexOf(mark) + mark.size()), QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        // The stamp's fields were written as UTC, so they are marked as UTC before the comparison
        // with `began`.
        stamp.setTimeZone(QTimeZone::utc());
        const QString path = folder + QLatin1Char('/') + name;
        struct stat info { };
        // A stamp at or after `began` belongs to this run and stays; lstat looks at the entry
        // itself, so only symbolic links qualify.
        if (!stamp.isValid() || stamp >= began || ::lstat(QFile::encodeName(path).constData(), &info) != 0
            || !S_ISLNK(info.st_mode))
            continue;
        // unlink removes the link, never what it leads to; a failed unlink is neither counted nor
        // reported.
        if (::unlink(QFile::encodeName(path).constData()) == 0)
            ++dropped;
    }
    if (dropped > 0)
        qCInfo(captureLog, "%d links set aside in %s at an earlier start are removed; where they led is left as it is",
            dropped, qUtf8Printable(folder));
    return dropped;
}

void setAside(const QString& file, const QString& why)
{
    int error = 0;
    if (const QString aside = moveAside(file, error); !aside.isEmpty())
        qCWarning(captureLog, "what was kept in %s is not all taken in (%s); the file is set aside as %s",
            qUtf8Printable(file), qUtf8Printable(why), qUtf8Printable(aside));
    else
        qCWarning(captureLog, "what was kept in %s is not all taken in (%s), and it cannot be set aside: %s",
            qUtf8Printable(file), qUtf8Printable(why), std::strerror(error));
}

std::optional<QJsonObject> objectFor(
    const QString& file, const QByteArray& bytes, const QString& journal, const QStringList& arrays)
{
    // Any std::exception thrown by the parsing or by the checks is caught below and sets the file
    // aside with its message.
    try {
        const QJsonObject object = Json::parseObject(bytes);
        if (Json::requireString(object, journalKey) != journal) {
            setAside(file, QStringLiteral("it names another journal"));
            return std::nullopt;
        }
        for (const QString& key : arrays)
            Json::requireArray(object, key);
        return object;
    } catch (const std::exception& error) {
        setAside(file, QStringLiteral("unreadable: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

std::optional<QByteArray> read(const QString& file, qint64 limit, QString& refusal)
{
    OwnFile kept(file, O_RDONLY);
    // ENOENT leaves `refusal` empty, which take reads as nothing there rather than something
    // refused; ELOOP is reported as a symbolic link.
    if (kept.error() != 0)
        refusal = kept.error() == ENOENT ? QString()
            : kept.error() == ELOOP      ? QStringLiteral("a symbolic link")
                                         : OwnFile::systemWords(kept.error());
    else if (!kept.usable())
        refusal = kept.why();
    else if (kept.info().st_size > limit)
        refusal = QStringLiteral("%1 bytes, more than such a file can have").arg(qint64(kept.info().st_size));
    // A missing file and a refused one both return nothing; only `refusal` tells them apart.
    if (!refusal.isEmpty() || kept.error() != 0)
        return std::nullopt;
    const int fd = kept.descriptor();
    const struct stat& info = kept.info();
    // One byte past the limit tells a file that grew since it was looked at.
    QByteArray bytes(qsizetype(std::min<qint64>(info.st_size, limit)) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    // The loop stops when the buffer is full, at end of file (0), or on a failed read other than
    // EINTR, keeping the bytes got so far.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    // Example: a limit of 100 and an st_size of 100 give a 101-byte buffer, and if all 101 bytes
    // arrive, the file has grown past the limit and is refused.
    if (got > limit) {
        refusal = QStringLiteral("more than %1 bytes").arg(limit);
        return std::nullopt;
    }
    // A file that is shorter than its size said leaves the rest of the buffer unfilled, and
    // truncate drops it.
    bytes.truncate(got);
    return bytes;
}

QStringList leftovers(const QString& file)
{
    const QFileInfo info(file);
    // Files named with formerFreshMark join what saveLeftovers reports, except those that already
    // hold setAsideMark, as they were set aside.
    QStringList found = saveLeftovers(file);
    const QStringList names = QDir(info.path())
                                  .entryList({ info.fileName() + QLatin1String(formerFreshMark) + QLatin1Char('*') },
                                      QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names)
        if (!name.contains(QLatin1String(setAsideMark)))
            found.append(info.path() + QLatin1Char('/') + name);
    return found;
}

QStringList withLeftovers(const QStringList& files)
{
    QStringList all;
    for (const QString& file : files) {
        QStringList group = leftovers(file);
        if (group.isEmpty()) {
            all.append(file);
            continue;
        }
        group.append(file);
        // Sorted by modification time, oldest first; the sort is stable and the file is appended
        // last, so on a tie it stays after its leftovers, while a leftover modified later than the
        // file ends up last and wins for a later-wins reader.
        std::stable_sort(group.begin(), group.end(), [](const QString& a, const QString& b) {
            return QFileInfo(a).lastModified() < QFileInfo(b).lastModified();
        });
        all += group;
    }
    return all;
}

std::optional<QByteArray> take(const QString& file, qint64 limit)
{
    const QString folder = QFileInfo(file).path();
    struct stat info { };
    // A missing folder means nothing was kept, and it goes unreported; any other lstat failure
    // still goes on to the privateFolder check.
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 && errno == ENOENT)
        return std::nullopt;
    // privateFolder in tighten mode must report nothing, or nothing is read.
    if (const QString why = OwnFile::privateFolder(folder, OwnFile::Folder::tighten); !why.isEmpty()) {
        qCWarning(captureLog, "what is kept for the journal is not looked for in %s: %s", qUtf8Printable(folder),
            qUtf8Printable(why));
        return std::nullopt;
    }
    QString refusal;
    std::optional<QByteArray> bytes = read(file, limit, refusal);
    // No bytes with an empty refusal means no file, so nothing is set aside.
    if (!bytes && !refusal.isEmpty())
        setAside(file, refusal);
    return bytes;
}

QString writeFirst(const QStringList& files, const QByteArray& bytes, QStringList& failures)
{
    // `failures` holds only this call's reasons, and files after the one that took the bytes are
    // not tried.
    failures.clear();
    for (const QString& file : files) {
        // Every place a kept file goes is the user's alone, as the data folder is: a link there is
        // not followed.
        QString why = OwnFile::privateFolder(QFileInfo(file).path());
        // A save writes through a link at its name, wherever it leads: anything but a regular
        // file there is set aside first, as a start sets it aside rather than read it. The folder
        // is the user's alone, so nothing else can be put there in between.
        struct stat there { };
        // A failed lstat, as for a file not yet there, lets the save go ahead; only an existing
        // entry that is not a regular file is moved first.
        if (why.isEmpty() && ::lstat(QFile::encodeName(file).constData(), &there) == 0 && !S_ISREG(there.st_mode)) {
            const QString what = S_ISLNK(there.st_mode) ? QStringLiteral("a symbolic link") : QStringLiteral("no file");
            int error = 0;
            if (const QString aside = moveAside(file, error); !aside.isEmpty())
                qCWarning(captureLog, "%s is %s, never written through: it is set aside as %s", qUtf8Printable(file),
                    qUtf8Printable(what), qUtf8Printable(aside));
            else
                why = what + QStringLiteral(" that cannot be set aside: ") + OwnFile::systemWords(error);
        }
        if (why.isEmpty()) {
            // The saved file is readable and writable by its owner only.
            const SaveResult saved = saveToFile(file, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            if (saved.ok())
                return file;
            why = saved.error();
        }
        failures.append(file + QStringLiteral(": ") + why);
    }
    return {};
}

} // namespace KeptFile

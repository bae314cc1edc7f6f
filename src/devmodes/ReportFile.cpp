#include "devmodes/ReportFile.h"
#include "platform/OwnFile.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace ReportFile {

bool makeFolder(const QString& folder)
{
    return OwnFile::privateFolder(folder, OwnFile::Folder::make).isEmpty();
}

std::optional<QString> write(const QString& folder, const QString& name, const QByteArray& bytes)
{
    // Reports hold window titles and the journal's words: the user's alone, as every folder the
    // program keeps. A link or a folder others may write is refused, not written through.
    if (const QString why = OwnFile::privateFolder(folder, OwnFile::Folder::make); !why.isEmpty())
        return QStringLiteral("폴더를 만들지 못했습니다: ") + folder + QStringLiteral(" (") + OwnFile::shownWhy(why)
            + QLatin1Char(')');
    return writeInto(folder, name, bytes);
}

std::optional<QString> writeInto(const QString& folder, const QString& name, const QByteArray& bytes)
{
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("폴더가 없습니다: ") + folder;
    const SaveResult saved
        = saveToFile(QDir(folder).filePath(name), bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return saved.ok() ? std::nullopt : std::optional(saved.error());
}

namespace {
int failedWrites = 0;
} // namespace

void sayFailed(const char* word, const QString& error)
{
    ++failedWrites;
    std::printf("%s write failed: %s\n", word, qPrintable(error));
    std::fflush(stdout);
}

int failures()
{
    return failedWrites;
}

bool writeOrSay(const QString& folder, const QString& name, const QByteArray& bytes, const char* word)
{
    const std::optional<QString> error = write(folder, name, bytes);
    if (!error)
        return true;
    sayFailed(word, *error);
    return false;
}

} // namespace ReportFile

#include "devmodes/ReportFile.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace ReportFile {

bool makeFolder(const QString& folder)
{
    const QString path = QFileInfo(folder).absoluteFilePath();
    if (QFileInfo(path).isDir())
        return true;
    // Each missing folder on the way is made by itself so that none is left readable by others.
    QStringList missing;
    QString at = path;
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& folderPath : missing) {
        if (!QDir().mkdir(folderPath))
            return false;
        QFile::setPermissions(folderPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return QFileInfo(path).isDir();
}

std::optional<QString> write(const QString& folder, const QString& name, const QByteArray& bytes)
{
    if (!makeFolder(folder))
        return QStringLiteral("폴더를 만들지 못했습니다: ") + folder;
    return writeInto(folder, name, bytes);
}

std::optional<QString> writeInto(const QString& folder, const QString& name, const QByteArray& bytes)
{
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("폴더가 없습니다: ") + folder;
    const QString path = QDir(folder).filePath(name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (const auto error = writeAndCommit(file, bytes))
        return error;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return std::nullopt;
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

#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <optional>

// Writes all of `bytes` into `file` (open for writing) and commits it; returns why it failed, none
// when the file is in place. QSaveFile::commit() alone can report success after a buffered write
// failed, leaving an empty file in place on a full disk, so the bytes are flushed and checked
// first; on any failure the new file is dropped and the old one stays as it was.
inline std::optional<QString> writeAndCommit(QSaveFile& file, const QByteArray& bytes)
{
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

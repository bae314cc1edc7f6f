#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <optional>

// Writes `path` whole to hold exactly `bytes`: into a new file beside it, which takes its place
// only once every byte is on the disk and reads back as written. Returns why it failed, none when
// the file is in place; a failure leaves nothing of this write behind and the previous file as it
// was. The new file gets `permissions` when given, else those of the file it replaces (a new one
// those the umask leaves). A link at `path` is written through, as an editor saves a linked file.
std::optional<QString> saveToFile(
    const QString& path, const QByteArray& bytes, std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// The files a save of `path` killed midway may have left beside it, whole or in part: the new
// file is unnamed while it is written where the file system allows it, and under the file's name,
// a dot and six letters or digits otherwise, or for the moment before it replaces an older file.
QStringList saveLeftovers(const QString& path);

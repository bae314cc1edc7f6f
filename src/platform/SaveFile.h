#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// What a save came to: the file in place, or why not. It has no truth value of its own, so that
// no test of it can be read the wrong way round: ask ok(), and error() for the reason.
class [[nodiscard]] SaveResult {
public:
    static SaveResult saved() { return SaveResult(std::nullopt); }
    // `why` names what failed; a failure always has a reason, if only that none was given.
    static SaveResult failed(QString why)
    {
        return SaveResult(why.isEmpty() ? QStringLiteral("the file could not be written") : std::move(why));
    }

    bool ok() const { return !m_error.has_value(); }
    // Why the save failed; empty when the file is in place.
    QString error() const { return m_error.value_or(QString()); }

private:
    explicit SaveResult(std::optional<QString> error)
        : m_error(std::move(error))
    { }
    std::optional<QString> m_error;
};

// Writes `path` whole to hold exactly `bytes`: into a new file beside it, which takes its place
// only once every byte is on the disk and reads back as written. A failure leaves nothing of this
// write behind and the previous file as it was. The new file gets `permissions` when given, else
// those of the file it replaces (a new one those the umask leaves). A link at `path` is written
// through, as an editor saves a linked file.
[[nodiscard]] SaveResult saveToFile(
    const QString& path, const QByteArray& bytes, std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// The files a save of `path` killed midway may have left beside it, whole or in part: the new
// file is unnamed while it is written where the file system allows it, and under the file's name,
// a dot and six letters or digits otherwise, or for the moment before it replaces an older file.
QStringList saveLeftovers(const QString& path);

#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QUrl>

#include <optional>

// The update service's log: the feed, its signature and what is installed.
Q_DECLARE_LOGGING_CATEGORY(updateLog)

// One release offered by the update feed.
struct UpdateItem {
    QString version; // compared with the running version
    QString displayVersion; // shown to the user
    QUrl archiveUrl; // the new program file
    QByteArray signature; // Ed25519 signature of the archive's bytes
    qint64 length = 0;

    bool operator==(const UpdateItem&) const = default;
};

// The appcast feed (RSS items with an enclosure carrying the version and the archive's signature),
// version order and the signature check of a downloaded archive.
namespace UpdateFeed {

// The items of a feed; nothing when the text is not a feed. Items without an HTTPS archive address,
// a version or a signature are left out: they could never be installed safely.
std::optional<QList<UpdateItem>> parse(const QByteArray& xml);

// Negative, zero or positive as `a` is older than, the same as or newer than `b`. Numbers compare
// numerically ("1.10" > "1.9"), missing parts count as zero ("1.0" == "1.0.0"), and a suffix after
// the same numbers marks a pre-release ("1.0b1" < "1.0").
int compareVersions(const QString& a, const QString& b);

// The newest item newer than `currentVersion`; the first one in the feed wins a tie.
std::optional<UpdateItem> newest(const QList<UpdateItem>& items, const QString& currentVersion);

// Whether `signature` is a valid Ed25519 signature of `data` under `publicKeyBase64` (32 raw bytes
// in base64). Any malformed key or signature is a failed check.
bool verify(const QByteArray& data, const QByteArray& signature, const QString& publicKeyBase64);

} // namespace UpdateFeed

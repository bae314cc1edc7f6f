/*
 * Reads the update feed and checks downloads. parse walks an RSS document with a streaming XML
 * reader and keeps each item that ends with a version, a signature and an https archive address.
 * compareVersions orders versions by their dotted numbers and then their suffix, and newest uses
 * it to pick the highest release above the running one. verify checks an Ed25519 signature through
 * libcrypto, which is loaded at the first signature check. The controller keeps or installs a
 * downloaded archive only after verify accepts it.
 */
#include "shell/UpdateFeed.h"

#include "platform/LazyLibrary.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <memory>

Q_LOGGING_CATEGORY(updateLog, TALLYDAY_APP_ID ".update")

namespace {

// The version elements and the enclosure's edSignature, version and shortVersionString attributes
// are taken only in this namespace; url and length are read without one.
const QString sparkleNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

// A version cut into its leading dotted numbers and whatever text follows them.
struct SplitVersion {
    QList<qulonglong> numbers;
    QString suffix;
};

SplitVersion split(const QString& version)
{
    // Example: "1.10.2b1" gives the numbers 1, 10, 2 and the suffix "b1". "beta" has no leading
    // number, so it gets no numbers and all of it becomes the suffix.
    static const QRegularExpression leading(QStringLiteral("^(\\d+(?:\\.\\d+)*)(.*)$"));
    SplitVersion split;
    const auto match = leading.match(version.trimmed());
    if (!match.hasMatch()) {
        split.suffix = version.trimmed();
        return split;
    }
    for (const QString& number : match.captured(1).split(QLatin1Char('.')))
        split.numbers.append(number.toULongLong());
    split.suffix = match.captured(2);
    return split;
}

} // namespace

namespace UpdateFeed {

std::optional<QList<UpdateItem>> parse(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    QList<UpdateItem> items;
    // A document with no rss element anywhere is not taken as a feed, even when it parses.
    bool sawRss = false;
    // The item being read; elements outside an item are ignored, and each item start begins a
    // fresh one.
    std::optional<UpdateItem> item;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.name();
            if (name == QLatin1String("rss"))
                sawRss = true;
            else if (name == QLatin1String("item"))
                item = UpdateItem {};
            else if (item && name == QLatin1String("version") && reader.namespaceUri() == sparkleNamespace)
                item->version = reader.readElementText().trimmed();
            else if (item && name == QLatin1String("shortVersionString") && reader.namespaceUri() == sparkleNamespace)
                item->displayVersion = reader.readElementText().trimmed();
            else if (item && name == QLatin1String("enclosure")) {
                // Version texts from the enclosure fill only what the item's own elements left
                // empty. An element read later overwrites them, so the elements win in either
                // order.
                const auto attributes = reader.attributes();
                item->archiveUrl = QUrl(attributes.value(QStringLiteral("url")).toString().trimmed());
                item->signature
                    = attributes.value(sparkleNamespace, QStringLiteral("edSignature")).toLatin1().trimmed();
                // A missing or non-numeric length reads as 0.
                item->length = attributes.value(QStringLiteral("length")).toLongLong();
                const QString version = attributes.value(sparkleNamespace, QStringLiteral("version")).toString();
                if (item->version.isEmpty() && !version.isEmpty())
                    item->version = version.trimmed();
                const QString shown
                    = attributes.value(sparkleNamespace, QStringLiteral("shortVersionString")).toString();
                if (item->displayVersion.isEmpty() && !shown.isEmpty())
                    item->displayVersion = shown.trimmed();
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("item") && item) {
            // A missing shown version falls back to the compared version.
            if (item->displayVersion.isEmpty())
                item->displayVersion = item->version;
            // Items failing these checks are dropped silently, so a feed made only of such items
            // parses as an empty list rather than as a failure.
            if (!item->version.isEmpty() && !item->signature.isEmpty() && item->archiveUrl.isValid()
                && item->archiveUrl.scheme() == QLatin1String("https"))
                items.append(*item);
            item.reset();
        }
    }
    // A malformed document fails as a whole, even after some items were read.
    if (reader.hasError() || !sawRss)
        return std::nullopt;
    return items;
}

int compareVersions(const QString& a, const QString& b)
{
    const SplitVersion left = split(a);
    const SplitVersion right = split(b);
    // Missing numbers count as zero: "1.0" against "1.0.0" compares 1 with 1, 0 with 0 and 0 with
    // 0, then moves on to the suffixes.
    const qsizetype count = std::max(left.numbers.size(), right.numbers.size());
    for (qsizetype i = 0; i < count; ++i) {
        const qulonglong l = i < left.numbers.size() ? left.numbers[i] : 0;
        const qulonglong r = i < right.numbers.size() ? right.numbers[i] : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    if (left.suffix == right.suffix)
        return 0;
    // With the same numbers, no suffix is newer, so "1.0" beats "1.0b1". Two suffixes compare as
    // plain text, so "1.0rc1" beats "1.0b2", but "b10" sorts before "b2".
    if (left.suffix.isEmpty())
        return 1;
    if (right.suffix.isEmpty())
        return -1;
    return QString::compare(left.suffix, right.suffix) < 0 ? -1 : 1;
}

std::optional<UpdateItem> newest(const QList<UpdateItem>& items, const QString& currentVersion)
{
    std::optional<UpdateItem> best;
    for (const UpdateItem& item : items) {
        // Only versions strictly above the current one count.
        if (compareVersions(item.version, currentVersion) <= 0)
            continue;
        // A later item replaces the best only when it is strictly newer, so among equal versions
        // the first in the feed stays.
        if (!best || compareVersions(item.version, best->version) > 0)
            best = item;
    }
    return best;
}

namespace {

// libcrypto is big and only a downloaded update needs it: opened at the first check of a signature.
struct Crypto {
    LazyLibrary library { TALLYDAY_LIBCRYPTO_SONAME };
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey
        = TALLYDAY_LAZY_FUNCTION(library, EVP_PKEY_new_raw_public_key);
    decltype(&EVP_PKEY_free) freeKey = TALLYDAY_LAZY_FUNCTION(library, EVP_PKEY_free);
    decltype(&EVP_MD_CTX_new) newContext = TALLYDAY_LAZY_FUNCTION(library, EVP_MD_CTX_new);
    decltype(&EVP_MD_CTX_free) freeContext = TALLYDAY_LAZY_FUNCTION(library, EVP_MD_CTX_free);
    decltype(&EVP_DigestVerifyInit) verifyInit = TALLYDAY_LAZY_FUNCTION(library, EVP_DigestVerifyInit);
    decltype(&EVP_DigestVerify) verify = TALLYDAY_LAZY_FUNCTION(library, EVP_DigestVerify);
};

} // namespace

bool verify(const QByteArray& data, const QByteArray& signature, const QString& publicKeyBase64)
{
    // AbortOnBase64DecodingErrors turns any bad character into a failed decode instead of a
    // silently shortened result.
    const auto key
        = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto sig = QByteArray::fromBase64Encoding(signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    // Ed25519 keys are 32 bytes and signatures 64; any other size fails before the library is
    // touched.
    if (!key || !sig || key.decoded.size() != 32 || sig.decoded.size() != 64)
        return false;
    // A function-local static, built by the first call that gets this far and kept for the rest of
    // the program.
    static Crypto crypto;
    // Without the library nothing can be verified, and an unverified update is never installed.
    if (!crypto.library.usable()) {
        qCWarning(updateLog, "cannot check the update's signature: %s", qUtf8Printable(crypto.library.error()));
        return false;
    }
    // Copied to locals so that unique_ptr can take their type as its deleter, freeing the key and
    // context on every return.
    const auto freeKey = crypto.freeKey;
    const auto freeContext = crypto.freeContext;
    std::unique_ptr<EVP_PKEY, decltype(freeKey)> pkey(
        crypto.newRawPublicKey(EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char*>(key.decoded.constData()), size_t(key.decoded.size())),
        freeKey);
    if (!pkey)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(freeContext)> context(crypto.newContext(), freeContext);
    // Ed25519 takes no digest, so the digest type is null and the whole message is checked in one
    // EVP_DigestVerify call.
    if (!context || crypto.verifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Only a result of 1 is a match: 0 means a bad signature, and negative values mean errors.
    return crypto.verify(context.get(), reinterpret_cast<const unsigned char*>(sig.decoded.constData()),
               size_t(sig.decoded.size()), reinterpret_cast<const unsigned char*>(data.constData()),
               size_t(data.size()))
        == 1;
}

} // namespace UpdateFeed

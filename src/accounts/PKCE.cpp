/*
 * Makes PKCE code verifiers from the system's secure random source and derives their S256
 * challenges, both as unpadded base64url.
 */
#include "accounts/PKCE.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace {

QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

QString PKCE::makeVerifier()
{
    // Twelve 32-bit words make 48 bytes, a multiple of three, so the base64 needs no padding.
    std::array<quint32, 12> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return base64Url(QByteArray(reinterpret_cast<const char*>(words.data()), int(sizeof words)));
}

QString PKCE::challenge(const QString& verifier)
{
    return base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

#pragma once

#include <QString>

// Proof key for code exchange (method S256): the sign-in sends the challenge of a fresh verifier,
// and only whoever holds the verifier can turn the returned code into tokens.
namespace PKCE {

// A new code verifier: 48 secure random bytes in base64url without padding, 64 characters.
QString makeVerifier();
// The S256 challenge of a verifier: base64url of its SHA-256, 43 characters.
QString challenge(const QString& verifier);
// The method name sent with the challenge.
inline QString method()
{
    return QStringLiteral("S256");
}

} // namespace PKCE

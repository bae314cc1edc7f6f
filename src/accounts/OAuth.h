#pragma once

#include "accounts/AccountServices.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

class NetworkGate;

// The log of the account services; it never carries tokens, codes, secrets or query strings.
Q_DECLARE_LOGGING_CATEGORY(accountsLog)

// The stored connection of a Google or Slack account, kept as JSON in the secret store under
// "google" or "slack". The expiry is written as seconds since 1 January 2001 UTC, the format the
// stored items have always had.
struct OAuthConnection {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QDateTime> expiresAt;
    QString userID; // the service's id of the user (empty for Google)
    QString name; // shown for the connection: "Google 계정", or the Slack workspace's name

    bool operator==(const OAuthConnection&) const = default;

    QByteArray encode() const;
    // Absent when the bytes are not this JSON or lack the access token, the user id or the name.
    static std::optional<OAuthConnection> decode(const QByteArray& json);
};

// A failure of the Google and Slack sign-ins and readers, with its one Korean sentence. Its detail
// comes from the service's own answer or from us; never a token, code, secret or query string.
class OAuthFailure : public AccountError {
public:
    enum class Kind { noCode, token, api, notConfigured, state };

    static OAuthFailure noCode(const QString& detail);
    static OAuthFailure token(const QString& detail);
    static OAuthFailure api(const QString& detail);
    static OAuthFailure notConfigured();
    static OAuthFailure state();

    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }

private:
    OAuthFailure(Kind kind, QString detail, QString description);
    Kind m_kind;
    QString m_detail;
};

// The service's reason in a token or API answer: "error_description", else "error", else "?".
QString oauthErrorDetail(const QJsonObject& answer);

using FormFields = QList<QPair<QString, QString>>;

// Posts the fields as an HTML form to a token endpoint through the gate and returns the answer's
// JSON object (empty when the answer is no JSON object), whatever the HTTP status. The form carries
// codes and tokens, so a redirect may only lead back to the same origin. Throws only the gate's
// errors.
QCoro::Task<QJsonObject> postForm(NetworkGate& gate, QUrl url, FormFields fields);

// The form body: each name and value percent-encoded (everything but letters, digits and "-._~"),
// pairs joined by "&".
QByteArray formBody(const FormFields& fields);

// An ISO-8601 internet date-time (a date, "T", a time with or without fractional seconds, and "Z"
// or an offset of at most ±18:00), rounded down to the whole second; absent for anything else.
std::optional<QDateTime> isoDate(const QString& text);

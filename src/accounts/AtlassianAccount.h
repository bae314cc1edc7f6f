#pragma once

#include "accounts/AccountServices.h"
#include "accounts/MCPClient.h"
#include "accounts/SharedRenewal.h"
#include "core/ActivityEvent.h"
#include "core/Clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class LoopbackRedirect;
class NetworkGate;
class TokenStore;

// The Atlassian account: signs in through the browser (metadata discovery, dynamic client
// registration, PKCE and a loopback redirect), keeps the connection in the secret store under
// "atlassian", and reads the day's Jira issues and Confluence pages through the Atlassian MCP
// server. The connection is read afresh by every call; nothing holds a token beyond one operation.
//
// For the settings page: connect() runs the sign-in and returns the site's name; cancel() ends a
// sign-in that waits for the browser; disconnect() forgets the connection; siteName() and
// isConnected() read the stored connection; connectionChanged() and connectingChanged() follow
// every change.
class AtlassianAccount : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectionChanged)
    Q_PROPERTY(bool connecting READ isConnecting NOTIFY connectingChanged)
    Q_PROPERTY(QString siteName READ siteName NOTIFY connectionChanged)
public:
    // The stored account, as JSON; the expiry is written as seconds since 1 January 2001 UTC.
    struct Connection {
        QString clientID;
        QString tokenEndpoint;
        QString accessToken;
        std::optional<QString> refreshToken;
        QDateTime expiresAt;
        QString cloudID;
        QString accountID;
        QString siteName;

        bool operator==(const Connection&) const = default;
        QByteArray encode() const;
        // Absent unless every member but the refresh token is there with its type.
        static std::optional<Connection> decode(const QByteArray& json);
    };

    class Failure : public AccountError {
    public:
        enum class Kind { noCode, token, metadata, state, noSite, noAccount };
        static Failure noCode(const QString& detail);
        static Failure token(const QString& detail);
        static Failure metadata();
        static Failure state();
        static Failure noSite();
        static Failure noAccount();
        Kind kind() const { return m_kind; }
        const QString& detail() const { return m_detail; }

    private:
        Failure(Kind kind, QString detail, QString description);
        Kind m_kind;
        QString m_detail;
    };

    struct Environment {
        NetworkGate* gate = nullptr; // a gate of the fixed service hosts when null
        TokenStore* tokens = nullptr; // the session's secret store when null
        Clock clock; // the system clock when empty
        // Opens the authorization page in the user's browser; the desktop's default when empty.
        std::function<bool(const QUrl&)> openBrowser;
        // How long the sign-in waits for the browser to come back.
        std::chrono::milliseconds signInTimeLimit = std::chrono::minutes(10);
        QString version; // the client version told to the MCP server; the application's when empty
    };

    static constexpr int renewalMarginSeconds = 60;

    AtlassianAccount();
    explicit AtlassianAccount(Environment environment, QObject* parent = nullptr);
    ~AtlassianAccount() override;

    static QUrl mcpURL();
    static QUrl protectedResourceMetadataURL();
    static const QStringList& scopes();
    // Whether a URL from the service's metadata may be used: HTTPS on one of Atlassian's own hosts.
    static bool isServiceEndpoint(const QUrl& url);
    // The JQL of the issues the account updated on the day, or absent when the account id or the
    // day key is not of the shape such values have (they are never spliced in unchecked).
    static std::optional<QString> updatedIssuesJql(const QString& accountID, const QString& dayKey);

    // The address of the authorization server's metadata for the issuer the MCP server names:
    // always HTTPS on the issuer's host, without its port. Empty when the metadata names none.
    static QUrl authorizationServerMetadataURL(const QJsonObject& resourceMetadata);
    // The authorization endpoint with its query replaced by the sign-in's nine items.
    static QUrl authorizationURL(const QUrl& endpoint, const QString& clientID, const QString& redirectURI,
        const QString& state, const QString& challenge);

    // The stored connection. Waits for the secret store: the program's own paths use readConnection.
    std::optional<Connection> connection() const;
    bool isConnected() const { return connection().has_value(); }
    QString siteName() const;
    // The stored connection, read on the secret store's worker.
    QCoro::Task<std::optional<Connection>> readConnection() const;
    bool isConnecting() const { return m_connecting; }

    // Signs in and stores the connection; returns the site's name. Throws Failure,
    // AccountCancelled, the listener's, gate's and MCP client's errors, JsonReadError, and
    // TokenStore::Failure when the secret store refuses the connection (then nothing is connected).
    QCoro::Task<QString> connect();
    // Ends a sign-in in progress as cancelled.
    void cancel();
    // Forgets the stored connection, on the secret store's worker; false when the store refused.
    QCoro::Task<bool> disconnect();

    // The day's task events: the Jira issues the account updated and the Confluence pages it
    // created. None when not connected. Renews the token first when it expires within a minute;
    // overlapping calls share one renewal.
    QCoro::Task<QList<ActivityEvent>> todayTasks(QDateTime now);

    // The MCP server's tools with their argument names, for the developers' account probe; none
    // when not connected. Renews the token first like todayTasks().
    QCoro::Task<QList<MCPClient::Tool>> tools(QDateTime now);

    // The token request, for the sign-in and the renewal. The form is sent as given.
    QCoro::Task<Connection> exchange(QString tokenEndpoint, QString clientID, QList<QPair<QString, QString>> form,
        std::optional<QString> refreshToken);

Q_SIGNALS:
    void connectionChanged();
    void connectingChanged(bool connecting);
    // The browser came back with a code: the program may bring its window to the front.
    void activateRequested();

private:
    QCoro::Task<QString> signIn();
    QCoro::Task<Connection> renewed(Connection stored);
    // The stored connection, renewed when its token expires within the margin.
    QCoro::Task<std::optional<Connection>> current(QDateTime now);
    QCoro::Task<QJsonObject> getJSON(QUrl url);
    QCoro::Task<QJsonObject> postJSON(QUrl url, QJsonObject object);
    NetworkGate& gate();
    TokenStore& tokens() const;
    QDateTime now() const { return m_env.clock ? m_env.clock() : QDateTime::currentDateTimeUtc(); }
    QString version() const;
    void setConnecting(bool connecting);

    Environment m_env;
    std::unique_ptr<NetworkGate> m_ownGate;
    bool m_connecting = false;
    QPointer<LoopbackRedirect> m_pending;
    SharedRenewal m_renewal;
};

#pragma once

#include "accounts/OAuth.h"
#include "accounts/SharedRenewal.h"
#include "core/ActivityEvent.h"
#include "core/Clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <optional>

class NetworkGate;
class TokenStore;
class WebSignIn;

// An online account that the user connects by signing in in the browser (Google, Slack). Its
// connection lives in the secret store only and is read afresh by every call, so nothing holds a
// token in memory beyond one operation.
//
// For the settings page: isAvailable() says whether the build can connect the account at all;
// connect() runs the sign-in and returns the name to show; cancel() ends a sign-in that waits for
// the browser; disconnect() forgets the connection; connectionChanged() and connectingChanged()
// follow every change.
class WebAccount : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectionChanged)
    Q_PROPERTY(bool connecting READ isConnecting NOTIFY connectingChanged)
    Q_PROPERTY(QString accountName READ accountName NOTIFY connectionChanged)
public:
    struct Environment {
        NetworkGate* gate = nullptr;
        TokenStore* tokens = nullptr;
        WebSignIn* web = nullptr;
        Clock clock; // the system clock when empty
        QString clientID;
    };

    // How long before its expiry a token is renewed.
    static constexpr int renewalMarginSeconds = 60;

    // The secret-store key of the connection: "google" or "slack".
    const QString& key() const { return m_key; }
    const QString& clientID() const { return m_env.clientID; }
    // Whether this build carries a client id the service accepts.
    virtual bool isAvailable() const = 0;
    // The callback URL scheme of the browser sign-in.
    virtual QString callbackScheme() const = 0;

    // The stored connection; absent when none is stored or it cannot be read. Waits for the secret
    // store: the program's own paths use readConnection.
    std::optional<OAuthConnection> connection() const;
    bool isConnected() const { return connection().has_value(); }
    // The connection's name, empty when not connected.
    QString accountName() const;
    // The stored connection, read on the secret store's worker.
    QCoro::Task<std::optional<OAuthConnection>> readConnection() const;
    bool isConnecting() const { return m_connects > 0; }

    // Signs in, exchanges the code and stores the connection; returns its name. Throws
    // OAuthFailure, AccountCancelled, the gate's errors, and TokenStore::Failure when the secret
    // store refuses the connection (then the account is not connected).
    QCoro::Task<QString> connect();
    // Ends a sign-in that waits for the browser, as cancelled.
    void cancel();
    // Forgets the stored connection, on the secret store's worker; false when the store refused.
    QCoro::Task<bool> disconnect();

    // The day's task events of the account; none when not connected. Renews the token first when
    // it expires within a minute; overlapping calls share one renewal.
    QCoro::Task<QList<ActivityEvent>> todayTasks(QDateTime now);

Q_SIGNALS:
    void connectionChanged();
    void connectingChanged(bool connecting);

protected:
    WebAccount(QString key, Environment environment, QObject* parent);

    QDateTime now() const { return m_env.clock ? m_env.clock() : QDateTime::currentDateTimeUtc(); }
    NetworkGate& gate() const { return *m_env.gate; }
    WebSignIn& web() const { return *m_env.web; }

    // The service's own steps.
    virtual QCoro::Task<OAuthConnection> signInAndExchange() = 0;
    virtual QCoro::Task<OAuthConnection> renewed(OAuthConnection connection) = 0;
    virtual QCoro::Task<QList<ActivityEvent>> fetch(OAuthConnection connection, QDateTime now) = 0;

    // Writes the connection to the secret store on its worker; throws TokenStore::Failure when it
    // refuses.
    QCoro::Task<> store(OAuthConnection connection);

private:
    QCoro::Task<OAuthConnection> fresh(OAuthConnection connection);
    void changeConnects(int by);

    QString m_key;
    Environment m_env;
    int m_connects = 0; // sign-ins running (a newer one ends an older one as cancelled)
    SharedRenewal m_renewal;
};

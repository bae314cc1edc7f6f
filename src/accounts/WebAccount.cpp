/*
 * Runs a browser-signed account on top of the token store and a subclass's service steps:
 * connect() signs in and stores the connection, disconnect() removes it, and todayTasks() reads
 * it, renews it through fresh() when near expiry and calls fetch(). Every read goes back to the
 * store by m_key, and writes and removals run on the store's worker.
 */
#include "accounts/WebAccount.h"

#include "accounts/NetworkGate.h"
#include "accounts/TokenStore.h"
#include "accounts/WebSignIn.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

WebAccount::WebAccount(QString key, Environment environment, QObject* parent)
    : QObject(parent)
    , m_key(std::move(key))
    , m_env(std::move(environment))
{ }

std::optional<OAuthConnection> WebAccount::connection() const
{
    const std::optional<QByteArray> bytes = m_env.tokens->load(m_key);
    return bytes ? OAuthConnection::decode(*bytes) : std::nullopt;
}

QString WebAccount::accountName() const
{
    const auto stored = connection();
    return stored ? stored->name : QString();
}

QCoro::Task<std::optional<OAuthConnection>> WebAccount::readConnection() const
{
    const std::optional<QByteArray> bytes = co_await m_env.tokens->loadInBackground(m_key);
    co_return bytes ? OAuthConnection::decode(*bytes) : std::nullopt;
}

QCoro::Task<> WebAccount::store(OAuthConnection connection)
{
    co_await m_env.tokens->saveInBackground(connection.encode(), m_key);
}

void WebAccount::changeConnects(int by)
{
    // Signals only when the count crosses zero: 0 to 1 emits true, 1 to 2 and 2 to 1 emit nothing,
    // and 1 to 0 emits false.
    const bool was = isConnecting();
    m_connects += by;
    if (isConnecting() != was)
        Q_EMIT connectingChanged(isConnecting());
}

QCoro::Task<QString> WebAccount::connect()
{
    // Checked before the count rises, so an unconfigured build never shows as connecting.
    if (!isAvailable())
        throw OAuthFailure::notConfigured();
    changeConnects(+1);
    try {
        auto signIn = signInAndExchange();
        const OAuthConnection connection = co_await signIn;
        // A connection the secret store refused is no connection: the failure goes to the caller
        // and nothing of it stays behind.
        co_await store(connection);
        changeConnects(-1);
        Q_EMIT connectionChanged();
        co_return connection.name;
    } catch (...) {
        changeConnects(-1);
        throw;
    }
}

void WebAccount::cancel()
{
    m_env.web->cancel(callbackScheme());
}

QCoro::Task<bool> WebAccount::disconnect()
{
    // The account may be deleted while the worker removes the value; the guard keeps the signal
    // from reaching a deleted object, and the result is still returned.
    QPointer<WebAccount> self(this);
    const bool removed = co_await m_env.tokens->removeInBackground(m_key);
    if (self)
        Q_EMIT self->connectionChanged();
    co_return removed;
}

QCoro::Task<OAuthConnection> WebAccount::fresh(OAuthConnection connection)
{
    // Example: expiry 12:00:30 and now 12:00:00 give 12:01:00, which is later than the expiry, so
    // it renews. With no expiry it never renews, and an expiring connection without a refresh
    // token is handed on unchanged.
    const bool expiring = connection.expiresAt && *connection.expiresAt < now().addSecs(renewalMarginSeconds);
    if (!expiring || !connection.refreshToken)
        co_return connection;

    auto task = m_renewal.run<OAuthConnection>([this, connection]() -> QCoro::Task<OAuthConnection> {
        auto renewal = renewed(connection);
        const OAuthConnection result = co_await renewal;
        // A token the secret store refuses fails the read rather than being used unsaved.
        co_await store(result);
        co_return result;
    });
    co_return co_await task;
}

QCoro::Task<QList<ActivityEvent>> WebAccount::todayTasks(QDateTime at)
{
    // Nothing stored gives an empty list without any renewal or fetch.
    const std::optional<OAuthConnection> stored = co_await readConnection();
    if (!stored)
        co_return QList<ActivityEvent>();
    auto renewal = fresh(*stored);
    const OAuthConnection usable = co_await renewal;
    auto reading = fetch(usable, at);
    co_return co_await reading;
}

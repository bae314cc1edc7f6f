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

void WebAccount::store(const OAuthConnection& connection)
{
    m_env.tokens->save(connection.encode(), m_key);
}

void WebAccount::changeConnects(int by)
{
    const bool was = isConnecting();
    m_connects += by;
    if (isConnecting() != was)
        Q_EMIT connectingChanged(isConnecting());
}

QCoro::Task<QString> WebAccount::connect()
{
    if (!isAvailable())
        throw OAuthFailure::notConfigured();
    changeConnects(+1);
    try {
        auto signIn = signInAndExchange();
        const OAuthConnection connection = co_await signIn;
        // A connection the secret store refused is no connection: the failure goes to the caller
        // and nothing of it stays behind.
        store(connection);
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

bool WebAccount::disconnect()
{
    const bool removed = m_env.tokens->remove(m_key);
    Q_EMIT connectionChanged();
    return removed;
}

QCoro::Task<OAuthConnection> WebAccount::fresh(OAuthConnection connection)
{
    const bool expiring = connection.expiresAt && *connection.expiresAt < now().addSecs(renewalMarginSeconds);
    if (!expiring || !connection.refreshToken)
        co_return connection;

    auto task = m_renewal.run<OAuthConnection>([this, connection]() -> QCoro::Task<OAuthConnection> {
        auto renewal = renewed(connection);
        const OAuthConnection result = co_await renewal;
        store(result); // a token the secret store refuses fails the read rather than being used unsaved
        co_return result;
    });
    co_return co_await task;
}

QCoro::Task<QList<ActivityEvent>> WebAccount::todayTasks(QDateTime at)
{
    const std::optional<OAuthConnection> stored = connection();
    if (!stored)
        co_return QList<ActivityEvent>();
    auto renewal = fresh(*stored);
    const OAuthConnection usable = co_await renewal;
    auto reading = fetch(usable, at);
    co_return co_await reading;
}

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

    if (m_renewing) {
        // Another read is renewing this very token: a second renewal would spend the refresh
        // token twice (and some services hand out a new one each time), so wait for its result.
        QPointer<WebAccount> self(this);
        co_await qCoro(this, &WebAccount::renewalFinished);
        if (!self)
            throw AccountCancelled();
        if (m_renewalError)
            std::rethrow_exception(m_renewalError);
        co_return *m_renewal;
    }

    m_renewing = true;
    std::optional<OAuthConnection> result;
    std::exception_ptr error;
    try {
        auto renewal = renewed(connection);
        result = co_await renewal;
        store(*result);
    } catch (...) {
        result.reset();
        error = std::current_exception();
    }
    m_renewal = result;
    m_renewalError = error;
    m_renewing = false;
    Q_EMIT renewalFinished();
    if (error)
        std::rethrow_exception(error);
    co_return *result;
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

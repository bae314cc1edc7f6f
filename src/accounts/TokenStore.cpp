/*
 * Keeps account secrets in a secret backend under one service name, either directly on the
 * caller's thread or as coroutines queued on a one-thread pool. A failed save is logged and thrown
 * as Failure, a failed remove is only logged and returns false, and a lookup drops its error text
 * and returns its optional result. system() shares one store over the libsecret backend.
 */
#include "accounts/TokenStore.h"

#include "core/AppIdentity.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <QCoroFuture>

Q_LOGGING_CATEGORY(accountsLog, TALLYDAY_APP_ID ".accounts")

TokenStore& TokenStore::system()
{
    // Function statics: the backend is built before the store that refers to it and destroyed
    // after it.
    static LibsecretBackend backend;
    static TokenStore store(backend);
    return store;
}

QString TokenStore::service()
{
    static const QString name = AppIdentity::identifier() + QStringLiteral(".accounts");
    return name;
}

TokenStore::TokenStore(SecretBackend& backend)
    : m_backend(backend)
    , m_worker(std::make_unique<QThreadPool>())
{
    // One thread: the calls reach the store in the order they were made, a save before the read
    // that follows it.
    m_worker->setMaxThreadCount(1);
}

// The worker finishes the calls already asked for before the store goes.
TokenStore::~TokenStore() = default;

TokenStore::Outcome TokenStore::saved(
    SecretBackend& backend, const QString& service, const QByteArray& value, const QString& key)
{
    Outcome outcome;
    // Outcome carries the result and the backend's error text back from whichever thread ran the
    // call.
    outcome.ok = backend.store(service, key, value, &outcome.error);
    return outcome;
}

TokenStore::Outcome TokenStore::removed(SecretBackend& backend, const QString& service, const QString& key)
{
    Outcome outcome;
    outcome.ok = backend.clear(service, key, &outcome.error);
    return outcome;
}

void TokenStore::reportSave(const Outcome& outcome, const QString& key)
{
    if (outcome.ok)
        return;
    // The key names the account only; the value never reaches the log or the message.
    qCCritical(accountsLog, "비밀 저장소 저장 실패 %s: %s", qUtf8Printable(key), qUtf8Printable(outcome.error));
    throw Failure(QStringLiteral("비밀 저장소에 저장하지 못했습니다(%1).").arg(outcome.error));
}

// Removal failures are logged, not thrown; the caller learns of them only from the returned bool.
void TokenStore::reportRemove(const Outcome& outcome, const QString& key)
{
    if (!outcome.ok)
        qCWarning(accountsLog, "비밀 저장소 삭제 실패 %s: %s", qUtf8Printable(key), qUtf8Printable(outcome.error));
}

// The synchronous calls go straight to the backend on the caller's thread, outside the worker's
// queue.
void TokenStore::save(const QByteArray& value, const QString& key)
{
    reportSave(saved(m_backend, service(), value, key), key);
}

std::optional<QByteArray> TokenStore::load(const QString& key) const
{
    QString error;
    return m_backend.lookup(service(), key, &error);
}

bool TokenStore::remove(const QString& key)
{
    const Outcome outcome = removed(m_backend, service(), key);
    reportRemove(outcome, key);
    return outcome.ok;
}

QCoro::Task<std::optional<QByteArray>> TokenStore::loadInBackground(QString key) const
{
    SecretBackend& backend = m_backend;
    // The key and the service name are copied into the job, which runs later on the worker thread;
    // the backend is held by reference, and the store's destructor waits for queued jobs.
    auto future = QtConcurrent::run(m_worker.get(), [&backend, key, service = service()] {
        QString error;
        return backend.lookup(service, key, &error);
    });
    co_return co_await future;
}

QCoro::Task<> TokenStore::saveInBackground(QByteArray value, QString key)
{
    SecretBackend& backend = m_backend;
    auto future = QtConcurrent::run(
        m_worker.get(), [&backend, value, key, service = service()] { return saved(backend, service, value, key); });
    // reportSave runs after the coroutine resumes, so a failed save throws to the awaiting caller,
    // not on the worker.
    const Outcome outcome = co_await future;
    reportSave(outcome, key);
}

QCoro::Task<bool> TokenStore::removeInBackground(QString key)
{
    SecretBackend& backend = m_backend;
    auto future = QtConcurrent::run(
        m_worker.get(), [&backend, key, service = service()] { return removed(backend, service, key); });
    const Outcome outcome = co_await future;
    reportRemove(outcome, key);
    co_return outcome.ok;
}

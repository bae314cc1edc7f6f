#include "accounts/TokenStore.h"

#include "core/AppIdentity.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(accountsLog, TALLYDAY_APP_ID ".accounts")

TokenStore& TokenStore::system()
{
    static LibsecretBackend backend;
    static TokenStore store(backend);
    return store;
}

QString TokenStore::service()
{
    static const QString name = AppIdentity::identifier() + QStringLiteral(".accounts");
    return name;
}

void TokenStore::save(const QByteArray& value, const QString& key)
{
    QString error;
    if (m_backend.store(service(), key, value, &error))
        return;
    // The key names the account only; the value never reaches the log or the message.
    qCCritical(accountsLog, "비밀 저장소 저장 실패 %s: %s", qUtf8Printable(key), qUtf8Printable(error));
    throw Failure(QStringLiteral("비밀 저장소에 저장하지 못했습니다(%1).").arg(error));
}

std::optional<QByteArray> TokenStore::load(const QString& key) const
{
    QString error;
    return m_backend.lookup(service(), key, &error);
}

bool TokenStore::remove(const QString& key)
{
    QString error;
    if (m_backend.clear(service(), key, &error))
        return true;
    qCWarning(accountsLog, "비밀 저장소 삭제 실패 %s: %s", qUtf8Printable(key), qUtf8Printable(error));
    return false;
}

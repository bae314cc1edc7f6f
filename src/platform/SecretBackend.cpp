#include "platform/SecretBackend.h"

#include <libsecret/secret.h>

namespace {

const SecretSchema* schema()
{
    // Items carry the service and account as attributes, like a keychain's generic passwords.
    static const SecretSchema value = [] {
        SecretSchema s {};
        s.name = TALLYDAY_APP_ID ".Secret";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[2] = { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();
    return &value;
}

bool takeError(GError* gerror, QString* error)
{
    if (!gerror)
        return false;
    if (error)
        *error = QString::fromUtf8(gerror->message);
    g_error_free(gerror);
    return true;
}

} // namespace

bool LibsecretBackend::store(const QString& service, const QString& account, const QByteArray& secret, QString* error)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    const QByteArray label = QStringLiteral("Tallyday: %1").arg(account).toUtf8();
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "application/octet-stream");
    GError* gerror = nullptr;
    // The Secret Service replaces an item with the same attributes as part of this one call.
    const gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value,
        nullptr, &gerror, "service", s.constData(), "account", a.constData(), nullptr);
    secret_value_unref(value);
    if (takeError(gerror, error))
        return false;
    if (!ok && error)
        *error = QStringLiteral("비밀 저장소가 저장을 거부했습니다");
    return ok;
}

std::optional<QByteArray> LibsecretBackend::lookup(const QString& service, const QString& account, QString* error)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GError* gerror = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(
        schema(), nullptr, &gerror, "service", s.constData(), "account", a.constData(), nullptr);
    if (takeError(gerror, error))
        return std::nullopt;
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray result(bytes, qsizetype(length));
    secret_value_unref(value);
    return result;
}

bool LibsecretBackend::clear(const QString& service, const QString& account, QString* error)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GError* gerror = nullptr;
    secret_password_clear_sync(schema(), nullptr, &gerror, "service", s.constData(), "account", a.constData(), nullptr);
    return !takeError(gerror, error);
}

bool MemorySecretBackend::store(
    const QString& service, const QString& account, const QByteArray& secret, QString* error)
{
    if (failWrites) {
        if (error)
            *error = QStringLiteral("저장소가 잠겨 있습니다");
        return false;
    }
    items.insert({ service, account }, secret);
    return true;
}

std::optional<QByteArray> MemorySecretBackend::lookup(const QString& service, const QString& account, QString* error)
{
    if (failReads) {
        if (error)
            *error = QStringLiteral("저장소가 잠겨 있습니다");
        return std::nullopt;
    }
    const auto it = items.constFind({ service, account });
    if (it == items.constEnd())
        return std::nullopt;
    return *it;
}

bool MemorySecretBackend::clear(const QString& service, const QString& account, QString* error)
{
    if (failWrites) {
        if (error)
            *error = QStringLiteral("저장소가 잠겨 있습니다");
        return false;
    }
    items.remove({ service, account });
    return true;
}

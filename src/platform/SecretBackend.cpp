/*
 * Stores, reads and clears one secret per service and account, either through libsecret, which is
 * opened on first use, or in a hash kept for tests. Each libsecret method gets the function table
 * from libsecret() and turns the service and account into UTF-8 attribute values for the shared
 * schema. It then makes one synchronous call and hands any GError to takeError, which copies its
 * message into `error` and frees it. The memory backend keys its hash by the same pair and fails
 * with a fixed message while its flags are set.
 */
#include "platform/SecretBackend.h"

#include "platform/LazyLibrary.h"

#include <libsecret/secret.h>

namespace {

// libsecret brings gio and its own dependencies (eight libraries): opened when a secret is first
// stored or read, not at the program's start.
struct Libsecret {
    LazyLibrary library { TALLYDAY_LIBSECRET_SONAME };
    decltype(&secret_value_new) valueNew = TALLYDAY_LAZY_FUNCTION(library, secret_value_new);
    decltype(&secret_value_get) valueGet = TALLYDAY_LAZY_FUNCTION(library, secret_value_get);
    decltype(&secret_value_unref) valueUnref = TALLYDAY_LAZY_FUNCTION(library, secret_value_unref);
    decltype(&secret_password_store_binary_sync) storeBinary
        = TALLYDAY_LAZY_FUNCTION(library, secret_password_store_binary_sync);
    decltype(&secret_password_lookup_binary_sync) lookupBinary
        = TALLYDAY_LAZY_FUNCTION(library, secret_password_lookup_binary_sync);
    decltype(&secret_password_clear_sync) clear = TALLYDAY_LAZY_FUNCTION(library, secret_password_clear_sync);
    // From glib, which libsecret links.
    decltype(&g_error_free) errorFree = TALLYDAY_LAZY_FUNCTION(library, g_error_free);
};

// The functions, or nullptr with `error` set when the library cannot serve.
const Libsecret* libsecret(QString* error)
{
    static Libsecret functions; // opened once, by whichever thread comes first
    if (functions.library.usable())
        return &functions;
    if (error)
        *error = functions.library.error();
    return nullptr;
}

// Built once and shared by every call. The attribute array ends at the entry with a null name,
// which is how libsecret finds its end.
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

// True when the call reported a GError: its message goes to `error` and the GError is freed. False
// when there was none, and then `error` is left as it was.
bool takeError(const Libsecret& secret, GError* gerror, QString* error)
{
    if (!gerror)
        return false;
    if (error)
        *error = QString::fromUtf8(gerror->message);
    secret.errorFree(gerror);
    return true;
}

} // namespace

bool LibsecretBackend::store(const QString& service, const QString& account, const QByteArray& secret, QString* error)
{
    const Libsecret* functions = libsecret(error);
    if (!functions)
        return false;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    // The label is only what the store shows the user; the service and account attributes alone
    // identify the item.
    const QByteArray label = QStringLiteral("Tallyday: %1").arg(account).toUtf8();
    SecretValue* value = functions->valueNew(secret.constData(), secret.size(), "application/octet-stream");
    GError* gerror = nullptr;
    // The Secret Service replaces an item with the same attributes as part of this one call.
    const gboolean ok = functions->storeBinary(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value, nullptr,
        &gerror, "service", s.constData(), "account", a.constData(), nullptr);
    // Released right after the call, whether the store succeeded or not, so no path leaks the
    // value.
    functions->valueUnref(value);
    if (takeError(*functions, gerror, error))
        return false;
    // A refusal without a GError still gets a fixed reason, so a caller never sees false with
    // `error` empty.
    if (!ok && error)
        *error = QStringLiteral("비밀 저장소가 저장을 거부했습니다");
    return ok;
}

std::optional<QByteArray> LibsecretBackend::lookup(const QString& service, const QString& account, QString* error)
{
    const Libsecret* functions = libsecret(error);
    if (!functions)
        return std::nullopt;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GError* gerror = nullptr;
    SecretValue* value = functions->lookupBinary(
        schema(), nullptr, &gerror, "service", s.constData(), "account", a.constData(), nullptr);
    // A GError takes precedence. A missing item returns nullopt with `error` untouched, which is
    // how a caller tells absence from failure.
    if (takeError(*functions, gerror, error))
        return std::nullopt;
    if (!value)
        return std::nullopt;
    gsize length = 0;
    // The bytes belong to `value`, so they are copied into `result` before the unref below;
    // reversing these steps would read freed memory.
    const gchar* bytes = functions->valueGet(value, &length);
    QByteArray result(bytes, qsizetype(length));
    functions->valueUnref(value);
    return result;
}

bool LibsecretBackend::clear(const QString& service, const QString& account, QString* error)
{
    const Libsecret* functions = libsecret(error);
    if (!functions)
        return false;
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GError* gerror = nullptr;
    // The call's own result is ignored, because it only says whether anything was removed. Only a
    // GError counts as failure, so clearing a missing item succeeds.
    functions->clear(schema(), nullptr, &gerror, "service", s.constData(), "account", a.constData(), nullptr);
    return !takeError(*functions, gerror, error);
}

bool MemorySecretBackend::store(
    const QString& service, const QString& account, const QByteArray& secret, QString* error)
{
    if (failWrites) {
        if (error)
            *error = QStringLiteral("저장소가 잠겨 있습니다");
        return false;
    }
    // Replaces any secret already stored for the same pair, as the libsecret store does.
    items.insert({ service, account }, secret);
    return true;
}

std::optional<QByteArray> MemorySecretBackend::lookup(const QString& service, const QString& account, QString* error)
{
    // Only lookups are failed here; clear is governed by failWrites.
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

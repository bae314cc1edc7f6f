#pragma once

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QString>

#include <optional>

// The desktop's secret store: one secret per (service, account) pair. Every call is synchronous and
// reports failures through its `error` argument (a short description for the log and the user).
class SecretBackend {
public:
    virtual ~SecretBackend() = default;

    // Writes the secret, replacing the item of the same service and account in one call, so a
    // failed write leaves the earlier secret in place.
    virtual bool store(const QString& service, const QString& account, const QByteArray& secret, QString* error) = 0;
    // The stored secret; absent when there is none or the store failed (then `error` is set).
    virtual std::optional<QByteArray> lookup(const QString& service, const QString& account, QString* error) = 0;
    // Removes the item; a missing item is no failure.
    virtual bool clear(const QString& service, const QString& account, QString* error) = 0;
};

// The Secret Service of the session bus (gnome-keyring, KWallet, KeePassXC) through libsecret.
class LibsecretBackend final : public SecretBackend {
public:
    bool store(const QString& service, const QString& account, const QByteArray& secret, QString* error) override;
    std::optional<QByteArray> lookup(const QString& service, const QString& account, QString* error) override;
    bool clear(const QString& service, const QString& account, QString* error) override;
};

// An in-memory store for tests; `failWrites` makes every store and clear fail.
class MemorySecretBackend final : public SecretBackend {
public:
    bool store(const QString& service, const QString& account, const QByteArray& secret, QString* error) override;
    std::optional<QByteArray> lookup(const QString& service, const QString& account, QString* error) override;
    bool clear(const QString& service, const QString& account, QString* error) override;

    bool failWrites = false;
    bool failReads = false;
    QHash<QPair<QString, QString>, QByteArray> items;
};

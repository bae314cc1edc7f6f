#pragma once

#include "platform/SecretBackend.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

class QThreadPool;

// Keeps every secret of the program (account connections, the AI service key) in the desktop's
// secret store, one item per account key under one service name. Values are opaque bytes; each
// owner encodes its own. Nothing is ever written anywhere else.
class TokenStore {
public:
    // A secret that could not be written; the earlier value of the key is still stored.
    class Failure : public std::exception {
    public:
        explicit Failure(QString message)
            : m_message(std::move(message))
            , m_utf8(m_message.toUtf8())
        { }
        const QString& message() const { return m_message; }
        const char* what() const noexcept override { return m_utf8.constData(); }

    private:
        QString m_message;
        QByteArray m_utf8;
    };

    explicit TokenStore(SecretBackend& backend);
    ~TokenStore();
    TokenStore(const TokenStore&) = delete;
    TokenStore& operator=(const TokenStore&) = delete;

    // The store on the session's Secret Service, for the whole process.
    static TokenStore& system();
    // The application identifier followed by ".accounts".
    static QString service();

    // Replaces the value of `key` in one step; throws Failure when the store refuses, and then the
    // earlier value stays as it was.
    void save(const QByteArray& value, const QString& key);
    // The stored value, or absent when there is none or the store cannot be read.
    std::optional<QByteArray> load(const QString& key) const;
    // Removes the value; a key without a value is no failure. Returns false when the store refused.
    bool remove(const QString& key);

    // The same three on a worker thread of the store's own, one call at a time in the order they
    // were asked for, so that the calling thread never waits for the Secret Service (nor for a
    // locked keyring's unlock prompt). Failures are reported as by the blocking calls. The store
    // must outlive the calls it was asked for.
    QCoro::Task<std::optional<QByteArray>> loadInBackground(QString key) const;
    QCoro::Task<> saveInBackground(QByteArray value, QString key);
    QCoro::Task<bool> removeInBackground(QString key);

private:
    struct Outcome {
        bool ok = false;
        QString error;
    };
    static Outcome saved(SecretBackend& backend, const QString& service, const QByteArray& value, const QString& key);
    static Outcome removed(SecretBackend& backend, const QString& service, const QString& key);
    static void reportSave(const Outcome& outcome, const QString& key);
    static void reportRemove(const Outcome& outcome, const QString& key);

    SecretBackend& m_backend;
    std::unique_ptr<QThreadPool> m_worker;
};

#pragma once

#include "platform/SecretBackend.h"

#include <chrono>
#include <thread>

// Passes every call on to another secret store, after `beforeCall()`.
class ForwardingSecrets : public SecretBackend {
public:
    explicit ForwardingSecrets(SecretBackend& inner)
        : m_inner(inner)
    { }

    bool store(const QString& service, const QString& account, const QByteArray& secret, QString* error) override
    {
        beforeCall();
        return m_inner.store(service, account, secret, error);
    }
    std::optional<QByteArray> lookup(const QString& service, const QString& account, QString* error) override
    {
        beforeCall();
        return m_inner.lookup(service, account, error);
    }
    bool clear(const QString& service, const QString& account, QString* error) override
    {
        beforeCall();
        return m_inner.clear(service, account, error);
    }

protected:
    virtual void beforeCall() = 0;

private:
    SecretBackend& m_inner;
};

// A secret store that answers each call late, as a busy Secret Service or a locked keyring waiting
// on its unlock prompt does. What it keeps is in `memory`, which a test may fill or read directly.
class SlowSecrets final : public ForwardingSecrets {
public:
    explicit SlowSecrets(std::chrono::milliseconds delay)
        : ForwardingSecrets(memory)
        , m_delay(delay)
    { }

    MemorySecretBackend memory;

private:
    void beforeCall() override { std::this_thread::sleep_for(m_delay); }
    std::chrono::milliseconds m_delay;
};

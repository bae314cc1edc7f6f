#pragma once

#include "platform/SecretBackend.h"

#include <chrono>
#include <thread>

// A secret store that answers each call late, as a busy Secret Service or a locked keyring waiting
// on its unlock prompt does. What it keeps is in `memory`, which a test may fill or read directly.
class SlowSecrets final : public SecretBackend {
public:
    explicit SlowSecrets(std::chrono::milliseconds delay)
        : m_delay(delay)
    { }

    bool store(const QString& service, const QString& account, const QByteArray& secret, QString* error) override
    {
        wait();
        return memory.store(service, account, secret, error);
    }
    std::optional<QByteArray> lookup(const QString& service, const QString& account, QString* error) override
    {
        wait();
        return memory.lookup(service, account, error);
    }
    bool clear(const QString& service, const QString& account, QString* error) override
    {
        wait();
        return memory.clear(service, account, error);
    }

    MemorySecretBackend memory;

private:
    void wait() const { std::this_thread::sleep_for(m_delay); }
    std::chrono::milliseconds m_delay;
};

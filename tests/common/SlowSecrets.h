#pragma once

#include "platform/SecretBackend.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// A secret store that answers no call until the test opens it, as a locked keyring waiting on its
// unlock prompt does for as long as the user lets it. A call from the window's thread is noted and
// let through at once, so that a page asking on its own thread fails its test instead of hanging
// it; a worker's call waits for the opening, or, should a page wait on its worker, a minute at most.
class GatedSecrets final : public ForwardingSecrets {
public:
    GatedSecrets()
        : ForwardingSecrets(memory)
    { }
    ~GatedSecrets() override { open(); }

    MemorySecretBackend memory;

    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    // Calls made on the window's thread, and calls a worker made that got through before the test
    // opened the store (only a page that waited a minute for it lets one through).
    int onWindowThread() const { return m_onWindowThread; }
    int throughWhileClosed() const { return m_throughWhileClosed; }
    // Calls made on a worker so far, waiting or answered.
    int asked() const { return m_asked; }

private:
    void beforeCall() override
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ++m_onWindowThread;
            return;
        }
        ++m_asked;
        std::unique_lock lock(m_mutex);
        if (!m_opened.wait_for(lock, std::chrono::minutes(1), [this] { return m_open; }))
            ++m_throughWhileClosed;
    }

    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
    std::atomic<int> m_onWindowThread { 0 };
    std::atomic<int> m_throughWhileClosed { 0 };
    std::atomic<int> m_asked { 0 };
};

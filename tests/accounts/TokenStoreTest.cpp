#include "TestRegistry.h"

#include "Await.h"
#include "SlowSecrets.h"
#include "accounts/TokenStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// The keyring rows may run on a developer's own desktop, where the program's real items hold the
// user's account tokens: every item the tests write, read or delete lives under a service name of
// their own instead. The name the store asked for is kept so the tests can still check it.
const QString testService = QStringLiteral("app.tallyday.Tallyday.tests.accounts");

class TestServiceKeyring final : public SecretBackend {
public:
    bool store(const QString& service, const QString& account, const QByteArray& secret, QString* error) override
    {
        requested.append(service);
        return m_keyring.store(testService, account, secret, error);
    }
    std::optional<QByteArray> lookup(const QString& service, const QString& account, QString* error) override
    {
        requested.append(service);
        return m_keyring.lookup(testService, account, error);
    }
    bool clear(const QString& service, const QString& account, QString* error) override
    {
        requested.append(service);
        return m_keyring.clear(testService, account, error);
    }

    QStringList requested;

private:
    LibsecretBackend m_keyring;
};

// Notes the thread of every call on its way to another backend.
class ThreadNoting final : public ForwardingSecrets {
public:
    using ForwardingSecrets::ForwardingSecrets;

    std::atomic<int> onCallingThread { 0 };
    std::atomic<int> elsewhere { 0 };
    QThread* caller = QThread::currentThread();

private:
    void beforeCall() override { ++(QThread::currentThread() == caller ? onCallingThread : elsewhere); }
};

} // namespace

// The same behaviour on the in-memory backend and on the session's Secret Service (gnome-keyring in
// the test session); the keyring rows skip only in a session that has no Secret Service at all.
class TokenStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SecretBackend> backendFor(const QString& name)
    {
        if (name == "memory")
            return std::make_unique<MemorySecretBackend>();
        return std::make_unique<TestServiceKeyring>();
    }

    // Whether this session has a Secret Service: one that is there, or one the bus can start (the
    // test session starts gnome-keyring itself, and a loaded machine may take a while before it has
    // registered its name). One the bus names is waited for, generously, and never taken as
    // missing: a keyring that does not come fails the test rather than letting it pass unrun.
    static std::optional<bool> secretServiceRunning()
    {
        static const std::optional<bool> running = []() -> std::optional<bool> {
            if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
                return false;
            auto* bus = QDBusConnection::sessionBus().interface();
            if (!bus)
                return false;
            const QString name = QStringLiteral("org.freedesktop.secrets");
            if (!bus->isServiceRegistered(name) && !bus->activatableServiceNames().value().contains(name))
                return false;
            QDeadlineTimer deadline(std::chrono::minutes(2));
            while (!bus->isServiceRegistered(name)) {
                if (deadline.hasExpired())
                    return std::nullopt;
                QThread::msleep(100);
            }
            return true;
        }();
        return running;
    }

    void addBackends()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("memory") << "memory";
        QTest::newRow("keyring") << "keyring";
    }

    void cleanKeys(TokenStore& store)
    {
        for (const char* key : { "google", "slack", "atlassian", "ai-api-key" })
            store.remove(QString::fromLatin1(key));
    }

#define NEEDS_SERVICE()                                                                                                \
    {                                                                                                                  \
        const std::optional<bool> service = secretServiceRunning();                                                    \
        QVERIFY2(service, "the session's Secret Service did not register within two minutes");                         \
        if (!*service)                                                                                                 \
            QSKIP("no Secret Service on the session bus");                                                             \
    }
#define SKIP_WITHOUT_SERVICE(backend)                                                                                  \
    if ((backend) == "keyring")                                                                                        \
    NEEDS_SERVICE()

private Q_SLOTS:
    void serviceNameFollowsTheApplication()
    {
        QCOMPARE(TokenStore::service(), QStringLiteral("app.tallyday.Tallyday.accounts"));
    }

    void saveReplacesTheValue_data()
    {
        addBackends();
    }
    void saveReplacesTheValue()
    {
        QFETCH(QString, backend);
        SKIP_WITHOUT_SERVICE(backend);
        auto secrets = backendFor(backend);
        TokenStore store(*secrets);
        cleanKeys(store);
        QCOMPARE(store.load("ai-api-key"), std::nullopt);
        store.save("first", "ai-api-key");
        store.save(QByteArray("second\0with nul", 15), "ai-api-key");
        QCOMPARE(store.load("ai-api-key"), std::optional<QByteArray>(QByteArray("second\0with nul", 15)));
        // A second store on the same backend sees the one item.
        TokenStore again(*secrets);
        QCOMPARE(again.load("ai-api-key"), std::optional<QByteArray>(QByteArray("second\0with nul", 15)));
        cleanKeys(store);
    }

    void removeTouchesOnlyItsKey_data()
    {
        addBackends();
    }
    void removeTouchesOnlyItsKey()
    {
        QFETCH(QString, backend);
        SKIP_WITHOUT_SERVICE(backend);
        auto secrets = backendFor(backend);
        TokenStore store(*secrets);
        cleanKeys(store);
        store.save("{\"g\":1}", "google");
        store.save("{\"s\":1}", "slack");
        store.save("{\"a\":1}", "atlassian");
        store.save("sk-key", "ai-api-key");
        QVERIFY(store.remove("google"));
        QCOMPARE(store.load("google"), std::nullopt);
        QCOMPARE(store.load("slack"), std::optional<QByteArray>("{\"s\":1}"));
        QCOMPARE(store.load("atlassian"), std::optional<QByteArray>("{\"a\":1}"));
        QCOMPARE(store.load("ai-api-key"), std::optional<QByteArray>("sk-key"));
        // Removing what is not there is no failure.
        QVERIFY(store.remove("google"));
        QVERIFY(store.remove("never-saved"));
        cleanKeys(store);
    }

    // The calls that do not block run on the store's worker, in the order they were asked for, and
    // report as the blocking ones do.
    void backgroundCallsKeepTheirOrderAndFailures_data()
    {
        addBackends();
    }
    void backgroundCallsKeepTheirOrderAndFailures()
    {
        QFETCH(QString, backend);
        SKIP_WITHOUT_SERVICE(backend);
        auto secrets = backendFor(backend);
        ThreadNoting noting(*secrets);
        TokenStore store(noting);
        cleanKeys(store);
        noting.onCallingThread = 0;

        // A read asked for right after a save, without waiting for it, reads what was saved.
        auto saving = store.saveInBackground("first", "slack");
        auto reading = store.loadInBackground("slack");
        TestAwait::await(std::move(saving));
        QCOMPARE(TestAwait::await(std::move(reading)), std::optional<QByteArray>("first"));
        QVERIFY(TestAwait::await(store.removeInBackground("slack")));
        QCOMPARE(TestAwait::await(store.loadInBackground("slack")), std::nullopt);
        QCOMPARE(noting.onCallingThread.load(), 0);
        QCOMPARE(noting.elsewhere.load(), 4);

        if (backend == "memory") {
            auto& memory = static_cast<MemorySecretBackend&>(*secrets);
            TestAwait::await(store.saveInBackground("old-token", "google"));
            memory.failWrites = true;
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("google"));
            try {
                TestAwait::await(store.saveInBackground("new-token", "google"));
                QFAIL("a refused save reported success");
            } catch (const TokenStore::Failure& failure) {
                QVERIFY(failure.message().startsWith(QStringLiteral("비밀 저장소에 저장하지 못했습니다(")));
            }
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("google"));
            QVERIFY(!TestAwait::await(store.removeInBackground("google")));
            memory.failWrites = false;
            QCOMPARE(TestAwait::await(store.loadInBackground("google")), std::optional<QByteArray>("old-token"));
        }
        cleanKeys(store);
    }

    // A refused write must not cost the user the token stored before, and the caller hears of it.
    void refusedSaveKeepsTheEarlierValue()
    {
        MemorySecretBackend secrets;
        TokenStore store(secrets);
        store.save("old-token", "slack");
        secrets.failWrites = true;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("slack"));
        try {
            store.save("new-token", "slack");
            QFAIL("a refused save reported success");
        } catch (const TokenStore::Failure& failure) {
            QVERIFY(failure.message().startsWith(QStringLiteral("비밀 저장소에 저장하지 못했습니다(")));
            QVERIFY(!failure.message().contains("new-token"));
        }
        secrets.failWrites = false;
        QCOMPARE(store.load("slack"), std::optional<QByteArray>("old-token"));
    }

    void unreadableStoreReadsAsAbsent()
    {
        MemorySecretBackend secrets;
        TokenStore store(secrets);
        store.save("t", "google");
        secrets.failReads = true;
        QCOMPARE(store.load("google"), std::nullopt);
    }

    // Items live under the application's service with the key as account, where other tools of the
    // desktop (and a later run) find them. The store's requests are checked on the way to the
    // keyring; the keyring itself is read under the tests' own service name.
    void keyringItemsCarryServiceAndAccount()
    {
        NEEDS_SERVICE();
        TestServiceKeyring secrets;
        TokenStore store(secrets);
        store.save("abc", "ai-api-key");
        QCOMPARE(secrets.requested, QStringList { TokenStore::service() });
        LibsecretBackend keyring;
        QString error;
        QCOMPARE(keyring.lookup(testService, "ai-api-key", &error), std::optional<QByteArray>("abc"));
        QCOMPARE(keyring.lookup(testService + ".other", "ai-api-key", &error), std::nullopt);
        QVERIFY(store.remove("ai-api-key"));
        QCOMPARE(keyring.lookup(testService, "ai-api-key", &error), std::nullopt);
    }
};

TALLYDAY_TEST(TokenStoreTest)
#include "TokenStoreTest.moc"

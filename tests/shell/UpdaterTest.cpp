/*
 * Tests the update path from feed text to a replaced program: version ordering and feed parsing in
 * UpdateFeed, Ed25519 signature checks, and the Updater and UpdateController flows run against a
 * feed held in memory. Harness supplies every callback of Updater::Configuration and records each
 * call, so a test drives a check with QCoro::waitFor and then compares what was fetched, asked,
 * announced, withdrawn, informed and relaunched. TestKey makes a fresh key each time, so a feed's
 * signature can be made to match the configured public key or not. Harness must fill `files`
 * before the check runs and call connect before Updater::start.
 */
#include "TestRegistry.h"

#include "shell/UpdateController.h"
#include "shell/UpdateFeed.h"
#include "shell/Updater.h"

#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <openssl/evp.h>

namespace {

// An Ed25519 key pair made for the test.
struct TestKey {
    // Generates a new key through OpenSSL's keygen context; the context is freed once the key
    // exists, while `key` belongs to this struct until the destructor frees it.
    TestKey()
    {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
    }
    ~TestKey() { EVP_PKEY_free(key); }

    // The raw 32-byte public key in base64, the form Configuration::publicKey takes here; `length`
    // goes in as the buffer size and comes back as the count written.
    QString publicKey() const
    {
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &length);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), int(length)).toBase64());
    }

    // One-shot EVP_DigestSign with no digest, as Ed25519 signs the message itself; each call makes
    // and frees its own context and returns the 64-byte signature in base64, the text a feed item
    // carries.
    QByteArray sign(const QByteArray& data) const
    {
        unsigned char signature[64];
        size_t length = sizeof signature;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(
            context, signature, &length, reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(context);
        return QByteArray(reinterpret_cast<const char*>(signature), int(length)).toBase64();
    }

    EVP_PKEY* key = nullptr;
};

// Each tuple becomes one item whose title and version are both the version string, with an
// enclosure carrying the url and signature and a fixed length of 10. Values are pasted in
// unescaped, so test inputs hold no XML special characters; an empty signature yields an empty
// attribute, which parse drops.
QByteArray feedOf(const QList<std::tuple<QString, QString, QByteArray>>& items) // version, url, signature
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
                     "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                     "<title>Tallyday</title>";
    for (const auto& [version, url, signature] : items) {
        xml += "<item><title>" + version.toUtf8() + "</title><sparkle:version>" + version.toUtf8()
            + "</sparkle:version><enclosure url=\"" + url.toUtf8() + "\" sparkle:edSignature=\"" + signature
            + "\" length=\"10\" type=\"application/octet-stream\"/></item>";
    }
    return xml + "</channel></rss>";
}

// fetch answers only URLs present in Harness::files, so these two are the keys tests insert and
// later look for in `fetched`.
const QUrl feedUrl(QStringLiteral("https://updates.tallyday.test/appcast.xml"));
const QString archiveUrl = QStringLiteral("https://updates.tallyday.test/Tallyday-2.0.AppImage");

// A local feed and what the updater asked of it and told the application.
struct Harness {
    // URL to body; a URL not here makes fetch return nullopt, as a failed download would.
    QHash<QUrl, QByteArray> files;
    // Every URL fetch was called with, in order, misses included.
    QList<QUrl> fetched;
    // One entry per announce call: the version and whether it is ready to install; a background
    // check that downloads and verifies gives not-ready first, then ready.
    QList<std::pair<QString, bool>> announced;
    int withdrawn = 0;
    // Counts activate calls, which the tests read as the check window coming forward.
    int activated = 0;
    QStringList informed;
    QStringList relaunched;
    // Counts questions; every question is answered with `answer` at the moment it resolves.
    int asked = 0;
    bool answer = true;
    bool inFocus = false;
    // What relaunch returns; false acts as a new program that fails to start.
    bool relaunchStarts = true;
    // When set, the question is answered only when this timer fires.
    std::unique_ptr<QTimer> answerLater;

    // currentVersion is fixed at 1.2, so only feed items above 1.2 are updates. Every callback
    // captures `this`, so the Harness must outlive the Updater or controller built from it.
    Updater::Configuration configuration(const QString& publicKey, const QString& installPath)
    {
        Updater::Configuration c;
        c.publicKey = publicKey;
        c.feedUrl = feedUrl;
        c.currentVersion = QStringLiteral("1.2");
        c.installPath = installPath;
        // Finishes without suspending: the body is already in `files` or it is not.
        c.fetch = [this](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
            fetched.append(url);
            if (!files.contains(url))
                co_return std::nullopt;
            co_return files.value(url);
        };
        c.activate = [this] { ++activated; };
        c.ask = [this](const QString&) -> QCoro::Task<bool> {
            // Kept in the coroutine's frame: the updater holding this function may be gone by the
            // time the answer comes.
            Harness* harness = this;
            // Counted before any wait, so a test can see the question while it is still open.
            ++harness->asked;
            // With answerLater set, the answer waits for that timer's single timeout, which the
            // test starts; without it the coroutine returns at once.
            if (QTimer* later = harness->answerLater.get())
                co_await qCoro(later, &QTimer::timeout);
            co_return harness->answer;
        };
        c.inform = [this](const QString& message) { informed.append(message); };
        // Records the path whatever the outcome, then reports relaunchStarts.
        c.relaunch = [this](const QString& path) {
            relaunched.append(path);
            return relaunchStarts;
        };
        c.inFocus = [this] { return inFocus; };
        return c;
    }

    // A program to replace in `dir` and a feed offering release 2.0 signed with `key`; the
    // program's path, empty when it could not be written.
    QString offerSignedRelease(const QTemporaryDir& dir, const TestKey& key)
    {
        // The old program is written empty at the returned path; only the feed item's signature
        // over the exact archive bytes matters to the checks.
        const QString program = dir.filePath(QStringLiteral("Tallyday.AppImage"));
        QFile old(program);
        if (!old.open(QIODevice::WriteOnly))
            return {};
        old.close();
        const QByteArray archive = "new program";
        // The feed's single item is release 2.0, signed over the same bytes stored at archiveUrl,
        // so verification succeeds with this key.
        files.insert(feedUrl, feedOf({ { "2.0", archiveUrl, key.sign(archive) } }));
        files.insert(QUrl(archiveUrl), archive);
        return program;
    }

    // announce and withdraw are members assigned on the Updater itself rather than passed in the
    // configuration; set before start so no early announcement is missed.
    void connect(Updater& updater)
    {
        updater.announce = [this](const QString& v, bool ready) { announced.append({ v, ready }); };
        updater.withdraw = [this] { ++withdrawn; };
    }
};

// Used only to emit controller signals directly; no check fetches or verifies this item.
UpdateItem item(const QString& version)
{
    return { version, version, QUrl(archiveUrl), "sig", 10 };
}

} // namespace

class UpdaterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // `order` is the sign of compareVersions(a, b): parts compare as numbers, absent parts count
    // as zero, and a pre-release suffix ranks below its release.
    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("numeric parts") << "1.10"
                                       << "1.9" << 1;
        QTest::newRow("older") << "0.9"
                               << "1.2" << -1;
        QTest::newRow("missing parts are zero") << "1.0"
                                                << "1.0.0" << 0;
        QTest::newRow("longer is newer") << "1.0.1"
                                         << "1.0" << 1;
        QTest::newRow("pre-release is older") << "2.0b1"
                                              << "2.0" << -1;
        QTest::newRow("pre-releases in order") << "2.0b2"
                                               << "2.0b1" << 1;
        QTest::newRow("same") << "2.0"
                              << "2.0" << 0;
    }

    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(UpdateFeed::compareVersions(a, b), order);
        // Swapping the arguments must negate the result, which also holds the equal rows at zero.
        QCOMPARE(UpdateFeed::compareVersions(b, a), -order);
    }

    // Five items go in; the one served over plain HTTP and the unsigned one are dropped, and the
    // rest keep feed order rather than being sorted.
    void feedItems()
    {
        const QByteArray feed = feedOf({ { "1.9", "https://u.test/1.9", "c2ln" },
            { "2.0", "https://u.test/2.0", "c2ln" }, { "1.10", "https://u.test/1.10", "c2ln" },
            { "3.0", "http://u.test/3.0", "c2ln" }, { "4.0", "https://u.test/4.0", "" } });
        const auto items = UpdateFeed::parse(feed);
        QVERIFY(items);
        QStringList versions;
        for (const auto& i : *items)
            versions.append(i.version);
        // Unsigned items and archives not fetched over HTTPS are never offered.
        QCOMPARE(versions, (QStringList { "1.9", "2.0", "1.10" }));
        // Against 1.2 the newest is 2.0, since 1.10 ranks below 2.0 numerically; against 2.0
        // nothing is newer, so newest gives nullopt.
        QCOMPARE(UpdateFeed::newest(*items, QStringLiteral("1.2"))->version, QStringLiteral("2.0"));
        QCOMPARE(UpdateFeed::newest(*items, QStringLiteral("2.0")), std::nullopt);
        // A document that is not RSS and truncated XML both give no result at all, not an empty
        // list.
        QVERIFY(!UpdateFeed::parse("<html><body>not a feed</body></html>"));
        QVERIFY(!UpdateFeed::parse("<rss><channel><item>"));
    }

    void signatureCheck_data()
    {
        QTest::addColumn<int>("tamper"); // 0 none, 1 data, 2 signature text, 3 other key, 4 empty key
        QTest::addColumn<bool>("valid");
        QTest::newRow("good signature") << 0 << true;
        QTest::newRow("changed archive") << 1 << false;
        QTest::newRow("signature not base64") << 2 << false;
        QTest::newRow("another key") << 3 << false;
        QTest::newRow("empty key") << 4 << false;
    }

    // Each failing row changes exactly one of the data, the signature text or the key, so a pass
    // means that one change alone is caught.
    void signatureCheck()
    {
        QFETCH(int, tamper);
        QFETCH(bool, valid);
        const TestKey key;
        const TestKey other;
        QByteArray data = "new program";
        QByteArray signature = key.sign(data);
        QString publicKey = key.publicKey();
        if (tamper == 1)
            data[0] = 'N';
        // '!' lies outside the base64 alphabet, so the signature text no longer decodes.
        if (tamper == 2)
            signature = "!!" + signature.mid(2);
        if (tamper == 3)
            publicKey = other.publicKey();
        if (tamper == 4)
            publicKey.clear();
        QCOMPARE(UpdateFeed::verify(data, signature, publicKey), valid);
    }

    // The program's own question waits for its answer without a nested event loop: the question is
    // open and the event loop turns while the answer is awaited.
    void theQuestionIsAwaitedNotRunModal()
    {
        // The build's real ask is used: the box must be found visible while the task is still
        // pending, which proves the event loop kept turning instead of blocking in a modal exec.
        const Updater::Configuration build = Updater::configurationFromBuild();
        auto asking = build.ask(QStringLiteral("지금 설치할까요?"));
        QMessageBox* box = nullptr;
        // The lambda scans top-level widgets for a visible QMessageBox; QTRY_VERIFY reruns it
        // while processing events until it finds one or times out.
        QTRY_VERIFY((box = [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QMessageBox*>(widget); found && found->isVisible())
                    return found;
            return static_cast<QMessageBox*>(nullptr);
        }()));
        QCOMPARE(box->text(), QStringLiteral("지금 설치할까요?"));
        QVERIFY(!asking.isReady());
        box->button(QMessageBox::Yes)->click();
        QVERIFY(QCoro::waitFor(asking));
    }

    // A new program that does not start is said so, and the program goes on instead of quitting.
    void aNewProgramThatDoesNotStartIsSaid()
    {
        // The build's relaunch reports false for a path that does not exist, the same result the
        // harness is set to give below.
        QVERIFY(!Updater::configurationFromBuild().relaunch(QStringLiteral("/nonexistent/Tallyday.AppImage")));

        QTemporaryDir dir;
        const TestKey key;
        Harness h;
        const QString program = h.offerSignedRelease(dir, key);
        QVERIFY(!program.isEmpty());
        h.relaunchStarts = false;
        // A user's check on the controller alone: it asks (answer defaults to true), downloads,
        // verifies and installs, then relaunch fails, so the message is shown and the controller
        // stays able to check again.
        UpdateController controller(h.configuration(key.publicKey(), program));
        QCoro::waitFor(controller.checkForUpdates());
        QCOMPARE(h.relaunched, QStringList { program });
        QCOMPARE(h.informed,
            QStringList { QStringLiteral(
                "업데이트를 설치했지만 새 버전을 시작하지 못했습니다. Tallyday를 직접 다시 실행해 주세요.") });
        QVERIFY(controller.canCheckForUpdates());
    }

    // An update ready to install that cannot be written in place: the click says so, nothing is
    // started, and the update stays ready.
    void aFailedInstallationIsSaid()
    {
        QTemporaryDir dir;
        const TestKey key;
        Harness h;
        const QString program = h.offerSignedRelease(dir, key);
        QVERIFY(!program.isEmpty());
        // A background check leaves a verified download ready; then a directory takes the
        // program's path so writing it in place fails.
        Updater updater(h.configuration(key.publicKey(), program));
        h.connect(updater);
        updater.start();
        QCoro::waitFor(updater.controller()->checkInBackground());
        QVERIFY(updater.isReadyToInstall());
        // A folder now stands where the program was: it cannot be replaced.
        QVERIFY(QFile::remove(program) && QDir().mkdir(program));
        // Registered before the call so the expected warning is matched instead of reported.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be installed")));
        // With an update ready, this installs directly rather than asking.
        updater.checkForUpdates();
        QVERIFY(h.relaunched.isEmpty());
        QCOMPARE(
            h.informed, QStringList { QStringLiteral("업데이트를 설치하지 못했습니다. 지금 버전을 계속 씁니다.") });
        QVERIFY(updater.isReadyToInstall());
    }

    // The updater is gone while its question waits (the application quit): the answer that comes
    // afterwards touches nothing of it and downloads nothing.
    void anUpdaterGoneWhileAskingIsLeftAlone()
    {
        QTemporaryDir dir;
        const TestKey key;
        Harness h;
        const QString program = h.offerSignedRelease(dir, key);
        QVERIFY(!program.isEmpty());
        // The answer is held back until the timer fires, leaving the check suspended at its
        // question.
        h.answerLater = std::make_unique<QTimer>();
        h.answerLater->setSingleShot(true);
        auto controller = std::make_unique<UpdateController>(h.configuration(key.publicKey(), program));
        auto checking = controller->checkForUpdates();
        // Waits until the check has reached the question before the controller is destroyed.
        QTRY_COMPARE(h.asked, 1);
        controller.reset();
        // Fires on the next turn of the event loop, resuming the question after the controller is
        // gone; the check still completes, with no archive fetch and no relaunch.
        h.answerLater->start(0);
        QTRY_VERIFY(checking.isReady());
        QVERIFY(!h.fetched.contains(QUrl(archiveUrl)));
        QVERIFY(h.relaunched.isEmpty());
    }

    void withoutKeyNothingStarts()
    {
        Harness h;
        // An empty key is unconfigured but a blank one counts; the call without arguments reads
        // the build's key.
        QVERIFY(!Updater::isConfigured(QString()));
        QVERIFY(Updater::isConfigured(QStringLiteral(" "))); // blanks count
        QVERIFY(!Updater::isConfigured()); // the default build carries no key
        Updater updater(h.configuration(QString(), QString()));
        updater.start();
        QVERIFY(!updater.hasController());
        QVERIFY(!updater.canCheckForUpdates());
        // Without a controller the click still calls activate once, and nothing is fetched.
        updater.checkForUpdates();
        QCOMPARE(h.activated, 1);
        // Lets queued work run before asserting that nothing was fetched.
        QCoreApplication::processEvents();
        QVERIFY(h.fetched.isEmpty());
    }

    void startTwiceMakesOneController()
    {
        Harness h;
        // Any non-empty key is enough for start to make a controller; a second start keeps the
        // same one.
        Updater updater(h.configuration(QStringLiteral("a2V5"), QString()));
        updater.start();
        UpdateController* first = updater.controller();
        QVERIFY(first);
        updater.start();
        QCOMPARE(updater.controller(), first);
        QVERIFY(updater.canCheckForUpdates());
    }

    // Controller signals are emitted by hand to watch how Updater alone reacts to each.
    void gentleAnnouncements()
    {
        Harness h;
        Updater updater(h.configuration(QStringLiteral("a2V5"), QString()));
        h.connect(updater);
        updater.start();
        UpdateController* controller = updater.controller();
        QSignalSpy versionChanges(&updater, &Updater::availableVersionChanged);

        // Found by a scheduled check outside immediate focus: banner and notice.
        Q_EMIT controller->updateFound(item("2.0"));
        // A found update sets availableVersion and is announced as not yet ready.
        QCOMPARE(updater.availableVersion(), std::optional<QString>("2.0"));
        QCOMPARE(h.announced, (QList<std::pair<QString, bool>> { { "2.0", false } }));
        Q_EMIT controller->updateFound(item("2.0"));
        // Emitting the same version again leaves availableVersionChanged unsignalled.
        QCOMPARE(versionChanges.size(), 1); // the same value notifies nobody

        // The updater's own windows took it over: banner and notice go.
        Q_EMIT controller->updateShown(item("2.0"));
        QCOMPARE(updater.availableVersion(), std::nullopt);
        QCOMPARE(h.withdrawn, 1);

        Q_EMIT controller->updateFound(item("2.1"));
        QCOMPARE(updater.availableVersion(), std::optional<QString>("2.1"));
        Q_EMIT controller->sessionEnded();
        // A session that ends clears the version and withdraws once more, making two.
        QCOMPARE(updater.availableVersion(), std::nullopt);
        QCOMPARE(h.withdrawn, 2);
    }

    // A scheduled check announces gently only while the user works elsewhere; with the application
    // in front the updater asks at once, as a check the user started does.
    void scheduledCheckInFocusAsks_data()
    {
        QTest::addColumn<bool>("inFocus");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("announced");
        // Elsewhere: no question, two announcements (found, then ready) and an update ready. In
        // front: one question, declined, no announcement and nothing ready.
        QTest::newRow("elsewhere") << false << 0 << 2;
        QTest::newRow("in front") << true << 1 << 0;
    }

    void scheduledCheckInFocusAsks()
    {
        QFETCH(bool, inFocus);
        QFETCH(int, asked);
        QFETCH(int, announced);
        QTemporaryDir dir;
        const TestKey key;
        Harness h;
        const QString program = h.offerSignedRelease(dir, key);
        QVERIFY(!program.isEmpty());
        h.inFocus = inFocus;
        // Declining keeps the in-front case from downloading, so it ends not ready.
        h.answer = false;
        Updater updater(h.configuration(key.publicKey(), program));
        h.connect(updater);
        updater.start();
        QCoro::waitFor(updater.controller()->checkInBackground());
        QCOMPARE(h.asked, asked);
        QCOMPARE(h.announced.size(), announced);
        QCOMPARE(updater.isReadyToInstall(), !inFocus);
    }

    void readyUpdateInstallsOnceOnRequest()
    {
        QTemporaryDir dir;
        const TestKey key;
        Harness h;
        const QString program = h.offerSignedRelease(dir, key);
        QVERIFY(!program.isEmpty());
        Updater updater(h.configuration(key.publicKey(), program));
        h.connect(updater);
        updater.start();
        QCoro::waitFor(updater.controller()->checkInBackground());
        QVERIFY(updater.isReadyToInstall());
        QCOMPARE(h.announced, (QList<std::pair<QString, bool>> { { "2.0", false }, { "2.0", true } }));
        // A session ending does not clear an update already ready: the version stays and nothing
        // is withdrawn.
        Q_EMIT updater.controller()->sessionEnded();
        QCOMPARE(updater.availableVersion(), std::optional<QString>("2.0"));
        QCOMPARE(h.withdrawn, 0);

        // The first request installs and relaunches without calling activate.
        updater.checkForUpdates();
        QCOMPARE(h.relaunched, QStringList { program });
        QCOMPARE(h.activated, 0); // no check window came up
        QVERIFY(updater.isReadyToInstall());
        h.answer = false;
        // The installation runs once; the next request is an ordinary check that activates and
        // asks, and with the answer declined no second relaunch follows.
        updater.checkForUpdates(); // the installation ran once; now an ordinary check, which asks
        QCOMPARE(h.activated, 1);
        QTRY_COMPARE(h.asked, 1);
        QCOMPARE(h.relaunched.size(), 1);
    }

    void scheduledCheckAgainstLocalFeed_data()
    {
        QTest::addColumn<QString>("feedVersion");
        QTest::addColumn<bool>("signatureGood");
        QTest::addColumn<bool>("ready");
        // Rows: signed by the configured key and ready; signed by another key and rejected;
        // version 1.1, below the current 1.2, so never downloaded.
        QTest::newRow("good signature") << "2.0" << true << true;
        QTest::newRow("bad signature") << "2.0" << false << false;
        QTest::newRow("older version") << "1.1" << true << false;
    }

    void scheduledCheckAgainstLocalFeed()
    {
        QFETCH(QString, feedVersion);
        QFETCH(bool, signatureGood);
        QFETCH(bool, ready);
        QTemporaryDir dir;
        const QString program = dir.filePath(QStringLiteral("Tallyday.AppImage"));
        QFile old(program);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old program");
        old.close();
        // The owner's execute bit is set so the closing check shows it survives replacement.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const TestKey key;
        const TestKey stranger;
        // The bytes include the version, so the program's final contents show which archive was
        // installed.
        const QByteArray archive = "new program " + feedVersion.toUtf8();
        Harness h;
        h.files.insert(
            feedUrl, feedOf({ { feedVersion, archiveUrl, (signatureGood ? key : stranger).sign(archive) } }));
        h.files.insert(QUrl(archiveUrl), archive);
        Updater updater(h.configuration(key.publicKey(), program));
        h.connect(updater);
        updater.start();
        QCoro::waitFor(updater.controller()->checkInBackground());

        QCOMPARE(updater.isReadyToInstall(), ready);
        // The archive is fetched for both 2.0 rows, the bad signature included, since the
        // signature is checked on the downloaded bytes.
        QCOMPARE(h.fetched.contains(QUrl(archiveUrl)), feedVersion == QLatin1String("2.0"));
        if (ready) {
            QCOMPARE(h.announced, (QList<std::pair<QString, bool>> { { "2.0", false }, { "2.0", true } }));
            QCOMPARE(updater.availableVersion(), std::optional<QString>("2.0"));
            updater.checkForUpdates(); // the click on the ready notice installs at once
            QCOMPARE(h.relaunched, QStringList { program });
        } else {
            // A bad signature ends the session: banner and notice go away again.
            QCOMPARE(updater.availableVersion(), std::nullopt);
            // The bad signature was announced once as found before its download failed
            // verification; the older version was never announced.
            QCOMPARE(h.announced.size(), feedVersion == QLatin1String("2.0") ? 1 : 0);
            QVERIFY(h.relaunched.isEmpty());
        }
        QFile now(program);
        QVERIFY(now.open(QIODevice::ReadOnly));
        // The program keeps its old bytes unless the update was ready, and stays executable in
        // every row.
        QCOMPARE(now.readAll(), ready ? archive : QByteArray("old program"));
        QVERIFY(now.permissions() & QFile::ExeOwner);
    }

    // A program the package manager installed is never replaced, even when an $APPIMAGE reaches it
    // from the environment that started it.
    void replacesOnlyASelfContainedProgram_data()
    {
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("AppImage") << false << true;
        QTest::newRow("package install with an inherited APPIMAGE") << true << false;
    }
    void replacesOnlyASelfContainedProgram()
    {
        QFETCH(bool, packaged);
        QFETCH(bool, replaced);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Tallyday.AppImage"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Only a program outside a package install is returned for replacement; a packaged one
        // yields an empty string.
        QCOMPARE(Updater::selfContainedProgram(path, packaged), replaced ? path : QString());
    }

    void packageInstallsAreNotReplaced()
    {
        const TestKey key;
        const QByteArray archive = "new program";
        Harness h;
        h.files.insert(feedUrl, feedOf({ { "2.0", archiveUrl, key.sign(archive) } }));
        h.files.insert(QUrl(archiveUrl), archive);
        // An empty install path leaves nothing to replace, as with a package install.
        Updater updater(h.configuration(key.publicKey(), QString()));
        h.connect(updater);
        updater.start();

        // A scheduled check announces the version but downloads nothing it could not install.
        QCoro::waitFor(updater.controller()->checkInBackground());
        QCOMPARE(h.announced, (QList<std::pair<QString, bool>> { { "2.0", false } }));
        QVERIFY(!h.fetched.contains(QUrl(archiveUrl)));
        QVERIFY(!updater.isReadyToInstall());

        // The click on the notice starts the user's check, which says where the update comes from.
        updater.checkForUpdates();
        // Retried because the user's check runs on after checkForUpdates returns; it names where
        // the update comes from and clears the available version without downloading.
        QTRY_COMPARE(h.informed, QStringList { UpdateController::packageManagerMessage(QStringLiteral("2.0")) });
        QVERIFY(!h.fetched.contains(QUrl(archiveUrl)));
        QCOMPARE(updater.availableVersion(), std::nullopt);
    }
};

TALLYDAY_TEST(UpdaterTest)
#include "UpdaterTest.moc"

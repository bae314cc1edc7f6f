#include "ProgramFiles.h"
#include "TestRegistry.h"

#include "FakeHttpServer.h"
#include "ShellFixture.h"
#include "accounts/NetworkGate.h"
#include "accounts/Slack.h"
#include "accounts/TokenStore.h"
#include "accounts/WebAccounts.h"
#include "accounts/WebSignIn.h"
#include "platform/DesktopEntry.h"
#include "platform/SingleInstance.h"
#include "shell/AppController.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QtTest>

namespace {

const bool kOffscreenWithoutDisplay = [] {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qgetenv("QT_QPA_PLATFORM") == "xcb")
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

} // namespace

// The whole way of a web sign-in on the desktop: the default browser (a script registered as the
// https handler of the test home) gets the authorization page, the redirect to our scheme starts
// `tallyday <URL>` through the desktop entry the sign-in installed, and that copy hands the URL to
// this one, whose waiting sign-in exchanges the code.
class SignInLiveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server");
        if (QStandardPaths::findExecutable("xdg-open").isEmpty())
            QSKIP("xdg-open is not installed");
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
    }

    void browserRedirectReachesTheWaitingSignIn()
    {
        ShellFixture fixture;
        fixture.settings->setValue("onboarded", true);
        const QString home = fixture.home.path();
        QDir(home).mkpath("run");
        QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", (home + "/run").toUtf8());
        // No desktop environment: xdg-open follows the user's mimeapps.list alone.
        qputenv("XDG_CURRENT_DESKTOP", "X-Generic");
        qunsetenv("BROWSER");

        const QString browser = home + "/fake-browser";
        QFile script(QStringLiteral(TALLYDAY_FAKE_BROWSER));
        QVERIFY(script.open(QIODevice::ReadOnly));
        QVERIFY(writeFile(browser, script.readAll(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(writeFile(home + "/.local/share/applications/fake-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + browser.toUtf8()
                + " %u\nMimeType=x-scheme-handler/https;\n"));
        QVERIFY(writeFile(
            home + "/.config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop;\n"));

        // This process is the running copy.
        AppController::Environment environment;
        environment.arguments = QStringList { "tallyday" };
        environment.settings = fixture.settings.get();
        environment.store = EventStore::inMemory();
        environment.capture = fixture.environment();
        environment.quit = [](int) {};
        AppController controller(std::move(environment));
        QVERIFY(controller.isPrimaryInstance());
        controller.launch();
        QVERIFY(controller.instance()->isListening());

        // Slack's token endpoint on 127.0.0.1, the sign-in in the default browser.
        FakeHttpServer slackServer;
        slackServer.handler = [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply { 200,
                R"({"ok":true,"team":{"name":"우리 팀"},"authed_user":{"id":"U1","access_token":"xoxp-1"}})", {} };
        };
        RoutingTransport transport;
        transport.routes.insert("slack.com", slackServer.port());
        NetworkGate gate({}, &transport);
        MemorySecretBackend secrets;
        TokenStore tokens(secrets);
        WebSignIn& web = WebAccounts::signIn();
        web.timeout = std::chrono::seconds(60);
        web.setRegistrar([](const QString& scheme) { DesktopEntry::install(program(), { scheme }); });
        Slack slack({ &gate, &tokens, &web, {}, QStringLiteral("123.456") });

        std::optional<QString> name;
        QString failure;
        QCoro::waitFor(keep(slack.connect(), name, failure));
        QFile log(home + "/browser.log");
        log.open(QIODevice::ReadOnly);
        QVERIFY2(name, qPrintable(failure + " / browser: " + QString::fromUtf8(log.readAll())));
        QCOMPARE(*name, QString("우리 팀"));
        QVERIFY(!log.readAll().contains("missing"));

        // The code came back through the desktop and the second copy, and was exchanged.
        QCOMPARE(slackServer.requests.size(), 1);
        QCOMPARE(
            QUrlQuery(QString::fromLatin1(slackServer.requests[0].body)).queryItemValue("code"), QString("fake-code"));
        QCOMPARE(slack.connection()->userID, QString("U1"));
        QVERIFY(!web.isWaiting("tallyday"));
        controller.shutDown();
    }
};

TALLYDAY_TEST(SignInLiveTest)
#include "SignInLiveTest.moc"

#include "ProgramFiles.h"
#include "TestRegistry.h"

#include "FakeAtlassian.h"
#include "ShellFixture.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QtTest>

// The Atlassian sign-in on the desktop: the authorization page opens in the user's default browser
// (a script registered as the https handler of the test home), which comes back to the loopback
// listener; a favicon request on the way does not end the wait.
class AtlassianSignInLiveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server");
        if (QStandardPaths::findExecutable("xdg-open").isEmpty() || QStandardPaths::findExecutable("curl").isEmpty())
            QSKIP("xdg-open or curl is not installed");
    }

    void theDefaultBrowserComesBackToTheLoopbackListener()
    {
        ShellFixture fixture;
        const QString home = fixture.home.path();
        QDir(home).mkpath("run");
        QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", (home + "/run").toUtf8());
        qputenv("XDG_CURRENT_DESKTOP", "X-Generic");
        qunsetenv("BROWSER");

        const QString browser = home + "/fake-browser";
        QFile script(QStringLiteral(TALLYDAY_FAKE_LOOPBACK_BROWSER));
        QVERIFY(script.open(QIODevice::ReadOnly));
        QVERIFY(writeFile(browser, script.readAll(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(writeFile(home + "/.local/share/applications/fake-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + browser.toUtf8()
                + " %u\nMimeType=x-scheme-handler/https;\n"));
        QVERIFY(writeFile(
            home + "/.config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop;\n"));

        FakeAtlassian fake;
        auto environment = fake.environment();
        environment.openBrowser = nullptr; // the desktop's default browser
        environment.signInTimeLimit = std::chrono::seconds(20);
        AtlassianAccount account(environment);

        std::optional<QString> site;
        QString failure;
        QCoro::waitFor(keep(account.connect(), site, failure));
        auto trail = [&] {
            QFile log(home + "/browser.log");
            log.open(QIODevice::ReadOnly);
            return log.readAll();
        };
        QVERIFY2(site, qPrintable(failure + " / browser: " + QString::fromUtf8(trail())));
        QCOMPARE(*site, QString("Team Site"));
        // The browser writes down the status once its request has ended, a moment after the
        // listener handed the redirect over.
        QTRY_VERIFY2(trail().endsWith("200\n"), trail().constData());
        QCOMPARE(fake.tokenForms().size(), 1);
        QCOMPARE(fake.tokenForms().first().queryItemValue("code"), QString("fake-code"));
        QFile page(home + "/callback.html");
        QVERIFY(page.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(page.readAll()).contains(QStringLiteral("연결을 마쳤습니다")));
        QCOMPARE(account.siteName(), QString("Team Site"));
    }
};

TALLYDAY_TEST(AtlassianSignInLiveTest)
#include "AtlassianSignInLiveTest.moc"

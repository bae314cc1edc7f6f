#include "TestRegistry.h"

#include "../accounts/Await.h"
#include "platform/DesktopNotifications.h"
#include "shell/Notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// How many notifications dunst shows and keeps; -1 when it cannot tell.
int dunstShown()
{
    QProcess process;
    process.start(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("displayed")});
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return -1;
    bool ok = false;
    const int displayed = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toInt(&ok);
    if (!ok)
        return -1;
    process.start(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("history")});
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return -1;
    return displayed + QString::fromUtf8(process.readAllStandardOutput()).trimmed().toInt();
}

} // namespace

// The reminders against a real notification server: dunst, which the test session's bus starts on
// the first notification.
class NotifierLiveTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reminderReachesTheServer()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !QDBusConnection::sessionBus().isConnected())
            QSKIP("needs the X server and session bus of the test session");
        if (QStandardPaths::findExecutable(QStringLiteral("dunstctl")).isEmpty())
            QSKIP("dunst is not installed");
        QTemporaryDir folder;
        QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        FreedesktopNotifications center;
        QVERIFY2(TestAwait::await(center.serverAnswers()), "no notification server answered on the session bus");
        const int before = dunstShown();
        QVERIFY(before >= 0);

        // A Wednesday at 17:59 local time, then 18:00:30: the day's reminder falls due.
        QDateTime now = QDateTime(QDate(2026, 3, 11), QTime(17, 59), QTimeZone::systemTimeZone()).toUTC();
        Notifier notifier({}, &center, [&now] { return now; }, &settings);
        QVERIFY(TestAwait::await(notifier.isAuthorized()));
        notifier.schedule({2, 3, 4, 5, 6});
        QCOMPARE(notifier.nextFireTime(), QDateTime(QDate(2026, 3, 11), QTime(18, 0), QTimeZone::systemTimeZone()).toUTC());
        now = now.addSecs(90);
        notifier.recompute();
        QTRY_COMPARE_WITH_TIMEOUT(dunstShown(), before + 1, 10000);
    }
};

TALLYDAY_TEST(NotifierLiveTest)
#include "NotifierLiveTest.moc"

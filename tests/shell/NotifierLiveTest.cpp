#include "TestRegistry.h"

#include "Await.h"
#include "platform/DesktopNotifications.h"
#include "shell/Notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The session's notification server, with the ids it gave to what was sent through it. dunst keeps
// a history across tests and stacks a notification equal to one still shown, so counting what it
// holds says nothing about this test's notification; the id it answered with does.
class RecordingNotifications : public DesktopNotifications {
public:
    RecordingNotifications()
    {
        connect(&m_server, &DesktopNotifications::closed, this, &DesktopNotifications::closed);
        connect(&m_server, &DesktopNotifications::actionInvoked, this, &DesktopNotifications::actionInvoked);
    }

    QCoro::Task<bool> serverAnswers() override { return m_server.serverAnswers(); }
    QCoro::Task<std::optional<uint>> notify(DesktopNotification notification) override
    {
        const std::optional<uint> id = co_await m_server.notify(notification);
        sent.append({ notification, id });
        co_return id;
    }
    QCoro::Task<> close(uint id) override { return m_server.close(id); }

    QList<QPair<DesktopNotification, std::optional<uint>>> sent;

private:
    FreedesktopNotifications m_server;
};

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
        if (QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty())
            QSKIP("dunst is not installed");
        QTemporaryDir folder;
        QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        RecordingNotifications center;
        QVERIFY2(TestAwait::await(center.serverAnswers()), "no notification server answered on the session bus");

        // A Wednesday at 17:59 local time, then 18:00:30: the day's reminder falls due.
        QDateTime now = QDateTime(QDate(2026, 3, 11), QTime(17, 59), QTimeZone::systemTimeZone()).toUTC();
        Notifier notifier(
            {}, &center, [&now] { return now; }, &settings);
        QVERIFY(TestAwait::await(notifier.isAuthorized()));
        notifier.schedule({ 2, 3, 4, 5, 6 });
        QCOMPARE(
            notifier.nextFireTime(), QDateTime(QDate(2026, 3, 11), QTime(18, 0), QTimeZone::systemTimeZone()).toUTC());
        QVERIFY(center.sent.isEmpty());
        now = now.addSecs(90);
        notifier.recompute();
        QTRY_COMPARE_WITH_TIMEOUT(center.sent.size(), 1, 10000);
        const auto [reminder, id] = center.sent.first();
        QVERIFY2(id && *id != 0, "the server took no notification");
        QVERIFY(!reminder.summary.isEmpty());

        // The server knows the notification by that id: closing it is answered with its own signal.
        QSignalSpy closed(&center, &DesktopNotifications::closed);
        QCoro::waitFor(center.close(*id));
        QTRY_VERIFY_WITH_TIMEOUT(closed.contains(QVariantList { QVariant::fromValue(*id) }), 10000);
    }
};

TALLYDAY_TEST(NotifierLiveTest)
#include "NotifierLiveTest.moc"

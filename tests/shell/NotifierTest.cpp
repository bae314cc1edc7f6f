#include "TestRegistry.h"

#include "FakeNotificationServer.h"
#include "ZoneGuard.h"
#include "platform/DesktopNotifications.h"
#include "shell/Notifier.h"

#include <QtTest>

#include <QCoro/QCoroTask>
#include <QSettings>
#include <QTemporaryDir>

#include <ctime>

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

QSet<int> days(std::initializer_list<int> list)
{
    return QSet<int>(list.begin(), list.end());
}

} // namespace

class NotifierTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Daylight saving begins on 31 March 2024 and ends on 27 October 2024 in Berlin.
        m_zone.emplace("Europe/Berlin");
        QVERIFY(m_settingsDir.isValid());
    }

    void cleanupTestCase() { m_zone.reset(); }

    void init()
    {
        m_settings = std::make_unique<QSettings>(
            m_settingsDir.filePath(QStringLiteral("settings-%1.ini").arg(++m_settingsCount)), QSettings::IniFormat);
    }

    void cleanup() { m_server.reset(); }

    void kinds_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<int>("kind");
        QTest::newRow("daily-3") << "daily-3" << int(Notifier::Kind::daily);
        QTest::newRow("weekly") << "weekly" << int(Notifier::Kind::weekly);
        QTest::newRow("update") << "update" << int(Notifier::Kind::update);
        QTest::newRow("update prefix is daily") << "update-2" << int(Notifier::Kind::daily);
        QTest::newRow("anything else") << "other" << int(Notifier::Kind::daily);
    }

    void kinds()
    {
        QFETCH(QString, identifier);
        QFETCH(int, kind);
        QCOMPARE(int(Notifier::kindOfIdentifier(identifier)), kind);
        QCOMPARE(Notifier::kind(QStringLiteral("weekly")), std::optional(Notifier::Kind::weekly));
        QVERIFY(!Notifier::kind(QStringLiteral("Weekly")));
    }

    void remindersForWorkDays_data()
    {
        QTest::addColumn<QSet<int>>("workDays");
        QTest::addColumn<QStringList>("identifiers");
        QTest::newRow("weekdays") << days({ 6, 2, 4, 3, 5 })
                                  << QStringList { "daily-2", "daily-3", "daily-4", "daily-5", "daily-6", "weekly" };
        QTest::newRow("none") << QSet<int> {} << QStringList { "weekly" };
        QTest::newRow("weekend without Friday") << days({ 1, 7 }) << QStringList { "daily-1", "daily-7", "weekly" };
        QTest::newRow("not weekdays") << days({ 0, 8, 3 }) << QStringList { "daily-3", "weekly" };
    }

    void remindersForWorkDays()
    {
        QFETCH(QSet<int>, workDays);
        QFETCH(QStringList, identifiers);
        const auto reminders = Notifier::reminders(workDays);
        QStringList seen;
        for (const auto& r : reminders) {
            seen.append(r.identifier);
            if (r.identifier == QLatin1String("weekly")) {
                QCOMPARE(r.weekday, 6);
                QCOMPARE(r.hour, 16);
                QCOMPARE(r.title, QStringLiteral("주간보고 초안이 준비됐어요"));
            } else {
                QCOMPARE(r.identifier, QStringLiteral("daily-%1").arg(r.weekday));
                QCOMPARE(r.hour, 18);
                QCOMPARE(r.title, QStringLiteral("오늘 한 일을 확인하세요"));
                QCOMPARE(r.body, QStringLiteral("초안이 준비됐어요. 확인하고 확정하면 1분이면 끝나요."));
            }
            QCOMPARE(r.minute, 0);
        }
        QCOMPARE(seen, identifiers);
    }

    void nextFireAcrossDaylightSaving_data()
    {
        QTest::addColumn<int>("weekday");
        QTest::addColumn<int>("hour");
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<QDateTime>("expected");
        // Saturday noon in winter time; Monday 18:00 is already summer time (UTC+2).
        QTest::newRow("Monday after the spring change") << 2 << 18 << utc(2024, 3, 30, 11, 0) << utc(2024, 4, 1, 16, 0);
        // Sunday 00:30 local, the night of the change: 18:00 the same day in summer time.
        QTest::newRow("on the day of the change") << 1 << 18 << utc(2024, 3, 30, 23, 30) << utc(2024, 3, 31, 16, 0);
        QTest::newRow("later the same day") << 6 << 16 << utc(2024, 3, 29, 14, 59) << utc(2024, 3, 29, 15, 0);
        QTest::newRow("exactly at the time is next week")
            << 6 << 16 << utc(2024, 3, 29, 15, 0) << utc(2024, 4, 5, 14, 0);
        QTest::newRow("Monday after the autumn change")
            << 2 << 18 << utc(2024, 10, 25, 12, 0) << utc(2024, 10, 28, 17, 0);
        QTest::newRow("Saturday") << 7 << 18 << utc(2024, 10, 25, 12, 0) << utc(2024, 10, 26, 16, 0);
    }

    void nextFireAcrossDaylightSaving()
    {
        QFETCH(int, weekday);
        QFETCH(int, hour);
        QFETCH(QDateTime, after);
        QFETCH(QDateTime, expected);
        const Notifier::Reminder reminder { QStringLiteral("r"), {}, {}, weekday, hour, 0 };
        const QDateTime next = Notifier::nextFire(reminder, after);
        QCOMPARE(next, expected);
        QCOMPARE(next.toLocalTime().time(), QTime(hour, 0));
    }

    void enabledSetting_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: key absent
        QTest::addColumn<bool>("enabled");
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("not a Boolean") << QVariant(QStringLiteral("nein")) << true;
        QTest::newRow("a number") << QVariant(0) << true;
    }

    void enabledSetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, enabled);
        if (stored.isValid())
            m_settings->setValue(QStringLiteral("notificationsEnabled"), stored);
        m_settings->sync();
        // Read back from disk as the next launch would.
        QSettings reread(m_settings->fileName(), QSettings::IniFormat);
        FreedesktopNotifications none(QDBusConnection::sessionBus(), QStringLiteral("org.tallyday.test.NoServer"));
        Notifier notifier(
            {}, &none, [] { return utc(2024, 5, 1, 8, 0); }, &reread);
        QCOMPARE(notifier.isEnabled(), enabled);
        notifier.schedule(days({ 2, 3, 4, 5, 6 }));
        QCOMPARE(notifier.pending().size(), enabled ? 6 : 0);
        QCOMPARE(notifier.nextFireTime().isValid(), enabled);
        // Scheduling again replaces everything: still one reminder per identifier.
        notifier.schedule(days({ 2, 3 }));
        QCOMPARE(notifier.pending().size(), enabled ? 3 : 0);
    }

    void remindersFireOnTimeAndOnce()
    {
        startServer();
        if (!m_server)
            return;
        QDateTime now = utc(2024, 5, 1, 15, 59); // Wednesday 17:59 in Berlin
        Notifier notifier(
            {}, m_center.get(), [&now] { return now; }, m_settings.get());
        notifier.schedule(days({ 2, 3, 4, 5, 6 }));
        QCOMPARE(notifier.nextFireTime(), utc(2024, 5, 1, 16, 0));
        settle();
        QVERIFY(m_server->calls.isEmpty());

        now = utc(2024, 5, 1, 16, 0).addSecs(1);
        notifier.recompute();
        QTRY_COMPARE(m_server->calls.size(), 1);
        const auto call = m_server->calls.constFirst();
        QCOMPARE(call.summary, QStringLiteral("오늘 한 일을 확인하세요"));
        QCOMPARE(call.body, QStringLiteral("초안이 준비됐어요. 확인하고 확정하면 1분이면 끝나요."));
        QCOMPARE(call.appName, QStringLiteral("Tallyday"));
        QVERIFY(call.hints.contains(QStringLiteral("sound-name")));
        QVERIFY(call.actions.contains(QStringLiteral("default")));

        now = now.addSecs(30);
        notifier.recompute();
        settle();
        QCOMPARE(m_server->calls.size(), 1);
        QCOMPARE(notifier.nextFireTime(), utc(2024, 5, 2, 16, 0));

        // Asleep from Thursday morning to Friday 17:00: the missed Thursday reminder and Friday's
        // weekly reminder are each shown once on wake.
        now = utc(2024, 5, 2, 6, 0);
        notifier.recompute();
        now = utc(2024, 5, 3, 15, 0);
        notifier.recompute();
        QTRY_COMPARE(m_server->calls.size(), 3);
        settle();
        QStringList summaries;
        for (const auto& c : std::as_const(m_server->calls))
            summaries.append(c.summary);
        QCOMPARE(summaries,
            (QStringList { "오늘 한 일을 확인하세요", "오늘 한 일을 확인하세요", "주간보고 초안이 준비됐어요" }));
    }

    // Withdrawn once the server's id is known, or while the notice that replaces it is on its way
    // (the server has it, its answer has not come back): either way the one notice goes, once.
    void updateNoticeReplacesAndWithdraws_data()
    {
        QTest::addColumn<bool>("whileOnItsWay");
        QTest::newRow("once shown") << false;
        QTest::newRow("while the replacement is on its way") << true;
    }

    void updateNoticeReplacesAndWithdraws()
    {
        QFETCH(bool, whileOnItsWay);
        startServer();
        if (!m_server)
            return;
        Notifier notifier(
            {}, m_center.get(), [] { return utc(2024, 5, 1, 8, 0); }, m_settings.get());
        m_settings->setValue(QStringLiteral("notificationsEnabled"), false); // notices go out anyway
        notifier.announceUpdate(QStringLiteral("1.4"), false);
        QTRY_COMPARE(m_server->calls.size(), 1);
        QCOMPARE(m_server->calls[0].summary, QStringLiteral("Tallyday 1.4이 나왔어요"));
        QCOMPARE(m_server->calls[0].body, QStringLiteral("눌러서 업데이트하세요. 기록은 그대로 남습니다."));
        QCOMPARE(m_server->calls[0].hints.value(QStringLiteral("suppress-sound")).toBool(), true);
        QVERIFY(!m_server->calls[0].hints.contains(QStringLiteral("sound-name")));
        QCOMPARE(m_server->calls[0].replacesId, 0u);

        if (whileOnItsWay)
            m_server->onNotify = [&notifier](const FakeNotificationServer::Call&) {
                notifier.removeDelivered(QStringLiteral("update"));
            };
        notifier.announceUpdate(QStringLiteral("1.4"), true);
        QTRY_COMPARE(m_server->calls.size(), 2);
        QCOMPARE(m_server->calls[1].summary, QStringLiteral("Tallyday 1.4 설치 준비가 됐어요"));
        QCOMPARE(m_server->calls[1].body,
            QStringLiteral("눌러서 지금 설치하고 다시 시작하세요(몇 초). 기록은 그대로 남습니다."));
        QCOMPARE(m_server->calls[1].replacesId, m_server->calls[0].id);

        // The notifier has the server's answer, and whatever it sent on it reached the server.
        settle();
        if (!whileOnItsWay)
            notifier.removeDelivered(QStringLiteral("update"));
        settle();
        QCOMPARE(m_server->closedIds, QList<uint> { m_server->calls[1].id });
    }

    // Notices that follow each other before the server has answered still replace one another;
    // of those waiting, only the newest goes out.
    void quickNoticesReplaceEachOther()
    {
        startServer();
        if (!m_server)
            return;
        Notifier notifier(
            {}, m_center.get(), [] { return utc(2024, 5, 1, 8, 0); }, m_settings.get());
        notifier.announceUpdate(QStringLiteral("1.4"), false);
        notifier.announceUpdate(QStringLiteral("1.5"), false);
        notifier.announceUpdate(QStringLiteral("1.5"), true);
        QTRY_COMPARE(m_server->calls.size(), 2);
        settle();
        QCOMPARE(m_server->calls.size(), 2);
        QCOMPARE(m_server->calls[1].summary, QStringLiteral("Tallyday 1.5 설치 준비가 됐어요"));
        QCOMPARE(m_server->calls[1].replacesId, m_server->calls[0].id);
    }

    void clicksOpenTheirKind()
    {
        startServer();
        if (!m_server)
            return;
        QList<Notifier::Kind> opened;
        QDateTime now = utc(2024, 5, 3, 13, 59); // Friday 15:59
        Notifier notifier([&opened](Notifier::Kind k) { opened.append(k); }, m_center.get(), [&now] { return now; },
            m_settings.get());
        notifier.schedule(days({ 6 }));
        now = utc(2024, 5, 3, 16, 1); // 18:01: both the weekly and the Friday reminder are due
        notifier.recompute();
        notifier.announceUpdate(QStringLiteral("2.0"), false);
        QTRY_COMPARE(m_server->calls.size(), 3);
        settle(); // the notifier has the server's ids

        auto idOf = [this](const QString& summaryStart) {
            for (const auto& c : std::as_const(m_server->calls)) {
                if (c.summary.startsWith(summaryStart))
                    return c.id;
            }
            return 0u;
        };
        m_server->emitSignal(
            QStringLiteral("ActionInvoked"), { idOf(QStringLiteral("오늘")), QStringLiteral("default") });
        m_server->emitSignal(
            QStringLiteral("ActionInvoked"), { idOf(QStringLiteral("주간")), QStringLiteral("default") });
        m_server->emitSignal(
            QStringLiteral("ActionInvoked"), { idOf(QStringLiteral("Tallyday")), QStringLiteral("default") });
        QTRY_COMPARE(opened.size(), 3);
        QCOMPARE(
            opened, (QList<Notifier::Kind> { Notifier::Kind::daily, Notifier::Kind::weekly, Notifier::Kind::update }));

        // A notification of another program, and a click signal sent by a peer that is not the server.
        m_server->emitSignal(QStringLiteral("ActionInvoked"), { 999u, QStringLiteral("default") });
        QDBusConnection intruder
            = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("intruder"));
        QDBusMessage spoof = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        spoof << idOf(QStringLiteral("주간")) << QStringLiteral("default");
        intruder.send(spoof);
        // The bus has passed the spoof on once it answered the intruder's next call, so a click the
        // server sends now reaches us after it; that click names another notification, so the two
        // cannot be taken for each other.
        QVERIFY(intruder.interface()->isServiceRegistered(FreedesktopNotifications::serviceName).value());
        QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
        m_server->emitSignal(
            QStringLiteral("ActionInvoked"), { idOf(QStringLiteral("Tallyday")), QStringLiteral("default") });
        using K = Notifier::Kind;
        QTRY_COMPARE(opened, (QList<K> { K::daily, K::weekly, K::update, K::update }));

        // Once the server closed a notification its id means nothing to us any more; a click on a
        // notification still shown, sent last, marks the end.
        m_server->emitSignal(QStringLiteral("NotificationClosed"), { idOf(QStringLiteral("오늘")), 2u });
        m_server->emitSignal(
            QStringLiteral("ActionInvoked"), { idOf(QStringLiteral("오늘")), QStringLiteral("default") });
        m_server->emitSignal(
            QStringLiteral("ActionInvoked"), { idOf(QStringLiteral("주간")), QStringLiteral("default") });
        QTRY_COMPARE(opened, (QList<K> { K::daily, K::weekly, K::update, K::update, K::weekly }));
    }

    void noServerShowsNothingAndFailsNothing()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        FreedesktopNotifications none(QDBusConnection::sessionBus(), QStringLiteral("org.tallyday.test.NoServer"));
        Notifier notifier(
            {}, &none, [] { return utc(2024, 5, 1, 16, 1); }, m_settings.get());
        QCOMPARE(QCoro::waitFor(notifier.isAuthorized()), false);
        QCOMPARE(QCoro::waitFor(notifier.requestPermission()), false);
        QCOMPARE(QCoro::waitFor(none.notify({ QStringLiteral("t"), QStringLiteral("b"), false, 0 })), std::nullopt);
        notifier.announceUpdate(QStringLiteral("1.0"), false);
        notifier.removeDelivered(QStringLiteral("update"));
        // The bus's refusal of the notice has come back by the time it refuses a later call.
        QCOMPARE(QCoro::waitFor(none.serverAnswers()), false);
    }

    void authorizedWhenServerAnswers()
    {
        startServer();
        if (!m_server)
            return;
        Notifier notifier({}, m_center.get(), {}, m_settings.get());
        QCOMPARE(QCoro::waitFor(notifier.isAuthorized()), true);
    }

private:
    // Every call sent to the server before has been handled once it answered a later one (one
    // connection keeps its order); a second round lets what the notifier sent on the answers of
    // the first reach the server too.
    void settle()
    {
        for (int round = 0; round < 2; ++round)
            QVERIFY(QCoro::waitFor(m_center->serverAnswers()));
    }

    // Skips the test (the caller returns when this leaves `m_server` empty) without a session bus.
    void startServer()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        auto server = std::make_unique<FakeNotificationServer>(QStringLiteral("fake-notifications"));
        if (!server->start())
            QSKIP("the notification name is taken by a server that does not give it up");
        m_server = std::move(server);
        m_center = std::make_unique<FreedesktopNotifications>();
    }

    std::optional<ZoneGuard> m_zone;
    QTemporaryDir m_settingsDir;
    int m_settingsCount = 0;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<FakeNotificationServer> m_server;
    std::unique_ptr<FreedesktopNotifications> m_center;
};

TALLYDAY_TEST(NotifierTest)
#include "NotifierTest.moc"

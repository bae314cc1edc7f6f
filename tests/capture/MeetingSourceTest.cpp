#include "Await.h"
#include "TestRegistry.h"

#include "FakeCaptureEnvironment.h"
#include "SourcesFixture.h"
#include "ZoneGuard.h"
#include "capture/Capture.h"
#include "capture/CaptureJournal.h"
#include "capture/MeetingSource.h"
#include "core/JournalReader.h"

#include <QSettings>
#include <QtTest>

namespace {

// One meeting of 10 March 2025, 08:00 to 09:00 UTC.
QByteArray meeting(const QByteArray& uid)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid
        + "\r\nSUMMARY:회의\r\nDTSTART:20250310T080000Z\r\nDTEND:20250310T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

} // namespace

// The tick reads the day's meetings at most once a minute, at once after the choice of calendars
// changed, and not at all when the calendar is switched off.
class MeetingSourceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    std::optional<ZoneGuard> m_zone;
    QString m_folder;
    QDateTime m_now;
    const QDateTime m_start = QDateTime(QDate(2025, 3, 10), QTime(7, 0), QTimeZone::utc());

    std::unique_ptr<Capture> capture(bool readsCalendar)
    {
        CaptureEnvironment environment
            = fakeCaptureEnvironment([this] { return m_now; }, m_settings.get(), m_home->path());
        environment.readsCalendar = readsCalendar;
        return std::make_unique<Capture>(EventStore::inMemory(), environment);
    }

    void tickAt(Capture& capture, qint64 seconds)
    {
        m_now = m_start.addSecs(seconds);
        capture.tick();
    }

    // Reads of the calendar take turns: once a read asked for now has ended, so has any read the
    // ticks before it started, and what that read found has reached the controller.
    void readsBeforeHaveEnded(Capture& capture)
    {
        TestAwait::await(capture.calendarSource().readMeetings(m_start, m_start.addDays(1)));
    }

private Q_SLOTS:
    void init()
    {
        m_zone.emplace("Asia/Seoul");
        m_home = std::make_unique<TemporaryHome>();
        m_settings = std::make_unique<QSettings>(m_home->file(QStringLiteral("settings.ini")), QSettings::IniFormat);
        m_folder = m_home->file(QStringLiteral("calendars"));
        m_settings->setValue(QStringLiteral("calendarFolder"), m_folder);
        writeFile(m_folder + QStringLiteral("/team/a.ics"), meeting("a"));
    }
    void cleanup() { m_zone.reset(); }

    void ticksReadAtMostOnceAMinute()
    {
        const auto source = capture(true);
        tickAt(*source, 0);
        QVERIFY(source->hasCalendarAccess());
        QTRY_COMPARE(source->meetings().size(), 1);

        writeFile(m_folder + QStringLiteral("/team/b.ics"), meeting("b"));
        tickAt(*source, MeetingSource::readIntervalSeconds);
        readsBeforeHaveEnded(*source);
        QCOMPARE(source->meetings().size(), 1);
        tickAt(*source, MeetingSource::readIntervalSeconds + 1);
        QTRY_COMPARE(source->meetings().size(), 2);

        // A change of the chosen calendars is read at once.
        writeFile(m_folder + QStringLiteral("/team/c.ics"), meeting("c"));
        tickAt(*source, MeetingSource::readIntervalSeconds + 2);
        readsBeforeHaveEnded(*source);
        QCOMPARE(source->meetings().size(), 2);
        source->setMeetingCalendar(QStringLiteral("team"), true);
        QTRY_COMPARE(source->meetings().size(), 3);
    }

    void withoutTheCalendarNothingIsRead()
    {
        const auto source = capture(false);
        tickAt(*source, 0);
        QVERIFY(source->hasCalendarAccess()); // nothing to ask the user for
        readsBeforeHaveEnded(*source);
        QVERIFY(source->meetings().isEmpty());
        QVERIFY(TestAwait::await(captureJournal(*source)->events(m_start.addDays(-7))).events.isEmpty());
    }
};

TALLYDAY_TEST(MeetingSourceTest)
#include "MeetingSourceTest.moc"

#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/MeetingSource.h"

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

// The day's meetings are read at most once a minute, at once after readAgain(), and not at all by a
// source that does not read the calendar.
class MeetingSourceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    QString m_folder;
    const QDateTime m_dayStart = QDateTime(QDate(2025, 3, 10), QTime(0, 0), QTimeZone::utc());
    const QDateTime m_now = QDateTime(QDate(2025, 3, 10), QTime(7, 0), QTimeZone::utc());

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<TemporaryHome>();
        m_settings = std::make_unique<QSettings>(m_home->file(QStringLiteral("settings.ini")), QSettings::IniFormat);
        m_folder = m_home->file(QStringLiteral("calendars"));
        m_settings->setValue(QStringLiteral("calendarFolder"), m_folder);
        writeFile(m_folder + QStringLiteral("/team/a.ics"), meeting("a"));
    }

    void readsAtMostOnceAMinute()
    {
        MeetingSource source(m_settings.get(), true);
        const auto first = source.poll(m_now, m_dayStart);
        QVERIFY(first);
        QVERIFY(first->hasAccess);
        QCOMPARE(first->meetings.size(), 1);

        writeFile(m_folder + QStringLiteral("/team/b.ics"), meeting("b"));
        QVERIFY(!source.poll(m_now.addSecs(MeetingSource::readIntervalSeconds), m_dayStart));
        const auto later = source.poll(m_now.addSecs(MeetingSource::readIntervalSeconds + 1), m_dayStart);
        QVERIFY(later);
        QCOMPARE(later->meetings.size(), 2);

        writeFile(m_folder + QStringLiteral("/team/c.ics"), meeting("c"));
        QVERIFY(!source.poll(m_now.addSecs(MeetingSource::readIntervalSeconds + 2), m_dayStart));
        source.readAgain();
        const auto again = source.poll(m_now.addSecs(MeetingSource::readIntervalSeconds + 3), m_dayStart);
        QVERIFY(again);
        QCOMPARE(again->meetings.size(), 3);
    }

    void withoutTheCalendarNothingIsRead()
    {
        MeetingSource source(m_settings.get(), false);
        const auto reading = source.poll(m_now, m_dayStart);
        QVERIFY(reading);
        QVERIFY(reading->hasAccess); // nothing to ask the user for
        QVERIFY(reading->meetings.isEmpty());
        QVERIFY(source.meetings(m_dayStart, m_dayStart.addDays(1)).isEmpty());
    }
};

TALLYDAY_TEST(MeetingSourceTest)
#include "MeetingSourceTest.moc"

/*
 * Tests CalendarSource, which reads meetings from a folder of iCalendar files named in the
 * settings. It covers which calendars are chosen by default and by stored overrides, how a read
 * for one day is cut to that day, how each parsed file is kept until it changes, that git's user
 * address is asked off the calling thread, and that a missing folder is made on request.
 * initTestCase pins the Seoul zone and builds one temporary home shared by most tests, so each
 * test that adds or rewrites a file puts the folder back before it ends.
 */
#include "TestRegistry.h"

#include "CalendarTexts.h"
#include "SlowGit.h"
#include "SourcesFixture.h"
#include "ZoneGuard.h"
#include "capture/CalendarSource.h"

#include <QCoroTask>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>
#include <memory>
#include <vector>

using Overrides = QHash<QString, bool>;
using Identifiers = QSet<QString>;

using namespace CalendarTexts;

class CalendarSourceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> home;
    // Emplaced with "Asia/Seoul" in initTestCase and held for the life of the test object, so
    // every test reads in that zone.
    std::optional<ZoneGuard> zone;
    std::unique_ptr<QSettings> settings;
    QString folder;

    // The Seoul day of the date, as UTC instants.
    static std::pair<QDateTime, QDateTime> seoulDay(const QDate& day)
    {
        const QDateTime start(day, QTime(0, 0), QTimeZone("Asia/Seoul"));
        // Seoul keeps no daylight saving, so the day is always 24 hours: 2025-03-10 gives
        // 2025-03-09T15:00Z to 2025-03-10T15:00Z.
        return { start.toUTC(), start.addDays(1).toUTC() };
    }

private Q_SLOTS:
    void initTestCase()
    {
        zone.emplace("Asia/Seoul");
        home = std::make_unique<TemporaryHome>();
        // The user's address: meetings it declined are dropped, and a calendar titled with it is
        // what gets chosen by default.
        writeFile(home->file(QStringLiteral(".gitconfig")), "[user]\n\temail = me@example.com\n");
        settings = std::make_unique<QSettings>(home->file(QStringLiteral("settings.ini")), QSettings::IniFormat);
        folder = home->file(QStringLiteral("calendars"));
        settings->setValue(QStringLiteral("calendarFolder"), folder);
        // A directory is one calendar titled by its displayname file, as calendarsAndTheirChoice
        // expects "팀 일정".
        writeFile(folder + QStringLiteral("/team/displayname"), "팀 일정\n");
        writeFile(folder + QStringLiteral("/team/weekly.ics"), calendar(weekly));
        writeFile(folder + QStringLiteral("/team/standup.ics"), calendar(standup));
        writeFile(folder + QStringLiteral("/team/allday.ics"), calendar(allDay));
        writeFile(folder + QStringLiteral("/team/declined.ics"), calendar(declined));
        writeFile(folder + QStringLiteral("/team/tentative.ics"), calendar(tentativeWithoutTitle));
        // A loose .ics file takes its title from X-WR-CALNAME, and it has no account.
        writeFile(folder + QStringLiteral("/holidays.ics"), calendar(holiday, "X-WR-CALNAME:공휴일\r\n"));
    }

    void chosen_data()
    {
        QTest::addColumn<Overrides>("overrides");
        QTest::addColumn<Identifiers>("expected");
        // Only P is titled with an address, so account X keeps just P. Account Y has no such
        // title, so all of Y is kept except H, which is flagged true and is left out until
        // overridden.
        QTest::newRow("default rule") << Overrides {} << Identifiers { "P", "R", "S" };
        QTest::newRow("override on") << Overrides { { "Q", true } } << Identifiers { "P", "Q", "R", "S" };
        QTest::newRow("override off") << Overrides { { "P", false } } << Identifiers { "R", "S" };
        QTest::newRow("subscription on") << Overrides { { "H", true } } << Identifiers { "P", "R", "S", "H" };
    }
    void chosen()
    {
        QFETCH(Overrides, overrides);
        const QList<MeetingCalendars::Info> calendars { { "P", "me@work.com", "X", false },
            { "Q", "Holidays", "X", false }, { "R", "Team", "Y", false }, { "S", "Home", "Y", false },
            { "H", "Subscribed", "Y", true } };
        QTEST(MeetingCalendars::chosen(calendars, overrides), "expected");
    }

    void withoutAnyAddressEveryOwnCalendarIsChosen()
    {
        const QList<MeetingCalendars::Info> calendars { { "A", "Work", "X", false }, { "B", "Home", "Y", false },
            { "C", "Birthdays", "Y", true } };
        // Without any address-titled calendar, every calendar not flagged true is chosen, and C
        // stays out.
        QCOMPARE(MeetingCalendars::chosen(calendars, {}), (QSet<QString> { "A", "B" }));
    }

    // The days of a week asked for together come out as the synchronous read gives them, and a
    // file is parsed once for them: what it held is kept until its size or time changes.
    void aFileIsParsedOncePerChange()
    {
        CalendarSource source(settings.get());
        // This source starts with nothing kept, and its synchronous read is the reference each
        // overlapping read is compared to.
        CalendarSource fresh(settings.get());
        std::vector<QCoro::Task<QList<ActivityEvent>>> week;
        for (int day = 10; day <= 16; ++day) {
            const auto [from, to] = seoulDay(QDate(2025, 3, day));
            // All seven tasks are started before any is awaited, so their reads overlap.
            week.push_back(source.readMeetings(from, to));
        }
        for (int day = 10; day <= 16; ++day) {
            const auto [from, to] = seoulDay(QDate(2025, 3, day));
            QCOMPARE(describe(QCoro::waitFor(std::move(week[day - 10]))), describe(fresh.meetings(from, to)));
        }

        // The same size and time: the kept meetings stand, a later week included.
        const QString path = folder + QStringLiteral("/team/weekly.ics");
        const QByteArray original = readFile(path);
        const QDateTime modified = QFileInfo(path).lastModified();
        // The old modification time is put back after writing, so only the content differs and the
        // kept copy has nothing to notice.
        auto rewrite = [&](const QByteArray& text, const QDateTime& at) {
            writeFile(path, text);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(at, QFileDevice::FileModificationTime));
        };
        QByteArray renamed = original;
        // Both words are two Hangul syllables of three UTF-8 bytes each, so the size stays the
        // same, as the next line checks.
        renamed.replace("SUMMARY:주간 회의\r\n", "SUMMARY:주간 모임\r\n");
        QCOMPARE(renamed.size(), original.size());
        rewrite(renamed, modified);
        // A week after the one read above, so the kept parse must still hold the weekly meeting's
        // later occurrences.
        const auto [from, to] = seoulDay(QDate(2025, 3, 31));
        QCOMPARE(describe(QCoro::waitFor(source.readMeetings(from, to))),
            (QStringList { "00:00-00:15 Standup cal:standup-1", "01:00-02:00 주간 회의 cal:weekly-1" }));
        // A new time: read again.
        rewrite(renamed, modified.addSecs(60));
        QCOMPARE(describe(QCoro::waitFor(source.readMeetings(from, to))),
            (QStringList { "00:00-00:15 Standup cal:standup-1", "01:00-02:00 주간 모임 cal:weekly-1" }));
        // Puts back the original text and time for the tests that follow.
        rewrite(original, modified);
    }

    // The user's address from git is asked on the reading worker: a git that has not answered yet
    // holds up nothing of the calling thread, and the meeting the user declined is still left out.
    void gitsAddressIsAskedOffTheCallingThread()
    {
        CalendarSource source(settings.get());
        const auto [from, to] = seoulDay(QDate(2025, 3, 10));
        std::optional<QList<ActivityEvent>> meetings;
        {
            // Held until let go, or for half a minute for a read that waits for git itself.
            SlowGitConfig slow(home->file(QStringLiteral(".gitconfig")), std::chrono::seconds(30));
            auto read = [&]() -> QCoro::Task<> { meetings = co_await source.readMeetings(from, to); };
            // Started without being awaited: it suspends inside readMeetings and fills meetings
            // only once the read completes.
            read();
            QTRY_VERIFY_WITH_TIMEOUT(slow.readerWaits(), 15000);
            QCOMPARE(slow.servedBeforeLetGo(), 0);
            // The calling thread came back here while git still held its answer.
            QVERIFY(!meetings);
            slow.letGo();
            QTRY_VERIFY_WITH_TIMEOUT(meetings.has_value(), 15000);
            QCOMPARE(slow.servedBeforeLetGo(), 0);
        }
        // The team's meetings for that day and the holiday, with the declined one already dropped.
        QCOMPARE(meetings->size(), 4);
        for (const ActivityEvent& meeting : *meetings)
            QVERIFY(meeting.title != QStringLiteral("안 가는 회의"));
    }

    void calendarsAndTheirChoice()
    {
        writeFile(folder + QStringLiteral("/google/me@example.com/displayname"), "me@example.com");
        writeFile(folder + QStringLiteral("/google/me@example.com/a.ics"), calendar(holiday));
        writeFile(folder + QStringLiteral("/google/contacts/displayname"), "Contacts");
        CalendarSource source(settings.get());
        // The pair holds every calendar found, then the ids chosen from them.
        const auto [all, chosen] = source.calendars();
        QStringList described;
        for (const auto& calendar : all)
            described.append(calendar.info.id + "|" + calendar.info.title + "|" + calendar.info.account);
        // Directories under google become calendars of the "google" account, and the list comes
        // out sorted by id.
        QCOMPARE(described,
            (QStringList { "google/contacts|Contacts|google", "google/me@example.com|me@example.com|google",
                "holidays.ics|공휴일|", "team|팀 일정|" }));
        // google/contacts is left out because its account has a calendar titled with the user's
        // address.
        QCOMPARE(chosen, (QSet<QString> { "google/me@example.com", "holidays.ics", "team" }));
        // Removed so the later reads see only the team directory and holidays.ics.
        QVERIFY(QDir(folder + QStringLiteral("/google")).removeRecursively());
    }

    // A loose file is a calendar of its own: an export titled with an address leaves the others on.
    void eachLooseFileIsACalendarOfItsOwn()
    {
        // A loose file has no account, so this address-titled export does not switch off
        // holidays.ics.
        writeFile(folder + QStringLiteral("/me.ics"), calendar(holiday, "X-WR-CALNAME:me@example.com\r\n"));
        const QSet<QString> chosen = CalendarSource(settings.get()).calendars().second;
        // Removed before the comparison, so a failing check still leaves the folder as it was.
        QVERIFY(QFile::remove(folder + QStringLiteral("/me.ics")));
        QCOMPARE(chosen, (QSet<QString> { "holidays.ics", "me.ics", "team" }));
    }

    // A day holds the part of a meeting that falls in it: one of two million years lasts the longest
    // a meeting may from its start, at most a whole day of it on each day.
    void aDayShowsAtMostTheDay_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("hours"); // -1: not on that day
        QTest::newRow("its first day, from 10:00") << QDate(2025, 3, 10) << 14;
        QTest::newRow("a day in between") << QDate(2025, 3, 12) << 24;
        // A meeting counts for at most maxMeetingDays from its start, so from 10:00 it ends at
        // 10:00 on this day.
        const QDate last = QDate(2025, 3, 10).addDays(CalendarReader::maxMeetingDays);
        QTest::newRow("its last day, until 10:00") << last << 10;
        QTest::newRow("after the longest a meeting lasts") << last.addDays(1) << -1;
    }
    void aDayShowsAtMostTheDay()
    {
        QFETCH(QDate, day);
        QFETCH(int, hours);
        const QString path = folder + QStringLiteral("/team/long.ics");
        writeFile(path,
            calendar("BEGIN:VEVENT\r\nUID:long-1\r\nSUMMARY:긴 회의\r\nDTSTART;TZID=Asia/Seoul:20250310T100000\r\n"
                     "DURATION:P99999999W\r\nEND:VEVENT\r\n"));
        CalendarSource source(settings.get());
        const auto [from, to] = seoulDay(day);
        QList<ActivityEvent> found;
        for (const ActivityEvent& meeting : QCoro::waitFor(source.readMeetings(from, to)))
            if (meeting.title == QStringLiteral("긴 회의"))
                found.append(meeting);
        QVERIFY(QFile::remove(path));
        QCOMPARE(found.size(), hours < 0 ? 0 : 1);
        if (hours >= 0)
            QCOMPARE(found.first().start.secsTo(found.first().end), qint64(hours) * 3600);
    }

    void overridesChangeTheNextRead()
    {
        CalendarSource source(settings.get());
        const auto [from, to] = seoulDay(QDate(2025, 3, 10));
        // Stored in the settings under meetingCalendars, which overrides() reads back.
        source.setOverride(QStringLiteral("team"), false);
        QCOMPARE(source.overrides(), (QHash<QString, bool> { { "team", false } }));
        QCOMPARE(describe(source.meetings(from, to)), QStringList { "08:00-09:00 휴일 행사 cal:holiday-1" });
        source.setOverride(QStringLiteral("holidays.ics"), false);
        QVERIFY(source.meetings(from, to).isEmpty());
        // With the key gone the default choice is back, so the source reads overrides from the
        // settings again at each read.
        settings->remove(QStringLiteral("meetingCalendars"));
        QCOMPARE(source.meetings(from, to).size(), 4);
    }

    void overridesOfAnotherFormAreIgnored_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("a text") << QVariant(QStringLiteral("team"));
        QTest::newRow("a list") << QVariant(QStringList { "team" });
        // One value that is not a boolean discards the whole map, including the valid "team"
        // entry.
        QTest::newRow("a value that is not a boolean") << QVariant(QVariantMap { { "team", false }, { "x", "yes" } });
    }
    void overridesOfAnotherFormAreIgnored()
    {
        QFETCH(QVariant, stored);
        settings->setValue(QStringLiteral("meetingCalendars"), stored);
        CalendarSource source(settings.get());
        QVERIFY(source.overrides().isEmpty());
        settings->remove(QStringLiteral("meetingCalendars"));
    }

    void fixedMeetingsReplaceTheCalendar()
    {
        // Without settings only the fixed list is read.
        CalendarSource source(nullptr);
        const QDateTime f(QDate(2025, 3, 10), QTime(0, 0), QTimeZone::utc());
        const QDateTime t = f.addDays(1);
        auto at = [](const QDateTime& start, const QString& title) {
            ActivityEvent event;
            event.kind = ActivityEvent::Kind::calendar;
            event.start = start;
            event.end = start.addSecs(1800);
            event.title = title;
            return event;
        };
        source.fixed = QList<ActivityEvent> { at(t, "at the end"), at(f, "at the start"), at(f.addSecs(-1), "before") };
        // Meetings are picked by a start in [f, t): "at the end" starts exactly at t, and "before"
        // starts one second early, even though it runs into the day.
        QCOMPARE(describe(source.meetings(f, t)), QStringList { "00:00-00:30 at the start <none>" });
    }

    void withoutTheFolderThereIsNoAccess()
    {
        QSettings elsewhere(home->file(QStringLiteral("other.ini")), QSettings::IniFormat);
        const QString missing = home->file(QStringLiteral("data/no-calendars"));
        elsewhere.setValue(QStringLiteral("calendarFolder"), missing);
        CalendarSource source(&elsewhere);
        QVERIFY(!source.hasFullAccess());
        const auto [from, to] = seoulDay(QDate(2025, 3, 10));
        QVERIFY(source.meetings(from, to).isEmpty());
        // Asking for access makes the missing folder.
        QVERIFY(QCoro::waitFor(source.requestAccess()));
        QVERIFY(QFileInfo(missing).isDir());
        // The mask keeps the owner, group and other bits, so the check requires read, write and
        // execute for the owner only.
        QCOMPARE(QFileInfo(missing).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(source.meetings(from, to).isEmpty());
    }

    void changesInTheFolderAreNoticed()
    {
        CalendarSource source(settings.get());
        QSignalSpy changed(&source, &CalendarSource::changed);
        // The spy is attached first, so a signal sent as soon as watching begins is still counted.
        source.watchForChanges();
        writeFile(folder + QStringLiteral("/team/new.ics"), calendar(holiday));
        QTRY_VERIFY(changed.count() > 0);
        // Removed so the next test sees the folder as initTestCase left it.
        QFile::remove(folder + QStringLiteral("/team/new.ics"));
    }
};

TALLYDAY_TEST(CalendarSourceTest)
#include "CalendarSourceTest.moc"

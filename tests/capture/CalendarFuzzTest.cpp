#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "ZoneGuard.h"
#include "capture/CalendarReader.h"
#include "capture/CalendarSource.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <ctime>
#include <future>
#include <memory>

#include <unistd.h>

// Calendar files arrive from sync tools and invitations: whatever they hold, reading one must end,
// read or left out once over its budget, and never hang. How long the reads take is
// bench/CalendarBench's figure (the reproducers' case), not this test's.
namespace {

// The bound the reader puts on one file in the fuzzing checks, as the tick bounds each file.
constexpr std::chrono::milliseconds kBudget { 2000 };
// The bound in the checks of what a read gives, where a busy machine must not turn a read into a
// file left out.
constexpr std::chrono::milliseconds kGenerous { 60000 };
// How long beyond its budget a read may run before the test calls it a hang: far above any read
// on a machine four times slower, so only a read that never ends reaches it.
constexpr std::chrono::milliseconds kHang { 60000 };

QString reproducers()
{
    return QStringLiteral(TALLYDAY_HOSTILE_CALENDARS);
}

struct Outcome {
    bool finished = false;
    qint64 milliseconds = 0; // processor time of the reading thread, which the budget counts
    CalendarReader::Result read;
};

// Reads one file on a thread of its own with the reader bounded by `budget`, and waits for it at
// most kHang beyond that, so that a hang fails the test instead of stopping it (a stuck thread is
// left behind).
Outcome readOne(
    const QString& path, const QDateTime& from, const QDateTime& to, std::chrono::milliseconds budget = kGenerous)
{
    auto task = std::make_shared<std::packaged_task<Outcome()>>([path, from, to, budget] {
        const qint64 began = CalendarReadLimits::threadMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        CalendarReadLimits limits;
        limits.budget = budget;
        Outcome outcome;
        outcome.read = CalendarReader::readFile(path, from, to, {}, limits);
        outcome.milliseconds = CalendarReadLimits::threadMilliseconds(CLOCK_THREAD_CPUTIME_ID) - began;
        outcome.finished = true;
        return outcome;
    });
    auto future = task->get_future();
    // On a thread with a modest stack, as a worker may get: the reader must not need a deep one.
    QThread* thread = QThread::create([task] { (*task)(); });
    thread->setStackSize(1024 * 1024);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    if (future.wait_for(budget + kHang) != std::future_status::ready)
        return {};
    return future.get();
}

QByteArray pick(QRandomGenerator& random, const QList<QByteArray>& choices)
{
    return choices.at(random.bounded(int(choices.size())));
}

// One calendar made of random but plausible-looking parts: recurrence rules of every frequency
// with filters that may never match, far-away starts, time zones known, unknown and hostile,
// long lists of dates, and sometimes a cut-off end.
QByteArray generated(QRandomGenerator& random)
{
    const QList<QByteArray> frequencies { "SECONDLY", "MINUTELY", "HOURLY", "DAILY", "WEEKLY", "MONTHLY", "YEARLY",
        "FORTNIGHTLY" };
    const QList<QByteArray> filters { "", ";BYSECOND=1,30", ";BYMINUTE=2,59", ";BYHOUR=3,23", ";BYMONTH=2",
        ";BYMONTHDAY=30", ";BYMONTHDAY=-1", ";BYDAY=MO,FR", ";BYDAY=-1SU", ";BYYEARDAY=366", ";BYWEEKNO=53",
        ";BYSETPOS=-1", ";INTERVAL=7", ";INTERVAL=1000000", ";COUNT=3", ";COUNT=100000", ";UNTIL=20991231T235959Z",
        ";UNTIL=16000101T000000Z", ";WKST=SU" };
    const QList<QByteArray> starts { "00010101T000000", "16010101T000000", "19000101T000000", "19700101T000000",
        "20150101T030201", "20250310T100000", "99991231T235959", "20250230T250000" };
    const QList<QByteArray> zones { "Asia/Seoul", "Hostile", "/freeassociation.sourceforge.net/Europe/Berlin",
        "Korea Standard Time", "\"America/New_York\"", "" };

    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//fuzz//EN\r\n";
    const QByteArray zone = pick(random, zones);
    if (random.bounded(2) == 1 && !zone.isEmpty()) {
        text += "BEGIN:VTIMEZONE\r\nTZID:" + zone + "\r\n";
        for (int part = 0; part < 1 + random.bounded(2); ++part) {
            const QByteArray kind = part == 0 ? "STANDARD" : "DAYLIGHT";
            text += "BEGIN:" + kind + "\r\nDTSTART:" + pick(random, starts) + "\r\n";
            text += "RRULE:FREQ=" + pick(random, frequencies) + pick(random, filters) + pick(random, filters) + "\r\n";
            text += "TZOFFSETFROM:+0900\r\nTZOFFSETTO:" + pick(random, { "+0900", "-1200", "+1400", "+9999" })
                + "\r\nEND:" + kind + "\r\n";
        }
        text += "END:VTIMEZONE\r\n";
    }
    // Structure: components nested in events, END lines without their BEGIN, and many copies of
    // one component.
    const int shape = random.bounded(6);
    if (shape == 0)
        for (int level = 0, depth = 1 + random.bounded(16); level < depth; ++level)
            text += pick(random, { "BEGIN:VEVENT\r\n", "BEGIN:VALARM\r\n", "BEGIN:X-NEST\r\n" });
    else if (shape == 1)
        for (int end = 0, ends = 1 + random.bounded(50); end < ends; ++end)
            text += pick(random, { "END:VEVENT\r\n", "END:VCALENDAR\r\n", "END:\r\n", "end;x=y:valarm\r\n" });
    const int events = shape == 2 ? 200 + random.bounded(2000) : 1 + random.bounded(3);
    for (int i = 0; i < events; ++i) {
        const QByteArray start = pick(random, starts);
        const QByteArray tzid = zone.isEmpty() ? QByteArray() : ";TZID=" + zone;
        text += "BEGIN:VEVENT\r\nUID:fuzz-" + QByteArray::number(random.bounded(4)) + "\r\nSUMMARY:퍼즈\r\n";
        text += "DTSTART" + tzid + ":" + start + "\r\n";
        if (random.bounded(2) == 1)
            text += "DTEND" + tzid + ":" + pick(random, starts) + "\r\n";
        else
            text += "DURATION:" + pick(random, { "PT1H", "P10000D", "-PT1H", "PT0S" }) + "\r\n";
        if (random.bounded(4) != 0)
            text += "RRULE:FREQ=" + pick(random, frequencies) + pick(random, filters) + pick(random, filters)
                + pick(random, filters) + "\r\n";
        if (random.bounded(3) == 0) {
            QByteArray dates;
            const int count = random.bounded(2) == 0 ? 3 : 2000;
            for (int d = 0; d < count; ++d)
                dates += (d ? "," : "") + QByteArray("2025031") + QByteArray::number(d % 10) + "T100000";
            text += pick(random, { "EXDATE", "RDATE" }) + tzid + ":" + dates + "\r\n";
        }
        if (random.bounded(4) == 0)
            text += "RECURRENCE-ID" + tzid + ":" + pick(random, starts) + "\r\n";
        if (shape == 3 && random.bounded(2) == 0)
            text += "BEGIN:VALARM\r\nBEGIN:VEVENT\r\nEND:VALARM\r\n";
        text += "END:VEVENT\r\n";
    }
    text += "END:VCALENDAR\r\n";
    if (shape == 4)
        text += "END:VCALENDAR\r\nBEGIN:VCALENDAR\r\n";
    if (random.bounded(8) == 0)
        text.truncate(random.bounded(int(text.size())));
    return text;
}

// Collects what is written to the process's standard error while it lives (libical writes there).
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        m_file.open();
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }
    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

QByteArray oneMeeting(const QByteArray& uid)
{
    return "BEGIN:VEVENT\r\nUID:" + uid
        + "\r\nSUMMARY:회의\r\nDTSTART:20250310T010000Z\r\nDTEND:20250310T020000Z\r\nEND:VEVENT\r\n";
}

// A calendar of 20,000 daily series, which no read gets through within a millisecond's budget.
QByteArray heavyCalendar()
{
    QByteArray heavy = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; i < 20000; ++i)
        heavy += "BEGIN:VEVENT\r\nUID:h" + QByteArray::number(i)
            + "\r\nDTSTART:20250310T010000Z\r\nDTEND:20250310T020000Z\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n";
    return heavy + "END:VCALENDAR\r\n";
}

} // namespace

class CalendarFuzzTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> home;
    std::optional<ZoneGuard> zone;
    const QDateTime from { QDate(2025, 3, 10), QTime(0, 0), QTimeZone::utc() };
    const QDateTime to = from.addDays(1);

    void checkReadEnds(const QString& path)
    {
        const Outcome outcome = readOne(path, from, to, kBudget);
        if (!outcome.finished) {
            QFile::copy(path, home->file(QStringLiteral("hang.ics")));
            QFAIL(qPrintable(QStringLiteral("reading hangs: %1\n%2").arg(path, QString::fromUtf8(readFile(path)))));
        }
        const bool skipped = outcome.read.outcome != CalendarReader::Outcome::read;
        qInfo("%s: %lld ms, %s", qPrintable(QFileInfo(path).fileName()), static_cast<long long>(outcome.milliseconds),
            skipped ? "skipped" : "read");
    }

private Q_SLOTS:
    void initTestCase()
    {
        zone.emplace("Asia/Seoul");
        home = std::make_unique<TemporaryHome>();
        QVERIFY(!reproducers().isEmpty());
    }

    void reproducersAreReadOrLeftOut_data()
    {
        QTest::addColumn<QString>("path");
        QDirIterator files(reproducers(), { QStringLiteral("*.ics") }, QDir::Files);
        QStringList paths;
        while (files.hasNext())
            paths.append(files.next());
        paths.sort();
        QVERIFY(!paths.isEmpty());
        for (const QString& path : paths)
            QTest::newRow(qPrintable(QFileInfo(path).fileName())) << path;
    }
    void reproducersAreReadOrLeftOut()
    {
        QFETCH(QString, path);
        checkReadEnds(path);
    }

    // What the reproducers still say once their rules are disarmed.
    void reproducersKeepWhatMakesSense_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("expected");
        // An unknown zone whose own rule is refused keeps its offset.
        QTest::newRow("zone of seconds") << "timezone-of-seconds.ics" << QStringList { "01:00-02:00" };
        // A known zone comes from the system's database, not from the file's (wrong) rules.
        QTest::newRow("known zone") << "known-zone-of-seconds.ics" << QStringList { "01:00-02:00" };
        QTest::newRow("zone of minutes") << "timezone-of-minutes.ics" << QStringList { "09:00-10:00" };
        // A rule of seconds is refused: only its first occurrence, long ago, remains.
        QTest::newRow("event of seconds") << "event-of-seconds.ics" << QStringList {};
        QTest::newRow("never matching") << "minutes-never-matching.ics" << QStringList {};
        QTest::newRow("counted, never matching") << "hours-never-matching-counted.ics" << QStringList {};
        QTest::newRow("days never matching since the year 1")
            << "days-never-matching-since-year-one.ics" << QStringList {};
        QTest::newRow("counted minutes long ago") << "minutes-counted-long-ago.ics" << QStringList {};
        // Moving the start of a rule close to the range keeps its phase.
        QTest::newRow("every other week since 1900") << "weekly-since-1900.ics" << QStringList { "10:00-11:00" };
        QTest::newRow("every quarter hour")
            << "minutes-every-quarter.ics"
            << QStringList { "01:07-01:08", "01:22-01:23", "01:37-01:38", "01:52-01:53" };
    }
    void reproducersKeepWhatMakesSense()
    {
        QFETCH(QString, file);
        const Outcome outcome = readOne(reproducers() + QLatin1Char('/') + file, from, to);
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.read.outcome, CalendarReader::Outcome::read);
        QStringList spans;
        for (const ActivityEvent& event : outcome.read.meetings)
            spans.append(event.start.toUTC().toString(QStringLiteral("HH:mm")) + QLatin1Char('-')
                + event.end.toUTC().toString(QStringLiteral("HH:mm")));
        QTEST(spans, "expected");
    }

    void zoneNamesTheSystemKnows_data()
    {
        QTest::addColumn<QByteArray>("tzid");
        // A zone other than the tests' own (Seoul), so that a time taken as local fails.
        QTest::newRow("IANA") << QByteArray("America/New_York");
        QTest::newRow("behind a path") << QByteArray("/freeassociation.sourceforge.net/America/New_York");
        QTest::newRow("Windows") << QByteArray("Eastern Standard Time");
    }
    void zoneNamesTheSystemKnows()
    {
        QFETCH(QByteArray, tzid);
        const QString path = home->file(QStringLiteral("zone.ics"));
        writeFile(path,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:z\r\nDTSTART;TZID=" + tzid
                + ":20250310T100000\r\nDTEND;TZID=" + tzid + ":20250310T103000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        const Outcome outcome = readOne(path, from, to);
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.read.meetings.size(), 1);
        // 10:00 in New York, a day after summer time began there.
        QCOMPARE(outcome.read.meetings.first().start, QDateTime(QDate(2025, 3, 10), QTime(14, 0), QTimeZone::utc()));
    }

    // A file's structure decides whether it is read at all: deep nesting or more components than
    // a tree may cost is refused (and was a crash or a gigabyte before); stray END lines are read
    // past without libical's complaints on the standard error.
    void structureIsReadOrRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("after"); // after the calendar's end
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("meetings");
        const auto nested = [](int depth, const QByteArray& inside) {
            return QByteArray("BEGIN:VEVENT\r\n").repeated(depth) + inside
                + QByteArray("END:VEVENT\r\n").repeated(depth);
        };
        QTest::newRow("nested 20,000 deep") << nested(20000, oneMeeting("n")) << QByteArray() << true << 0;
        QTest::newRow("nested 100,000 deep") << nested(100000, {}) << QByteArray() << true << 0;
        QTest::newRow("never closed") << QByteArray("BEGIN:VEVENT\r\n").repeated(50000) << QByteArray() << true << 0;
        QTest::newRow("an alarm in an event") << QByteArray("BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20250310T010000Z\r\n"
                                                            "BEGIN:VALARM\r\nACTION:DISPLAY\r\nEND:VALARM\r\n"
                                                            "END:VEVENT\r\n")
                                              << QByteArray() << false << 1;
        QByteArray stray;
        for (int i = 0; i < 5000; ++i)
            stray += i % 2 ? "END:VEVENT\r\n" : "end;x=1:VALARM\r\n";
        QTest::newRow("END before BEGIN") << oneMeeting("s") << stray << false << 1;
        QByteArray many;
        for (int i = 0; i < 45000; ++i)
            many += oneMeeting("m" + QByteArray::number(i));
        QTest::newRow("too many components") << many << QByteArray() << true << 0;
    }
    void structureIsReadOrRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, after);
        const QString path = home->file(QStringLiteral("structure.ics"));
        writeFile(path, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + body + "END:VCALENDAR\r\n" + after);
        StandardErrorCapture standardError;
        const Outcome outcome = readOne(path, from, to);
        QVERIFY(outcome.finished);
        const QByteArray written = standardError.text();
        QVERIFY2(written.isEmpty(), written.left(300).constData());
        QTEST(outcome.read.outcome == CalendarReader::Outcome::refused, "refused");
        QTEST(int(outcome.read.meetings.size()), "meetings");
    }

    // A bounded generator: a fixed seed, a fixed number of files.
    void generatedCalendarsAreReadOrLeftOut()
    {
        QRandomGenerator random(20250310);
        const QString folder = home->file(QStringLiteral("generated"));
        QDir().mkpath(folder);
        StandardErrorCapture standardError;
        for (int i = 0; i < 150; ++i) {
            const QString path = folder + QStringLiteral("/%1.ics").arg(i, 3, 10, QLatin1Char('0'));
            writeFile(path, generated(random));
            checkReadEnds(path);
        }
        // What libical has to say goes to the log, not to the standard error.
        const QByteArray written = standardError.text();
        QVERIFY2(written.isEmpty(), written.left(300).constData());
    }

    // The tick's read: off the caller's thread, a file over its budget is left out and remembered
    // until it changes, and the other calendars still come through.
    void aFileOverItsBudgetIsSkippedUntilItChanges()
    {
        const QString folder = home->file(QStringLiteral("calendars"));
        QSettings settings(home->file(QStringLiteral("settings.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("calendarFolder"), folder);
        writeFile(folder + QStringLiteral("/heavy.ics"), heavyCalendar());

        CalendarSource source(&settings);
        source.setFileBudget(std::chrono::milliseconds(1));
        QVERIFY(QCoro::waitFor(source.readMeetings(from, to)).isEmpty());
        QCOMPARE(source.skippedFiles().size(), 1);
        QCOMPARE(source.skippedFiles().first().file.path, folder + QStringLiteral("/heavy.ics"));

        // Still skipped with a generous budget, as long as it is unchanged; the others are read.
        writeFile(folder + QStringLiteral("/light.ics"),
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:l\r\nSUMMARY:가벼운 회의\r\n"
            "DTSTART:20250310T050000Z\r\nDTEND:20250310T060000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        source.setFileBudget(std::chrono::milliseconds(60000));
        const auto second = QCoro::waitFor(source.readMeetings(from, to));
        QCOMPARE(second.size(), 1);
        QCOMPARE(second.first().title, QStringLiteral("가벼운 회의"));
        QCOMPARE(source.skippedFiles().size(), 1);

        // A changed file is read again.
        QFile file(folder + QStringLiteral("/heavy.ics"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
        file.close();
        // The caller gets its task back at once and goes on while a worker parses.
        auto reading = source.readMeetings(from, to);
        QVERIFY(!reading.isReady());
        QCOMPARE(QCoro::waitFor(std::move(reading)).size(), 20001);
        QVERIFY(source.skippedFiles().isEmpty());
    }

    // A file left out for its time is read again once a while has passed, unchanged: a busy
    // moment must not cost its meetings for good.
    void aFileOverItsBudgetIsReadAgainLater()
    {
        const QString folder = home->file(QStringLiteral("calendars-again"));
        QSettings settings(home->file(QStringLiteral("settings-again.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("calendarFolder"), folder);
        writeFile(folder + QStringLiteral("/heavy.ics"), heavyCalendar());

        CalendarSource source(&settings);
        source.setRetryAfter(std::chrono::milliseconds(0));
        source.setFileBudget(std::chrono::milliseconds(1));
        QVERIFY(QCoro::waitFor(source.readMeetings(from, to)).isEmpty());
        QCOMPARE(source.skippedFiles().size(), 1);
        source.setFileBudget(std::chrono::milliseconds(60000));
        QCOMPARE(QCoro::waitFor(source.readMeetings(from, to)).size(), 20000);
        QVERIFY(source.skippedFiles().isEmpty());
    }
};

TALLYDAY_TEST(CalendarFuzzTest)
#include "CalendarFuzzTest.moc"

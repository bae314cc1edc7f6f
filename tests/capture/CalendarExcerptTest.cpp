#include "TestRegistry.h"

#include "capture/CalendarExcerpt.h"

#include <QtTest>

// The excerpt decides which events libical ever sees: an event it drops wrongly is a meeting the
// day loses, with no error anywhere. The range here is 10 March 2025 alone.
namespace {

const QDate kDay(2025, 3, 10);

QByteArray calendar(const QList<QByteArray>& events)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (const QByteArray& body : events)
        text += "BEGIN:VEVENT\r\n" + body + "END:VEVENT\r\n";
    return text + "END:VCALENDAR\r\n";
}

// The values of the lines named `name` (the UIDs, the dates of a list), in the order they stand.
QStringList values(const QByteArray& text, const QByteArray& name)
{
    QStringList found;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith(name + ':') || trimmed.startsWith(name + ';'))
            found.append(QString::fromLatin1(trimmed.mid(trimmed.indexOf(':') + 1)));
    }
    return found;
}

} // namespace

class CalendarExcerptTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Which events the excerpt keeps: those that repeat, start near the range or change an
    // occurrence near it, every copy of a kept one, and those whose start it cannot read.
    void keepsWhatCanReachTheDays_data()
    {
        QTest::addColumn<QList<QByteArray>>("events");
        QTest::addColumn<int>("reachBefore");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("a single event far away is left out") << QList<QByteArray> {
            "UID:near\r\nDTSTART:20250310T010000Z\r\n", "UID:far\r\nDTSTART:20240101T010000Z\r\n"
        } << 0 << QStringList { "near" };
        QTest::newRow("an event that starts within its reach before the range") << QList<QByteArray> {
            "UID:long\r\nDTSTART:20250301T010000Z\r\n", "UID:short\r\nDTSTART:20250301T010000Z\r\n"
        } << 7 << QStringList { "long", "short" };
        QTest::newRow("a series from far away repeats into the range")
            << QList<QByteArray> { "UID:weekly\r\nDTSTART:20200106T010000Z\r\nRRULE:FREQ=WEEKLY\r\n" } << 0
            << QStringList { "weekly" };
        QTest::newRow("an occurrence moved away from the range takes it out of the day")
            << QList<QByteArray> { "UID:s\r\nRECURRENCE-ID:20250310T010000Z\r\nDTSTART:20250601T010000Z\r\n" } << 0
            << QStringList { "s" };
        QTest::newRow("an occurrence moved into the range")
            << QList<QByteArray> { "UID:s\r\nRECURRENCE-ID:20240101T010000Z\r\nDTSTART:20250310T010000Z\r\n" } << 0
            << QStringList { "s" };
        QTest::newRow("this and later occurrences changed from far away") << QList<QByteArray> {
            "UID:s\r\nRECURRENCE-ID;RANGE=THISANDFUTURE:20240101T010000Z\r\nDTSTART:20240101T020000Z\r\n"
        } << 0 << QStringList { "s" };
        QTest::newRow("every copy of a kept event, the newest chosen later")
            << QList<QByteArray> { "UID:s\r\nSEQUENCE:1\r\nDTSTART:20240101T010000Z\r\n",
                   "UID:s\r\nSEQUENCE:2\r\nDTSTART:20240101T010000Z\r\nRRULE:FREQ=DAILY\r\n",
                   "UID:other\r\nDTSTART:20240101T010000Z\r\n" }
            << 0 << QStringList { "s", "s" };
        QTest::newRow("an event whose start cannot be read") << QList<QByteArray> { "UID:undated\r\nSUMMARY:x\r\n",
            "UID:garbled\r\nDTSTART:2025-03-10\r\n" } << 0 << QStringList { "undated", "garbled" };
        QTest::newRow("a folded start line is read whole")
            << QList<QByteArray> { "UID:folded\r\nDTSTART:2024\r\n 0101T010000Z\r\n",
                   "UID:near\r\nDTSTART:2025\r\n "
                   "0310T010000Z\r\n" }
            << 0 << QStringList { "near" };
    }

    void keepsWhatCanReachTheDays()
    {
        QFETCH(QList<QByteArray>, events);
        QFETCH(int, reachBefore);
        QFETCH(QStringList, kept);
        const std::optional<QByteArray> excerpt = CalendarExcerpt::of(calendar(events), kDay, kDay, reachBefore);
        QVERIFY(excerpt);
        QCOMPARE(values(*excerpt, "UID"), kept);
        QVERIFY(excerpt->startsWith("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"));
        QVERIFY(excerpt->endsWith("END:VCALENDAR\r\n"));
    }

    // A list of dates comes out a date to a line (libical reads at most 500 values of one line),
    // only the dates near the range, unless later occurrences of its series are moved: then a far
    // date may still matter.
    void listsComeOutADateToALine_data()
    {
        QTest::addColumn<QList<QByteArray>>("events");
        QTest::addColumn<QStringList>("dates");
        const QByteArray series = "UID:s\r\nDTSTART:20240101T010000Z\r\nRRULE:FREQ=DAILY\r\n"
                                  "EXDATE:20240102T010000Z,20250310T010000Z,20250311T010000Z,20260101T010000Z\r\n";
        QTest::newRow("the dates near the range")
            << QList<QByteArray> { series } << QStringList { "20250310T010000Z", "20250311T010000Z" };
        QTest::newRow("every date of a series whose later occurrences move") << QList<QByteArray> {
            series, "UID:s\r\nRECURRENCE-ID;RANGE=THISANDFUTURE:20230101T010000Z\r\nDTSTART:20230101T020000Z\r\n"
        } << QStringList { "20240102T010000Z", "20250310T010000Z", "20250311T010000Z", "20260101T010000Z" };
    }

    void listsComeOutADateToALine()
    {
        QFETCH(QList<QByteArray>, events);
        QFETCH(QStringList, dates);
        const std::optional<QByteArray> excerpt = CalendarExcerpt::of(calendar(events), kDay, kDay, 0);
        QVERIFY(excerpt);
        QCOMPARE(values(*excerpt, "EXDATE"), dates);
    }

    // A calendar whose every event is kept is handed on as it came; one whose excerpt would still
    // be over the bound of lines is not excerpted at all.
    void untouchedOrOverTheBound()
    {
        const QByteArray all = calendar({ "UID:near\r\nDTSTART:20250310T010000Z\r\n" });
        QCOMPARE(CalendarExcerpt::of(all, kDay, kDay, 0), std::optional<QByteArray>(all));

        QList<QByteArray> many;
        for (int i = 0; i < 50; ++i)
            many.append("UID:r" + QByteArray::number(i) + "\r\nDTSTART:20240101T010000Z\r\nRRULE:FREQ=DAILY\r\n");
        many.append("UID:far\r\nDTSTART:20240101T010000Z\r\n");
        QCOMPARE(CalendarExcerpt::of(calendar(many), kDay, kDay, 0, 100), std::nullopt);
        const std::optional<QByteArray> bounded = CalendarExcerpt::of(calendar(many), kDay, kDay, 0, 1000);
        QVERIFY(bounded);
        QCOMPARE(values(*bounded, "UID").size(), 50);
    }
};

TALLYDAY_TEST(CalendarExcerptTest)
#include "CalendarExcerptTest.moc"

/*
 * Pins down how the journal's value types are written to and read back from JSON, and the rules
 * behind their derived text: day keys, ISO week ids, week titles and the statuses guessed from
 * item text or section headers. Each test builds values in fixed zones, UTC or Asia/Seoul, so the
 * results never depend on the machine's zone. Data-driven pairs supply rows, and each matching
 * slot fetches them by column name. Decoders are expected to throw DecodingError on any input that
 * breaks their rules rather than fill in defaults.
 */
#include "TestRegistry.h"

#include "core/ActivityEvent.h"
#include "core/DailyLog.h"
#include "core/Json.h"
#include "core/WeeklyReport.h"

#include <QJsonArray>
#include <QtTest>

namespace {
// Hour and minute default to zero, so utc(2026, 3, 9) is midnight UTC on 9 March.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}
} // namespace

class JournalValuesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eventJsonLeavesAbsentKeysOut()
    {
        // Only the three required fields are set; every optional field stays absent.
        ActivityEvent bare { utc(2026, 3, 9, 9), utc(2026, 3, 9, 9, 5), ActivityEvent::Kind::idle, {}, {}, {}, {}, {} };
        const auto object = bare.toJson();
        // QJsonObject keeps its keys sorted, so this checks that no key is written for an absent
        // field, not the order of writing.
        QCOMPARE(object.keys(), (QStringList { "end", "kind", "start" }));
        QCOMPARE(ActivityEvent::fromJson(object), bare);

        // An empty title is a value, not an absence: it differs from the bare event, is written
        // out, and decodes back as empty rather than missing.
        auto withEmpty = bare;
        withEmpty.title = QString();
        QVERIFY(!(withEmpty == bare));
        QVERIFY(withEmpty.toJson().contains(QStringLiteral("title")));
        QCOMPARE(ActivityEvent::fromJson(withEmpty.toJson()), withEmpty);
    }

    // Every row is valid JSON that breaks one rule of its type, such as a kind word in the wrong
    // case, a missing required key, a time without its Z suffix, a field of the wrong JSON type,
    // or an id that is not a UUID.
    void strictDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("type");
        QTest::newRow("capital kind") << QByteArray(
            R"({"start":"2026-03-09T09:00:00Z","end":"2026-03-09T09:00:00Z","kind":"App"})")
                                      << "event";
        QTest::newRow("no end") << QByteArray(R"({"start":"2026-03-09T09:00:00Z","kind":"app"})") << "event";
        QTest::newRow("local date") << QByteArray(
            R"({"start":"2026-03-09T09:00:00","end":"2026-03-09T09:00:00Z","kind":"app"})")
                                    << "event";
        QTest::newRow("title not text") << QByteArray(
            R"({"start":"2026-03-09T09:00:00Z","end":"2026-03-09T09:00:00Z","kind":"app","title":3})")
                                        << "event";
        QTest::newRow("status case") << QByteArray(
            R"({"day":"2026-03-09","items":[{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","text":"a","status":"Done"}]})")
                                     << "log";
        QTest::newRow("item without text") << QByteArray(
            R"({"day":"2026-03-09","items":[{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","status":"done"}]})")
                                           << "log";
        QTest::newRow("bad uuid") << QByteArray(
            R"({"day":"2026-03-09","items":[{"id":"x","text":"a","status":"done"}]})")
                                  << "log";
        QTest::newRow("log without items") << QByteArray(R"({"day":"2026-03-09"})") << "log";
        QTest::newRow("profile without bullet") << QByteArray(R"({"titleTemplate":"t","sections":[]})") << "profile";
        QTest::newRow("profile unknown status")
            << QByteArray(R"({"titleTemplate":"t","bullet":"- ","sections":[{"header":"h","status":"blocked"}]})")
            << "profile";
        QTest::newRow("report items not text")
            << QByteArray(R"({"title":"t","evidence":"","sections":[{"header":"h","status":"done","items":[1]}]})")
            << "report";
        QTest::newRow("report without evidence") << QByteArray(R"({"title":"t","sections":[]})") << "report";
    }

    void strictDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, type);
        // The JSON itself parses, so the failure must come from the type's own decoder; the type
        // column picks which decoder must throw.
        const auto object = Json::parseObject(json);
        if (type == QLatin1String("event"))
            QVERIFY_THROWS_EXCEPTION(DecodingError, ActivityEvent::fromJson(object));
        else if (type == QLatin1String("log"))
            QVERIFY_THROWS_EXCEPTION(DecodingError, DailyLog::fromJson(object));
        else if (type == QLatin1String("profile"))
            QVERIFY_THROWS_EXCEPTION(DecodingError, StyleProfile::fromJson(object));
        else
            QVERIFY_THROWS_EXCEPTION(DecodingError, WeeklyReport::fromJson(object));
    }

    void valuesRoundTrip()
    {
        DailyLog log { QStringLiteral("2026-03-09"), { LogItem::make(QStringLiteral("배포"), ItemStatus::inProgress) },
            std::nullopt };
        // A log that is not confirmed writes no confirmedAt key, and it must round-trip both
        // without and with that time.
        QVERIFY(!log.toJson().contains(QStringLiteral("confirmedAt")));
        QCOMPARE(DailyLog::fromJson(log.toJson()), log);
        log.confirmedAt = utc(2026, 3, 9, 18);
        QCOMPARE(DailyLog::fromJson(log.toJson()), log);
        // A generated item id is expected as upper-case hex in 8-4-4-4-12 groups.
        QVERIFY(LogItem::idText(log.items.first().id)
                    .contains(QRegularExpression(
                        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))));

        QCOMPARE(StyleProfile::fromJson(StyleProfile::standard().toJson()), StyleProfile::standard());
        // The empty item string must survive the round trip beside the non-empty one.
        WeeklyReport report { QStringLiteral("제목"),
            { { QStringLiteral("■ 이슈"), ItemStatus::issue, { QStringLiteral(""), QStringLiteral("지연") } } },
            QStringLiteral("근거") };
        QCOMPARE(WeeklyReport::fromJson(report.toJson()), report);
    }

    void profilesDifferBySectionOrder()
    {
        auto swapped = StyleProfile::standard();
        // Equality depends on section order, so swapping the first two sections makes a different
        // profile, while a copy hashes the same as the original.
        swapped.sections.swapItemsAt(0, 1);
        QVERIFY(!(swapped == StyleProfile::standard()));
        QCOMPARE(qHash(StyleProfile::standard()), qHash(StyleProfile(StyleProfile::standard())));
    }

    void flowsAreTyped()
    {
        // Flows of different kinds never compare equal, even with the same text.
        QVERIFY(!(WorkBlock::Flow::project(QStringLiteral("x")) == WorkBlock::Flow::app(QStringLiteral("x"))));
        QCOMPARE(WorkBlock::Flow::meeting(QString()), WorkBlock::Flow::meeting(QString()));
        // Kind words are matched case-sensitively, so only the lower-case word is accepted.
        QVERIFY(!ActivityEvent::kindFromWord(QStringLiteral("App")));
        QCOMPARE(ActivityEvent::kindFromWord(QStringLiteral("task")), std::optional(ActivityEvent::Kind::task));
    }

    // The rows fix precedence and spacing: issue words win over in-progress words, next-week words
    // win over 진행, a trailing 중 counts only after a space, 다음주 written without a space is not read
    // as next week, and empty text or a bare meeting tag falls back to done.
    void guessStatus_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("status");
        QTest::newRow("empty") << ""
                               << "done";
        QTest::newRow("meeting only") << "[회의] "
                                      << "done";
        QTest::newRow("issue before in-progress") << "로그인 문제 확인 중"
                                                  << "issue";
        QTest::newRow("space and 중") << "API 설계 중"
                                      << "inProgress";
        QTest::newRow("중 without space") << "API 설계중"
                                          << "done";
        QTest::newRow("진행중 through list four") << "API 진행중"
                                                  << "inProgress";
        QTest::newRow("next week before 진행") << "다음 주 진행"
                                               << "nextWeek";
        QTest::newRow("meeting with 이슈") << "[회의] 이슈 정리"
                                           << "issue";
        QTest::newRow("meeting with 차주") << "[회의] 차주 일정"
                                           << "nextWeek";
        QTest::newRow("다음주 without space") << "다음주 배포"
                                              << "done";
        QTest::newRow("착수") << "신규 기능 착수"
                              << "inProgress";
    }

    void guessStatus()
    {
        QFETCH(QString, text);
        QFETCH(QString, status);
        // guess picks a status from the text, and word turns it into the name the rows compare
        // against.
        QCOMPARE(ItemStatuses::word(ItemStatuses::guess(text)), status);
    }

    // A header can also map to no status; the rows stand for that with an empty string.
    void headerStatus_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("status");
        QTest::newRow("done") << "■ 금주 완료"
                              << "done";
        QTest::newRow("in progress") << "■ 진행 중"
                                     << "inProgress";
        QTest::newRow("issue") << "■ 이슈"
                               << "issue";
        QTest::newRow("next week") << "■ 차주 계획"
                                   << "nextWeek";
        QTest::newRow("risk") << "3. 리스크 및 건의"
                              << "issue";
        QTest::newRow("next week before 진행") << "다음주 진행 예정"
                                               << "nextWeek";
        QTest::newRow("issue first") << "진행 중 이슈"
                                     << "issue";
        QTest::newRow("this week progress") << "이번 주 진행 사항"
                                            << "inProgress";
        QTest::newRow("this week plan") << "금주 계획"
                                        << "nextWeek";
        QTest::newRow("other") << "기타"
                               << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void headerStatus()
    {
        QFETCH(QString, header);
        QFETCH(QString, status);
        const auto got = StyleProfile::status(header);
        // A missing status becomes an empty QString, so the other and empty rows can compare
        // against an empty string.
        QCOMPARE(got ? ItemStatuses::word(*got) : QString(), status);
    }

    // Every row agrees with counting a week in the month of its Thursday: the Monday 2025-12-29
    // has Thursday 1 January and is January week 1 of 2026, while 2026-12-28 has Thursday 31
    // December and stays December week 5.
    void weekTitle_data()
    {
        QTest::addColumn<QDate>("monday");
        QTest::addColumn<QString>("titleTemplate");
        QTest::addColumn<QString>("title");
        const QString standard = StyleProfile::standard().titleTemplate;
        QTest::newRow("year boundary") << QDate(2025, 12, 29) << standard << "2026년 1월 1주차 주간업무보고";
        QTest::newRow("month boundary") << QDate(2026, 3, 30) << standard << "2026년 4월 1주차 주간업무보고";
        QTest::newRow("fifth week") << QDate(2026, 4, 27) << standard << "2026년 4월 5주차 주간업무보고";
        QTest::newRow("december fifth") << QDate(2026, 12, 28) << standard << "2026년 12월 5주차 주간업무보고";
        // {week} is replaced each time it occurs, while a field written in another case, such as
        // {Year}, is left as plain text.
        QTest::newRow("field twice") << QDate(2026, 3, 9) << "{week}주차 ({week})"
                                     << "2주차 (2)";
        QTest::newRow("no field") << QDate(2026, 3, 9) << "주간보고"
                                  << "주간보고";
        QTest::newRow("other case") << QDate(2026, 3, 9) << "{Year}"
                                    << "{Year}";
    }

    void weekTitle()
    {
        QFETCH(QDate, monday);
        QFETCH(QString, titleTemplate);
        QFETCH(QString, title);
        const QTimeZone seoul("Asia/Seoul");
        // The week starts at midnight in Seoul, not in UTC, so the title is judged by the Seoul
        // calendar.
        QCOMPARE(WeeklyReport::titleFor(titleTemplate, monday.startOfDay(seoul), seoul), title);
    }

    // ISO weeks can cross the year: Monday 2024-12-30 opens 2025-W01, and Sunday 2021-01-03 still
    // ends 2020-W53.
    void weekIds_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("id");
        QTest::newRow("monday before new year") << QDate(2024, 12, 30) << "2025-W01";
        QTest::newRow("sunday of week 52") << QDate(2024, 12, 29) << "2024-W52";
        QTest::newRow("january in last year's week") << QDate(2021, 1, 3) << "2020-W53";
        QTest::newRow("ordinary") << QDate(2026, 3, 11) << "2026-W11";
    }

    void weekIds()
    {
        QFETCH(QDate, date);
        QFETCH(QString, id);
        QCOMPARE(weekID(date), id);
        // A late Sunday evening in Seoul is still that Sunday's week, though it is Sunday noon in UTC.
        const QTimeZone seoul("Asia/Seoul");
        QCOMPARE(weekID(QDateTime(date, QTime(23, 30), seoul), seoul), id);
    }

    void dayKeyDependsOnZone()
    {
        // 20:00 UTC on 9 March is 05:00 on 10 March in Seoul (UTC+9), so the same instant keys to
        // different days in the two zones.
        const auto at = utc(2026, 3, 9, 20);
        QCOMPARE(DailyLog::key(at, QTimeZone::utc()), QStringLiteral("2026-03-09"));
        QCOMPARE(DailyLog::key(at, QTimeZone("Asia/Seoul")), QStringLiteral("2026-03-10"));
        // The date overload formats the date as it is, with no zone involved.
        QCOMPARE(DailyLog::key(QDate(2025, 3, 7)), QStringLiteral("2025-03-07"));
    }
};

TALLYDAY_TEST(JournalValuesTest)
#include "JournalValuesTest.moc"

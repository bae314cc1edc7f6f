/*
 * Tests WeeklyReportBuilder::build, which turns a week's daily logs and a style profile into a
 * titled report. log() makes a log from prefixed item lines, confirmed unless told otherwise.
 * shape() flattens each report section to one "header = item | item" string so each row's
 * expectation reads as plain lines. build rows pass zero counts. titleAndEvidence passes real
 * counts to check the title and the evidence line.
 */
#include "TestRegistry.h"

#include "core/WeeklyReportBuilder.h"

#include <QtTest>

namespace {

// Midnight UTC at the start of the tested week. Confirmed logs are stamped five days later.
const QDateTime kMonday(QDate(2026, 3, 9), QTime(0, 0), QTimeZone::utc());

// "d:text" done, "p:" in progress, "i:" issue, "n:" next week.
DailyLog log(const QString& day, const QStringList& lines, bool confirmed = true)
{
    // Items start empty and the log starts unconfirmed.
    DailyLog result { day, {}, std::nullopt };
    for (const auto& line : lines) {
        // Any line without a d:, p: or i: prefix becomes nextWeek, not only lines starting with
        // n:.
        const auto status = line.startsWith("d:") ? ItemStatus::done
            : line.startsWith("p:")               ? ItemStatus::inProgress
            : line.startsWith("i:")               ? ItemStatus::issue
                                                  : ItemStatus::nextWeek;
        // mid(2) drops only the two-character prefix and leaves surrounding blanks, so trimming
        // can be tested.
        result.items.append(LogItem::make(line.mid(2), status));
    }
    if (confirmed)
        result.confirmedAt = kMonday.addDays(5);
    return result;
}

// A section with no items yields "header = " with nothing after it.
QStringList shape(const WeeklyReport& report)
{
    QStringList lines;
    for (const auto& section : report.sections)
        lines.append(section.header + " = " + section.items.join(" | "));
    return lines;
}

// Only the sections vary. The title template and bullet are fixed.
StyleProfile profileOf(const QList<StyleProfile::Section>& sections)
{
    return { QStringLiteral("{month}월 {week}주차"), sections, QStringLiteral("- ") };
}

} // namespace

class WeeklyReportBuilderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void build_data()
    {
        QTest::addColumn<QList<DailyLog>>("logs");
        QTest::addColumn<StyleProfile>("profile");
        QTest::addColumn<QStringList>("expected");

        const auto standard = StyleProfile::standard();
        // With no confirmed log, the profile's four sections all come out empty.
        QTest::newRow("no confirmed log keeps the profile's empty sections")
            << QList<DailyLog> { log("2026-03-09", { "d:a" }, false) } << standard
            << QStringList { "■ 금주 완료 = ", "■ 진행 중 = ", "■ 이슈 = ", "■ 차주 계획 = " };
        // The unconfirmed Friday log is dropped. In-progress and next-week items come from the
        // latest confirmed log only, so Monday's in-progress item is absent.
        QTest::newRow("unconfirmed last day is ignored; order of logs does not matter")
            << QList<DailyLog> { log("2026-03-13", { "p:금요일 일", "n:금요일 계획" }, false),
                   log("2026-03-12", { "p:목요일 일", "n:목요일 계획" }),
                   log("2026-03-09", { "d:월요일 완료", "p:월요일 일", "i:월요일 이슈" }) }
            << standard
            << QStringList { "■ 금주 완료 = 월요일 완료", "■ 진행 중 = 목요일 일", "■ 이슈 = 월요일 이슈",
                   "■ 차주 계획 = 목요일 계획" };
        // The done item, repeated with different blanks, appears once. The same text in progress
        // is dropped because done wins. The blank-only item vanishes. The newline inside "a\nb"
        // survives.
        QTest::newRow("trimmed repeats once; done wins over in progress; blanks dropped; line breaks kept")
            << QList<DailyLog> { log("2026-03-10", { "d:  배포 준비 ", "d:배포 준비", "d: \t ", "d:a\nb" }),
                   log("2026-03-11", { "p:배포 준비", "p: 테스트 " }) }
            << standard
            << QStringList { "■ 금주 완료 = 배포 준비 | a\nb", "■ 진행 중 = 테스트", "■ 이슈 = ", "■ 차주 계획 = " };
        // The profile lacks in-progress and issue sections, so the standard ones for those
        // statuses follow the profile's own sections, in standard order.
        QTest::newRow("missing statuses get the standard sections after the profile's")
            << QList<DailyLog> { log("2026-03-10", { "d:a", "p:b", "i:c", "n:d" }) }
            << profileOf({ { "완료", ItemStatus::done }, { "계획", ItemStatus::nextWeek } })
            << QStringList { "완료 = a", "계획 = d", "■ 진행 중 = b", "■ 이슈 = c" };
        // With an empty profile, only statuses that have lines get a standard section, in standard
        // order: done comes before the issue even though the issue was logged first.
        QTest::newRow("empty profile: default sections for statuses with lines only")
            << QList<DailyLog> { log("2026-03-10", { "i:c", "d:a" }) } << profileOf({})
            << QStringList { "■ 금주 완료 = a", "■ 이슈 = c" };
        // Two sections with the same status each receive the full item list.
        QTest::newRow("two sections of one status both get the list")
            << QList<DailyLog> { log("2026-03-10", { "d:a" }) }
            << profileOf({ { "A", ItemStatus::done }, { "B", ItemStatus::done } }) << QStringList { "A = a", "B = a" };
    }

    void build()
    {
        QFETCH(QList<DailyLog>, logs);
        QFETCH(StyleProfile, profile);
        QFETCH(QStringList, expected);
        QCOMPARE(shape(WeeklyReportBuilder::build(logs, profile, kMonday, 0, 0, QTimeZone::utc())), expected);
    }

    // The first two logs are confirmed; the second has no items but still counts, and the third
    // does not, giving two days. The 3 and -2 counts appear in the evidence unchanged, with no
    // clamping. The title's week number is the week of kMonday within its month.
    void titleAndEvidence()
    {
        const QList<DailyLog> logs { log("2026-03-09", { "d:a" }), log("2026-03-10", {}),
            log("2026-03-11", {}, false) };
        const auto report
            = WeeklyReportBuilder::build(logs, StyleProfile::standard(), kMonday, 3, -2, QTimeZone::utc());
        QCOMPARE(report.title, QStringLiteral("2026년 3월 2주차 주간업무보고"));
        QCOMPARE(report.evidence, QStringLiteral("확정된 업무일지 2일 · 일정 3건 · 커밋 -2건"));
    }
};

TALLYDAY_TEST(WeeklyReportBuilderTest)
#include "WeeklyReportBuilderTest.moc"

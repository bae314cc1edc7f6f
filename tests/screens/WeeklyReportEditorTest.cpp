/*
 * Tests WeeklyReportEditor through WeeklyFixture, which supplies a report store, a capture
 * controller with a fixed calendar source, a recording clipboard board and a settable clock. Each
 * test first seeds confirmed or unconfirmed daily logs, activity events or a saved weekly row, and
 * only then opens an editor. It then checks the built report, the row stored under the ISO week
 * id, the board's log of writes and the page message. The dates centre on Monday 2026-03-09, the
 * week 2026-W11 that the fixture's editor opens by default. Seoul is the local zone, so week
 * bounds are Seoul midnights.
 */
#include "GatedJournal.h"
#include "TestRegistry.h"

#include "WeeklyFixture.h"
#include "core/ReportExport.h"
#include "core/StyleProfileStore.h"
#include "screens/HtmlToRtf.h"

#include <QtTest>

namespace {

using Type = Clipboard::Type;
using Days = QList<QDate>;

// Monday of ISO week 2026-W11, whose id "2026-W11" the tests use to look up the stored row.
const QDate monday(2026, 3, 9);

// Builds a point event that starts and ends at the same instant, with only its kind and title set.
// Only the week an event falls in matters to these tests.
ActivityEvent moment(ActivityEvent::Kind kind, const QDateTime& at, const QString& title)
{
    return { at, at, kind, std::nullopt, std::nullopt, title, std::nullopt, std::nullopt };
}

// A non-standard profile: a title template with {month} and {week}, a done section, a next-week
// section and a "· " bullet. Opened in week 11 of March, its title comes out as "3월 2주 팀 보고",
// month 3 and week 2 of the month.
StyleProfile companyProfile()
{
    return { QStringLiteral("{month}월 {week}주 팀 보고"),
        { { QStringLiteral("1. 금주 실적"), ItemStatus::done },
            { QStringLiteral("2. 차주 계획"), ItemStatus::nextWeek } },
        QStringLiteral("· ") };
}

} // namespace

// Each private slot is one Qt Test case; a slot ending in _data feeds its rows to the slot of the
// same name.
class WeeklyReportEditorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The week holding a date starts on its Monday, also across a year boundary, and the week is
    // stored under the ISO week id of that Monday.
    void opensTheWeekOfTheDate_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDate>("monday");
        QTest::addColumn<QString>("id");
        // Seoul local time on the given day, at noon unless an hour is passed.
        auto local = [](int y, int m, int d, int hour = 12) { return WeeklyFixture::local(QDate(y, m, d), hour); };
        // 2025-01-05 is a Sunday, so its week starts on Monday 2024-12-30. That week holds
        // Thursday 2025-01-02, so ISO counts it as week 1 of 2025.
        QTest::newRow("sunday belongs to the week before") << local(2025, 1, 5) << QDate(2024, 12, 30) << "2025-W01";
        QTest::newRow("monday in december starting week one")
            << local(2024, 12, 30) << QDate(2024, 12, 30) << "2025-W01";
        // 2021-01-01 is a Friday; its week starts on Monday 2020-12-28 and holds Thursday
        // 2020-12-31, so it is week 53 of 2020.
        QTest::newRow("new year's day in week 53") << local(2021, 1, 1) << QDate(2020, 12, 28) << "2020-W53";
        // 2023-01-01 is a Sunday, so it falls in the week of Monday 2022-12-26, the 52nd week of
        // 2022.
        QTest::newRow("new year's day in week 52") << local(2023, 1, 1) << QDate(2022, 12, 26) << "2022-W52";
        // When January 1 is a Thursday, its week (from Monday 2025-12-29) is week 1 of the new
        // year.
        QTest::newRow("thursday new year's day") << local(2026, 1, 1) << QDate(2025, 12, 29) << "2026-W01";
        // 01:00 in Seoul on Monday is still Sunday in UTC: the local day decides.
        QTest::newRow("small hours of a monday") << local(2024, 12, 30, 1) << QDate(2024, 12, 30) << "2025-W01";
        // One minute before the week ends: 23:59 Sunday still belongs to the week starting
        // 2024-12-30.
        QTest::newRow("last minutes of a sunday")
            << QDateTime(QDate(2025, 1, 5), QTime(23, 59), WeeklyFixture::seoul()) << QDate(2024, 12, 30) << "2025-W01";
    }

    void opensTheWeekOfTheDate()
    {
        QFETCH(QDateTime, date);
        QFETCH(QDate, monday);
        QFETCH(QString, id);
        WeeklyFixture fixture;
        // The clock is pinned after every tested date, so each opened week lies in the past.
        fixture.now = WeeklyFixture::local(QDate(2026, 3, 12));
        // Opens the editor on the week of the row's date rather than on the clock's week.
        auto editor = fixture.editor(date);

        QCOMPARE(editor->weekStartDay(), monday);
        QCOMPARE(editor->weekStart(), QDateTime(monday, QTime(0, 0), WeeklyFixture::seoul()));
        QCOMPARE(WeeklyReportEditor::weekID(date), id);
        QCOMPARE(WeeklyReportEditor::weekID(editor->weekStart()), id);

        // A copy writes the row, which lets the test find it under the expected id.
        editor->copyText();
        const auto saved = fixture.store().report(id);
        QVERIFY(saved.has_value());
        QCOMPARE(saved->report, editor->report());
    }

    // Only confirmed logs, and only commits and calendar events inside [Monday 00:00, next Monday
    // 00:00), count toward the week.
    void buildsAWeekWithoutRowFromConfirmedLogs()
    {
        WeeklyFixture fixture;
        fixture.saveLog(monday, { { "[A] 로그인 개발", ItemStatus::done } });
        fixture.saveLog(monday.addDays(1), { { "[A] 결제 연동", ItemStatus::inProgress } });
        // The trailing false leaves this log unconfirmed, so its line and its day stay out of the
        // report.
        fixture.saveLog(monday.addDays(2), { { "안 확정한 줄", ItemStatus::done } }, false);
        // Sunday before Monday belongs to the previous week.
        fixture.saveLog(monday.addDays(-1), { { "지난주 일", ItemStatus::done } });
        const QDateTime start = monday.startOfDay(WeeklyFixture::seoul());
        const QDateTime end = monday.addDays(7).startOfDay(WeeklyFixture::seoul());
        // Of these commits, only the first two count: the one a second before the week is last
        // week's, the one at the end bound starts the next week, and a note is not a commit.
        fixture.store().append({
            moment(ActivityEvent::Kind::commit, start, "first of the week"),
            moment(ActivityEvent::Kind::commit, start.addSecs(3600), "second"),
            moment(ActivityEvent::Kind::commit, start.addSecs(-1), "last week"),
            moment(ActivityEvent::Kind::commit, end, "next week"),
            moment(ActivityEvent::Kind::note, start.addSecs(60), "not a commit"),
        });
        // The calendar source returns these meetings. The one at the end bound is excluded,
        // leaving two meetings.
        fixture.capture->calendarSource().fixed = QList<ActivityEvent> {
            moment(ActivityEvent::Kind::calendar, start.addSecs(36000), "주간 회의"),
            moment(ActivityEvent::Kind::calendar, end.addSecs(-60), "일요일 밤"),
            moment(ActivityEvent::Kind::calendar, end, "다음 주"),
        };

        auto editor = fixture.editor();

        // Two confirmed days, two meetings and two commits, as traced above.
        QCOMPARE(editor->report().evidence, QStringLiteral("확정된 업무일지 2일 · 일정 2건 · 커밋 2건"));
        QCOMPARE(editor->report().title, QStringLiteral("2026년 3월 2주차 주간업무보고"));
        // The done line lands in the first section and the in-progress line in the second.
        QCOMPARE(editor->report().sections.at(0).items, QStringList { "[A] 로그인 개발" });
        QCOMPARE(editor->report().sections.at(1).items, QStringList { "[A] 결제 연동" });
        QCOMPARE(editor->profile(), StyleProfile::standard());
        // A freshly built report is its own draft, so it counts as unedited.
        QCOMPARE(editor->draft(), editor->report());
        QVERIFY(!editor->isEdited());
        QCOMPARE(editor->message(), std::nullopt);

        // Only viewing writes nothing.
        editor->save(false);
        QCOMPARE(fixture.store().report("2026-W11"), std::nullopt);
    }

    // A saved row with no draft has nothing to compare against, so it opens as edited.
    void opensTheSavedRowAndItsProfile_data()
    {
        QTest::addColumn<bool>("withDraft");
        QTest::addColumn<bool>("edited");
        QTest::newRow("row with its draft") << true << false;
        QTest::newRow("row without a draft counts as edited") << false << true;
    }

    // A saved row wins over both the new confirmed log and the stored current profile: the editor
    // shows the row's report and the row's own profile.
    void opensTheSavedRowAndItsProfile()
    {
        QFETCH(bool, withDraft);
        QFETCH(bool, edited);
        WeeklyFixture fixture;
        fixture.saveLog(monday, { { "새로 확정한 일", ItemStatus::done } });
        StyleProfileStore(&fixture.settings()).setCurrent(StyleProfile::standard());
        // The fields are title, then sections of header, status and items, then the evidence line.
        const WeeklyReport saved { "저장한 제목", { { "1. 금주 실적", ItemStatus::done, { "저장한 줄" } } }, "근거" };
        // The fields are the week id, the report, the copy time (none here), the draft and the
        // profile the row was written with.
        fixture.store().save(SavedReport {
            "2026-W11", saved, std::nullopt, withDraft ? std::optional(saved) : std::nullopt, companyProfile() });

        auto editor = fixture.editor();
        QCOMPARE(editor->report(), saved);
        QCOMPARE(editor->profile(), companyProfile());
        QCOMPARE(editor->isEdited(), edited);
    }

    // With no row for the week, the profile is the current one in settings, and the title and
    // headers are built from it.
    void profileFallsBackToTheStoredCurrentOne()
    {
        WeeklyFixture fixture;
        StyleProfileStore(&fixture.settings()).setCurrent(companyProfile());
        auto editor = fixture.editor();
        QCOMPARE(editor->profile(), companyProfile());
        QCOMPARE(editor->report().title, QStringLiteral("3월 2주 팀 보고"));
        QCOMPARE(editor->report().sections.first().header, QStringLiteral("1. 금주 실적"));
    }

    // Work days up to today (today included) without a confirmed log; days off and days to come
    // never count.
    void unconfirmedDays_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QSet<int>>("workDays");
        QTest::addColumn<Days>("expected");
        const QSet<int> weekdays { 2, 3, 4, 5, 6 };
        const QSet<int> everyDay { 1, 2, 3, 4, 5, 6, 7 };
        // Monday to Wednesday are confirmed in every row, Thursday has an unconfirmed draft.
        QTest::newRow("thursday afternoon")
            << WeeklyFixture::local(monday.addDays(3), 15) << weekdays << Days { monday.addDays(3) };
        // Five minutes past midnight on Thursday already makes Thursday today, so it counts.
        QTest::newRow("thursday just after midnight")
            << WeeklyFixture::local(monday.addDays(3), 0, 5) << weekdays << Days { monday.addDays(3) };
        // At 23:00 on Wednesday, Monday to Wednesday are confirmed and Thursday has not begun, so
        // the list is empty.
        QTest::newRow("wednesday, nothing open yet")
            << WeeklyFixture::local(monday.addDays(2), 23) << weekdays << Days {};
        QTest::newRow("sunday with weekends off")
            << WeeklyFixture::local(monday.addDays(6)) << weekdays << Days { monday.addDays(3), monday.addDays(4) };
        // With every day a work day, Thursday, Friday and Saturday are open on Saturday; Sunday is
        // still to come.
        QTest::newRow("saturday, working every day") << WeeklyFixture::local(
            monday.addDays(5)) << everyDay << Days { monday.addDays(3), monday.addDays(4), monday.addDays(5) };
        // Thirty days later the whole week lies in the past, so every unconfirmed work day in it
        // counts.
        QTest::newRow("a later week looking back")
            << WeeklyFixture::local(monday.addDays(30)) << QSet<int> { 4, 5 } << Days { monday.addDays(3) };
    }

    void unconfirmedDays()
    {
        QFETCH(QDateTime, now);
        QFETCH(QSet<int>, workDays);
        QFETCH(Days, expected);
        WeeklyFixture fixture;
        // The clock decides which day is today; the editor below is always opened on the week of
        // monday.
        fixture.now = now;
        fixture.setWorkDays(workDays);
        for (int day = 0; day < 3; ++day)
            fixture.saveLog(monday.addDays(day), { { "일", ItemStatus::done } });
        // Thursday has a log, but an unconfirmed one still leaves the day open.
        fixture.saveLog(monday.addDays(3), { { "아직", ItemStatus::done } }, false);

        auto editor = fixture.editor(WeeklyFixture::local(monday));
        QCOMPARE(editor->unconfirmedDays(), expected);
    }

    // A week's rows are read on a worker over a journal in a file (at a million rows the count
    // of its commits alone held the window up), the week showing that it loads meanwhile.
    void aWeekIsReadInTheBackground()
    {
        // The second flag puts the journal in a file, so the week is read on a worker and the
        // editor is still loading right after construction.
        WeeklyFixture fixture(true, true);
        fixture.saveLog(monday, { { "로그인 개발", ItemStatus::done } });
        auto editor = fixture.editor();
        QVERIFY(editor->loading());
        // Waits for the worker's result to arrive through the event loop.
        QTRY_VERIFY(!editor->loading());
        QCOMPARE(editor->readFailure(), std::nullopt);
        QCOMPARE(editor->report().evidence, QStringLiteral("확정된 업무일지 1일 · 일정 0건 · 커밋 0건"));
    }

    void withoutStoreEveryWorkDayIsOpenAndNothingIsWritten()
    {
        // Without a store there are no logs, so Monday to Thursday (today) are all open. Saving
        // and copying still run and report their message.
        WeeklyFixture fixture(false);
        auto editor = fixture.editor();
        QTRY_VERIFY(!editor->loading());
        QCOMPARE(editor->unconfirmedDays(), (Days { monday, monday.addDays(1), monday.addDays(2), monday.addDays(3) }));
        QCOMPARE(editor->report().evidence, QStringLiteral("확정된 업무일지 0일 · 일정 0건 · 커밋 0건"));
        editor->setTitle("고친 제목");
        editor->save(false);
        editor->copyMarkdown();
        QCOMPARE(editor->message(), QStringLiteral("Markdown 복사 완료."));
    }

    // A week without a row waits for its meetings to be counted: meanwhile its report is empty and
    // nothing is stored; the count of a week already left does not land on the week shown.
    void aBuildWaitsForTheMeetings()
    {
        WeeklyFixture fixture;
        fixture.saveLog(monday, { { "[A] 로그인 개발", ItemStatus::done } });
        const QDateTime start = monday.startOfDay(WeeklyFixture::seoul());
        // The gates hold each week's meeting count until gates.open is called for that week's
        // Monday.
        DayGates gates;
        gates.meetings = { moment(ActivityEvent::Kind::calendar, start.addSecs(36000), "주간 회의"),
            moment(ActivityEvent::Kind::calendar, start.addDays(-3), "지난주 회의") };
        const auto journal = gatedJournal(*fixture.capture, gates);
        // The editor is built by hand rather than through fixture.editor() so that it reads the
        // gated journal.
        WeeklyReportEditor editor(*fixture.capture, *journal, fixture.capture->edits(), fixture.now, fixture.board,
            capturePolicy(fixture.capture.get()), [&] { return fixture.now; });
        QVERIFY(editor.loading());
        QCOMPARE(editor.weekStartDay(), monday);
        QVERIFY(editor.report().sections.isEmpty());
        // While the build waits, saving writes nothing, so an empty report never replaces the
        // week.
        editor.save(false);
        QCOMPARE(fixture.store().report("2026-W11"), std::nullopt);

        editor.go(-1);
        // Releasing the previous week finishes the load of the week now shown: no logs and one
        // meeting.
        gates.open(monday.addDays(-7));
        QVERIFY(!editor.loading());
        QCOMPARE(editor.report().evidence, QStringLiteral("확정된 업무일지 0일 · 일정 1건 · 커밋 0건"));
        // Releasing the current week while the previous one is shown must leave the shown week and
        // its evidence unchanged.
        gates.open(monday);
        QCOMPARE(editor.weekStartDay(), monday.addDays(-7));
        QCOMPARE(editor.report().evidence, QStringLiteral("확정된 업무일지 0일 · 일정 1건 · 커밋 0건"));

        // The current week's count was already released, so going back to it finishes at once with
        // its confirmed log and meeting.
        editor.go(1);
        QVERIFY(!editor.loading());
        QCOMPARE(editor.report().evidence, QStringLiteral("확정된 업무일지 1일 · 일정 1건 · 커밋 0건"));
        QCOMPARE(editor.report().sections.at(0).items, QStringList { "[A] 로그인 개발" });
    }

    void stepsBetweenWeeks()
    {
        WeeklyFixture fixture;
        const WeeklyReport earlier { "지난주 보고", {}, "근거" };
        // Its draft equals its report, so the earlier week opens as unedited.
        fixture.store().save(SavedReport { "2026-W10", earlier, std::nullopt, earlier, std::nullopt });
        auto editor = fixture.editor();
        QSignalSpy weekSpy(editor.get(), &WeeklyReportEditor::weekStartChanged);

        // The opened week is the clock's week; going forward past it is refused, and no
        // weekStartChanged is emitted.
        QVERIFY(!editor->canGoForward());
        editor->go(1);
        QCOMPARE(editor->weekStartDay(), monday);
        QCOMPARE(weekSpy.count(), 0);

        editor->setMessage(QStringLiteral("이전 메시지"));
        // A step loads the saved row of the earlier week and drops the previous week's message.
        editor->go(-1);
        QCOMPARE(editor->weekStartDay(), monday.addDays(-7));
        QCOMPARE(editor->report(), earlier);
        QCOMPARE(editor->message(), std::nullopt);
        QVERIFY(editor->canGoForward());
        QCOMPARE(weekSpy.count(), 1);

        editor->go(-1);
        QCOMPARE(editor->weekStartDay(), monday.addDays(-14));
        // Two weeks back, Monday 2026-02-23, has no row, so it is built afresh; it is the fourth
        // week of February.
        QCOMPARE(editor->report().title, QStringLiteral("2026년 2월 4주차 주간업무보고"));
        QVERIFY(!editor->isEdited());

        // Steps that would go past the current week stop at it.
        editor->go(2);
        QCOMPARE(editor->weekStartDay(), monday);
        editor->go(1);
        QCOMPARE(editor->weekStartDay(), monday);
    }

    // The opened text is written only after something else was stored: a report brought back to
    // it must replace the other text, an untouched week must stay as it was.
    void savesOnlyWhatChangesTheRow_data()
    {
        QTest::addColumn<bool>("withRow");
        QTest::newRow("week built afresh") << false;
        QTest::newRow("week with a saved row") << true;
    }

    void savesOnlyWhatChangesTheRow()
    {
        QFETCH(bool, withRow);
        WeeklyFixture fixture;
        fixture.saveLog(monday, { { "로그인 개발", ItemStatus::done } });
        if (withRow) {
            WeeklyReport row { "저장된 보고", { { "■ 금주 완료", ItemStatus::done, { "저장된 줄" } } }, "근거" };
            fixture.store().save(SavedReport { "2026-W11", row, fixture.now.addDays(-1), row, std::nullopt });
        }
        auto editor = fixture.editor();
        const WeeklyReport opened = editor->report();
        const auto rowAtOpening = fixture.store().report("2026-W11");

        // Right after opening, the draft equals the row (or there is no row), so nothing is
        // written.
        editor->save(false);
        QCOMPARE(fixture.store().report("2026-W11"), rowAtOpening);

        editor->setTitle("고친 제목");
        editor->save(false);
        QCOMPARE(fixture.store().report("2026-W11")->report.title, QStringLiteral("고친 제목"));
        QVERIFY(editor->isEdited());

        // Restoring the opened title must still be written, because the row now holds the edited
        // title.
        editor->setTitle(opened.title);
        editor->save(false);
        const auto saved = fixture.store().report("2026-W11");
        QCOMPARE(saved->report, opened);
        // An edit keeps the copy time of the row.
        QCOMPARE(saved->copiedAt, withRow ? std::optional(fixture.now.addDays(-1)) : std::nullopt);
    }

    void copies_data()
    {
        // The log column lists the board operations each copy adds after the "rtf" of the seeding
        // write.
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("message");
        QTest::newRow("markdown") << "markdown" << QStringList { "clear", "text" } << "Markdown 복사 완료.";
        QTest::newRow("text") << "text" << QStringList { "clear", "text" } << "텍스트 복사 완료.";
        QTest::newRow("rich") << "rich" << QStringList { "clear", "html", "rtf", "text" }
                              << "서식 유지 복사 완료. 그룹웨어·Confluence·Notion·메일에 붙여넣으세요.";
    }

    void copies()
    {
        QFETCH(QString, copy);
        QFETCH(QStringList, log);
        QFETCH(QString, message);
        WeeklyFixture fixture;
        StyleProfileStore(&fixture.settings()).setCurrent(companyProfile());
        fixture.saveLog(
            monday, { { "[결제] 카드 <승인> & 취소", ItemStatus::done }, { "배포", ItemStatus::nextWeek } });
        // Pre-seeds stale RTF so the test can see that every copy clears the board first.
        fixture.board.write({ { Type::rtf, "{\\rtf1 old}" } });
        auto editor = fixture.editor();
        const WeeklyReport report = editor->report();

        if (copy == "markdown")
            editor->copyMarkdown();
        else if (copy == "text")
            editor->copyText();
        else
            editor->copyRich();

        QCOMPARE(fixture.board.log(), QStringList { "rtf" } + log);
        QCOMPARE(editor->message(), message);
        if (copy == "markdown") {
            QCOMPARE(fixture.board.text(Type::plainText), ReportExport::markdown(report));
        } else if (copy == "text") {
            // Plain text uses the profile's bullet "· ".
            QCOMPARE(fixture.board.text(Type::plainText), ReportExport::plainText(report, "· "));
        } else {
            const QString html = ReportExport::html(report);
            const QString copied = fixture.board.text(Type::html).value_or(QString());
            // The HTML on the board is a charset meta and a style block, followed by
            // ReportExport::html of the report.
            QVERIFY(copied.startsWith("<meta charset=\"utf-8\">\n<style>"));
            QVERIFY(copied.endsWith("</style>\n" + html));
            QCOMPARE(fixture.board.data(Type::rtf), HtmlToRtf::convert(html));
            QCOMPARE(fixture.board.text(Type::plainText), ReportExport::plainText(report, "· "));
        }
        // RTF survives only for the rich copy: the other copies clear the stale entry and write
        // none.
        QCOMPARE(fixture.board.data(Type::rtf).has_value(), copy == "rich");

        // A copy of an unchanged week writes the row with the copy time; a later edit keeps it.
        const auto saved = fixture.store().report("2026-W11");
        QVERIFY(saved.has_value());
        QCOMPARE(saved->copiedAt, fixture.now);
        QCOMPARE(saved->profile, companyProfile());
        QCOMPARE(saved->draft, report);
        fixture.now = fixture.now.addSecs(600);
        editor->setTitle("나중에 고친 제목");
        editor->save(false);
        // Ten minutes later, the edit keeps the copy time that was set before it.
        QCOMPARE(fixture.store().report("2026-W11")->copiedAt, fixture.now.addSecs(-600));
    }

    void failedSaveIsNotHiddenByACopy()
    {
        WeeklyFixture fixture;
        auto editor = fixture.editor();
        // From here on, report writes fail.
        fixture.breakReportWrites();

        editor->setTitle("고친 제목");
        editor->save(false);
        QVERIFY(editor->message().has_value());
        QVERIFY(editor->message()->startsWith(QStringLiteral("저장하지 못했습니다: ")));
        const auto failure = editor->message();

        // The rich copy fills the board, but it neither writes the row nor replaces the failure
        // message.
        editor->copyRich();
        // The report is on the board, but the message still says the week was not stored.
        QCOMPARE(fixture.board.log(), (QStringList { "clear", "html", "rtf", "text" }));
        QCOMPARE(editor->message(), failure);
        QCOMPARE(fixture.store().report("2026-W11"), std::nullopt);
    }

    // A report the journal refuses waits below the pages: the page opened again shows it, and it
    // goes in once the journal takes writes again, though the page is gone by then.
    void aRefusedReportWaitsAndGoesInLater()
    {
        WeeklyFixture fixture;
        auto editor = fixture.editor();
        fixture.breakReportWrites();
        editor->setTitle("잠긴 동안 고친 제목");
        editor->save(false);
        QVERIFY(editor->message().value_or(QString()).startsWith(QStringLiteral("저장하지 못했습니다: ")));
        // Dropping the page leaves the refused report waiting in the journal's edits.
        editor.reset();

        auto again = fixture.editor();
        QTRY_VERIFY(!again->loading());
        QCOMPARE(again->report().title, QStringLiteral("잠긴 동안 고친 제목"));
        // Opened again, the page still says the report is not stored.
        QVERIFY2(again->message().value_or(QString()).startsWith(QStringLiteral("저장하지 못했습니다: ")),
            qPrintable(again->message().value_or(QString())));
        again.reset();

        // Dropping the two refuse triggers lets the journal take report writes again.
        fixture.store().db().write([](QSqlDatabase& db) {
            for (const char* when : { "INSERT", "UPDATE" })
                DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER \"refuse_%1\"").arg(QLatin1String(when)));
        });
        // Waits up to twice the retry interval, so at least one retry can run after the triggers
        // are gone.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.store().report("2026-W11").has_value(), JournalEdits::retryMs * 2);
        QCOMPARE(fixture.store().report("2026-W11")->report.title, QStringLiteral("잠긴 동안 고친 제목"));
    }

    // A report that waits while the week's row changes elsewhere goes in after that row, its new
    // lines added to the row's own, and the page reads the week again, saying so: the open page at
    // once, or, when the merge comes while no page of the week is open, the page that opens the
    // week next, once.
    void aWaitingReportJoinsARowChangedMeanwhile_data()
    {
        QTest::addColumn<bool>("pageOpen");
        QTest::newRow("the page open") << true;
        QTest::newRow("no page open") << false;
    }

    void aWaitingReportJoinsARowChangedMeanwhile()
    {
        QFETCH(bool, pageOpen);
        WeeklyFixture fixture;
        fixture.saveLog(monday, { { "[A] 로그인 개발", ItemStatus::done } });
        auto editor = fixture.editor();
        QTRY_VERIFY(!editor->loading());
        // save(true) stores the week even though it is unedited, giving a row to diverge from.
        editor->save(true);
        QVERIFY(fixture.store().report("2026-W11").has_value());
        fixture.breakReportWrites();
        editor->setSectionItems(0, editor->report().sections.at(0).items + QStringList { "잠긴 동안 쓴 줄" });
        editor->save(false);
        QVERIFY(editor->message().value_or(QString()).startsWith(QStringLiteral("저장하지 못했습니다: ")));
        // The refused save is now queued among the journal's edits for this week.
        QVERIFY(fixture.capture->edits().report("2026-W11"));
        if (!pageOpen)
            editor.reset();

        fixture.store().db().write([](QSqlDatabase& db) {
            for (const char* when : { "INSERT", "UPDATE" })
                DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER \"refuse_%1\"").arg(QLatin1String(when)));
        });
        SavedReport elsewhere = *fixture.store().report("2026-W11");
        elsewhere.report.sections[0].items = { "다른 곳에서 쓴 줄" };
        // Another writer replaces the row's first section, as if it were changed elsewhere while
        // the edit waited.
        fixture.store().save(elsewhere);
        // The retry empties the queue once it has joined the waiting report to the changed row.
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.capture->edits().report("2026-W11"), JournalEdits::retryMs * 2);
        // The row's own line comes first, then the line added while locked. The opened line, which
        // the other writer removed, does not come back.
        const QStringList merged { "다른 곳에서 쓴 줄", "잠긴 동안 쓴 줄" };
        QCOMPARE(fixture.store().report("2026-W11")->report.sections.at(0).items, merged);
        if (!pageOpen)
            editor = fixture.editor();
        QTRY_VERIFY(!editor->loading());
        // The merge message appears on the page that was open, or on the first page opened
        // afterwards.
        QTRY_COMPARE(editor->message(), std::optional(WeeklyReportEditor::mergedMessage));
        QTRY_COMPARE(editor->report().sections.at(0).items, merged);
        // Said once: a page opened after it does not say it again.
        editor.reset();
        auto later = fixture.editor();
        QTRY_VERIFY(!later->loading());
        QCOMPARE(later->message(), std::nullopt);
    }

    // A week's row or one of its daily logs that this version cannot read is not taken for none:
    // the week with an unreadable row says it could not be read and is never written over; an
    // unreadable log leaves out only its day, named, and the other days' lines stay.
    void unreadableRowsAreNeverWrittenOver()
    {
        // Tuesday's log is made unreadable by changing the stored status text to a spelling its
        // reader does not accept.
        WeeklyFixture fixture;
        fixture.saveLog(monday, { { "[A] 로그인 개발", ItemStatus::done } });
        fixture.saveLog(monday.addDays(1), { { "[A] 결제 연동", ItemStatus::done } });
        fixture.store().db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db,
                QStringLiteral("UPDATE daily_log SET items = replace(items, '\"done\"', '\"Done\"') "
                               "WHERE day = '2026-03-10'"));
        });
        auto editor = fixture.editor();
        QTRY_VERIFY(!editor->loading());
        QCOMPARE(editor->readFailure(), std::nullopt);
        // Only Monday's line remains. The week is still readable, and the message names the
        // unreadable day, March 10.
        QCOMPARE(editor->report().sections.at(0).items, QStringList { "[A] 로그인 개발" });
        QVERIFY2(
            editor->message().value_or(QString()).startsWith(QStringLiteral("3월 10일의 업무일지는 알아볼 수 없어")),
            qPrintable(editor->message().value_or(QString())));
        // Stores the row, so the second half has a row to corrupt.
        editor->save(true);
        editor.reset();

        fixture.store().db().write([](QSqlDatabase& db) {
            // A number where a text title is expected makes the stored row unreadable.
            DatabaseQueue::run(db, QStringLiteral("UPDATE weekly_report SET report = '{\"title\": 7}'"));
        });
        auto again = fixture.editor();
        QTRY_VERIFY(!again->loading());
        QVERIFY(again->readFailure().value_or(QString()).startsWith(QStringLiteral("저장된 주간보고를 알아볼 수")));
        again->setTitle("새 제목");
        // Neither the edit nor the copy may replace the unreadable row, so its raw text must be
        // unchanged.
        again->copyText();
        const QString row = fixture.store().db().read([](QSqlDatabase& db) {
            auto query = DatabaseQueue::run(db, QStringLiteral("SELECT report FROM weekly_report"));
            return query.next() ? query.value(0).toString() : QString();
        });
        QCOMPARE(row, QStringLiteral("{\"title\": 7}"));
    }

    void rewriteBuildsAgainFromTheLogs()
    {
        WeeklyFixture fixture;
        auto editor = fixture.editor();
        // With no confirmed logs, the first section is empty and Monday to Thursday are open.
        QVERIFY(editor->report().sections.at(0).items.isEmpty());
        QCOMPARE(editor->unconfirmedDays().size(), 4);
        editor->setTitle("고친 제목");
        QVERIFY(editor->isEdited());

        fixture.saveLog(monday, { { "나중에 확정한 일", ItemStatus::done } });
        QSignalSpy reportSpy(editor.get(), &WeeklyReportEditor::reportChanged);
        // A rewrite rebuilds from the logs now confirmed, discards the title edit, and emits
        // reportChanged exactly once.
        editor->rewrite();
        QCOMPARE(reportSpy.count(), 1);
        QCOMPARE(editor->report().sections.at(0).items, QStringList { "나중에 확정한 일" });
        QCOMPARE(editor->report().title, QStringLiteral("2026년 3월 2주차 주간업무보고"));
        QVERIFY(!editor->isEdited());
        QCOMPARE(editor->unconfirmedDays().size(), 3);
        QCOMPARE(editor->message(), QStringLiteral("확정한 업무일지로 다시 썼습니다."));

        // The rebuilt report differs from the opened one, so it is stored with its draft.
        editor->save(false);
        const auto saved = fixture.store().report("2026-W11");
        QVERIFY(saved.has_value());
        QCOMPARE(saved->report, editor->report());
        QCOMPARE(saved->draft, editor->report());
    }

    // Choosing a profile makes it current in settings and rebuilds the report with its headers.
    // Choosing the standard one clears the current setting while the company profile stays
    // registered.
    void chooseKeepsTheProfileAndRewrites()
    {
        WeeklyFixture fixture;
        fixture.saveLog(monday, { { "로그인 개발", ItemStatus::done } });
        StyleProfileStore profiles(&fixture.settings());
        auto editor = fixture.editor();

        editor->choose(companyProfile());
        QCOMPARE(editor->profile(), companyProfile());
        QCOMPARE(editor->report().sections.at(0).header, QStringLiteral("1. 금주 실적"));
        QCOMPARE(editor->report().sections.at(0).items, QStringList { "로그인 개발" });
        QCOMPARE(editor->message(), QStringLiteral("양식을 바꾸고 다시 썼습니다."));
        QCOMPARE(profiles.current(), companyProfile());
        QVERIFY(!editor->isEdited());

        editor->choose(StyleProfile::standard());
        QCOMPARE(profiles.current(), std::nullopt);
        QCOMPARE(profiles.registered(), QList<StyleProfile> { companyProfile() });
        QCOMPARE(editor->report().sections.at(0).header, QStringLiteral("■ 금주 완료"));
    }
};

TALLYDAY_TEST(WeeklyReportEditorTest)
#include "WeeklyReportEditorTest.moc"

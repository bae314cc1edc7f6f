/*
 * Tests the verify developer mode in three parts. Verify::report builds a Markdown report over a
 * capture journal: today's draft, AI polish, translation, weekly evidence, three exports and this
 * week's statistics. Verify::renders writes PNG pictures while temporarily switching the stored
 * statsPeriod. The built program's "verify" run writes its files without touching the user's
 * journal. The Journal fixture builds an in-memory store, wraps it in a Capture whose clock reads
 * journal.now, and hands out a Verify::Environment whose timer steps 0.25 s per reading and whose
 * sleep returns at once. sections(), headings() and section() cut a report into its level-2
 * sections so each piece is checked on its own.
 */
#include "TestRegistry.h"

#include "FakeCaptureEnvironment.h"
#include "FakeLanguageModel.h"
#include "ProgramRun.h"
#include "ViewSetup.h"
#include "ai/AIEngine.h"
#include "ai/AIError.h"
#include "capture/Capture.h"
#include "devmodes/Verify.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Wednesday of a week whose Monday is 2026-12-07, at a fixed local hour.
QDateTime at(int day, int hour, int minute = 0)
{
    // Building the time in the system zone and then converting to UTC puts events and "now" at the
    // same local hour on any machine.
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute), QTimeZone::systemTimeZone()).toUTC();
}

// The end time is start plus the minutes, so commit events passed 0 minutes have no length. The
// bundle id is "com.example." followed by the app name.
ActivityEvent event(ActivityEvent::Kind kind, const QDateTime& start, int minutes, const QString& app,
    const QString& title, const std::optional<QString>& project = {}, const std::optional<QString>& id = {})
{
    return { start, start.addSecs(minutes * 60), kind, QStringLiteral("com.example.") + app, app, title, project, id };
}

LogItem item(const QString& text, ItemStatus status = ItemStatus::done)
{
    return LogItem::make(text, status);
}

// A journal with today's evidence (an English commit among them), a stored but unconfirmed log of
// today, a confirmed Monday, an unconfirmed Tuesday, and a commit of last week.
struct Journal {
    // Member order matters here. dir is made before the settings file inside it, and capture is
    // declared last, so it is destroyed before the settings and folder it points at.
    QTemporaryDir dir;
    QSettings settings { dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat };
    QDateTime now = at(9, 15);
    FakeLanguageModel model;
    std::unique_ptr<Capture> capture;

    // The store gets today's 90-minute Editor event in project tallyday, yesterday's 30-minute
    // Browser event, today's English commit and a commit from the week before. It also gets a
    // confirmed Monday log, an unconfirmed Tuesday log and an unconfirmed log for today.
    Journal()
    {
        EventStore store = EventStore::inMemory();
        store.append({
            event(ActivityEvent::Kind::app, at(9, 9), 90, QStringLiteral("Editor"), QStringLiteral("a.cpp"),
                QStringLiteral("tallyday")),
            event(ActivityEvent::Kind::app, at(8, 10), 30, QStringLiteral("Browser"), QStringLiteral("docs")),
            event(ActivityEvent::Kind::commit, at(9, 11), 0, QStringLiteral("git"),
                QStringLiteral("Read meetings from the chosen calendars"), QStringLiteral("tallyday"),
                QStringLiteral("commit:1")),
            event(ActivityEvent::Kind::commit, at(2, 11), 0, QStringLiteral("git"), QStringLiteral("Old work"),
                QStringLiteral("tallyday"), QStringLiteral("commit:0")),
        });
        store.save(DailyLog { QStringLiteral("2026-12-07"), { item(QStringLiteral("[A] 설계 검토")) }, at(7, 18) });
        store.save(DailyLog { QStringLiteral("2026-12-08"), { item(QStringLiteral("[B] 미확정 줄")) }, std::nullopt });
        store.save(
            DailyLog { QStringLiteral("2026-12-09"), { item(QStringLiteral("[C] 저장된 오늘")) }, std::nullopt });
        // The clock lambda captures this, so a later change to journal.now is seen by Capture.
        // That is also why a Journal must not be copied or moved.
        capture = std::make_unique<Capture>(
            std::move(store), fakeCaptureEnvironment([this] { return now; }, &settings, dir.path()));
        // Both model paths give the same fixed text, so polishing and translating succeed in the
        // default case.
        model.structured = [](const QString&) { return QStringLiteral("다듬은 줄"); };
        model.permissive = model.structured;
    }

    Verify::Environment environment()
    {
        Verify::Environment environment;
        environment.ai.settings = &settings;
        environment.ai.model = &model;
        environment.now = [this] { return now; };
        auto ticks = std::make_shared<qint64>(0);
        // The step of 250,000,000 ns is what makes the report print "_0.25 seconds_" for each
        // timed step.
        environment.nanos = [ticks] { return (*ticks)++ * 250'000'000; };
        environment.locale = QLocale(QLocale::Korean, QLocale::SouthKorea);
        // The sleep completes immediately, so renders do not actually wait between pictures.
        environment.sleep = [](std::chrono::milliseconds) -> QCoro::Task<> { co_return; };
        return environment;
    }
};

// The report's level-2 sections in order, heading and text; lines inside fenced blocks belong to
// their section (the exported Markdown has headings of its own).
QList<std::pair<QString, QString>> sections(const QString& report)
{
    // A heading opens a section only outside a fence. Text before the first heading is dropped.
    // Each line gets back its newline except the last, so a section is the exact slice of the
    // report. For example, "## A\nx\n```\n## B\n```" yields a single section A that holds the
    // fenced "## B".
    QList<std::pair<QString, QString>> found;
    bool fenced = false;
    const QStringList lines = report.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.startsWith(QLatin1String("```")))
            fenced = !fenced;
        if (!fenced && line.startsWith(QLatin1String("## ")))
            found.append({ line.mid(3), QString() });
        if (!found.isEmpty())
            found.last().second += line + (i + 1 < lines.size() ? QStringLiteral("\n") : QString());
    }
    return found;
}

QStringList headings(const QString& report)
{
    QStringList found;
    for (const auto& [heading, text] : sections(report))
        found << heading;
    return found;
}

// The section whose heading starts with the text, from its heading to the next one.
QString section(const QString& report, const QString& heading)
{
    // Matching is by prefix because headings carry suffixes such as "(3줄)" or "(available=true)".
    // The first match wins, and no match gives an empty text.
    for (const auto& [name, text] : sections(report)) {
        if (name.startsWith(heading))
            return text;
    }
    return {};
}

} // namespace

class VerifyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportOverTheLiveJournal()
    {
        Journal journal;
        const Verify::Report result = QCoro::waitFor(Verify::report(journal.capture.get(), journal.environment()));
        const QString& report = result.markdown;

        // The header shows "now" in UTC, the app language and the Korean long date form.
        QVERIFY2(
            report.startsWith(QStringLiteral("# verify 2026-12-09T") + journal.now.toString(QStringLiteral("HH:mm:ss"))
                + QStringLiteral("Z\n\n- 앱 언어: ko_KR, 날짜 표시: 12월 9일 수요일\n\n")),
            qPrintable(report.left(160)));
        const QStringList found = headings(report);
        const QRegularExpression draftHeading(QStringLiteral("^오늘 초안 \\((\\d+)줄\\)$"));
        // The first heading carries the draft's line count, which the next checks compare against
        // the lines actually listed.
        QVERIFY2(found.size() == 8 && draftHeading.match(found.first()).hasMatch(), qPrintable(found.join(" | ")));
        QCOMPARE(found.mid(1),
            (QStringList { "AI 다듬기 (available=true)", "한국어로 옮기기", "주간보고 근거", "Markdown", "텍스트",
                "RTF", "이번 주 앱 사용 통계" }));

        // Each draft line with its status word; the English commit is among them.
        const QString draft = section(report, QStringLiteral("오늘 초안"));
        // Only these four statuses are allowed. Since the match count must equal the heading's
        // count, every draft line has to carry one of them.
        const QRegularExpression draftLine(
            QStringLiteral("^- `(done|inProgress|issue|nextWeek)` (.+)$"), QRegularExpression::MultilineOption);
        QStringList drafted;
        for (auto it = draftLine.globalMatch(draft); it.hasNext();)
            drafted << it.next().captured(2);
        QCOMPARE(drafted.size(), draftHeading.match(found.first()).captured(1).toInt());
        const auto commitLine = std::find_if(drafted.begin(), drafted.end(), [](const QString& line) {
            return line.contains(QLatin1String("Read meetings from the chosen calendars"));
        });
        QVERIFY(commitLine != drafted.end());

        // Polish: one polished line per drafted line, then the time.
        const QString polish = section(report, QStringLiteral("AI 다듬기"));
        // Each drafted line yields exactly one polished bullet.
        QCOMPARE(polish.count(QRegularExpression(QStringLiteral("^- "), QRegularExpression::MultilineOption)),
            drafted.size());
        // A single span between two 0.25-second timer readings.
        QVERIFY2(polish.endsWith(QStringLiteral("\n\n_0.25 seconds_\n\n")), qPrintable(polish));

        // Translation: the draft's English line first, then the three probe lines, each translated.
        const QString translation = section(report, QStringLiteral("한국어로 옮기기"));
        QStringList offered;
        // Each entry is an original line followed by an indented arrow line holding its
        // translation.
        const QRegularExpression entry(QStringLiteral("^- (.+)\\n  → (.+)$"), QRegularExpression::MultilineOption);
        for (auto it = entry.globalMatch(translation); it.hasNext();)
            offered << it.next().captured(1);
        // Only the English commit line is offered from the draft, ahead of the fixed probe lines;
        // the Korean draft lines are not offered.
        QCOMPARE(offered, QStringList { *commitLine } + Verify::probeLines());
        QVERIFY(!translation.contains(QStringLiteral("→ 실패")));
        QVERIFY(translation.endsWith(QStringLiteral("\n\n_0.25 seconds_\n\n")));

        // The week: Monday confirmed, Tuesday not, today's stored log replaced by the fresh draft;
        // the commit of the week before is not counted.
        QCOMPARE(section(report, QStringLiteral("주간보고 근거")),
            QStringLiteral("## 주간보고 근거\n\n확정된 업무일지 2일 · 일정 0건 · 커밋 1건\n\n"));
        const QString markdown = section(report, QStringLiteral("Markdown"));
        QVERIFY(markdown.contains(QStringLiteral("설계 검토")));
        QVERIFY(!markdown.contains(QStringLiteral("미확정 줄")));
        QVERIFY(!markdown.contains(QStringLiteral("저장된 오늘")));
        // The exported Markdown sits inside a fence with its own "#" heading, which is why
        // sections() tracks fences.
        QVERIFY2(markdown.contains(QStringLiteral("```\n# 2026년 12월")), qPrintable(markdown));
        QVERIFY(markdown.endsWith(QStringLiteral("\n```\n\n")));
        const QString plain = section(report, QStringLiteral("텍스트"));
        QVERIFY2(plain.contains(QStringLiteral("\n- [A] 설계 검토\n")), qPrintable(plain));
        // RTF is summarised only by its byte count and whether it holds a table.
        QVERIFY(QRegularExpression(QStringLiteral("^## RTF\n\n\\d+바이트, 표 포함=true\n\n$"))
                    .match(section(report, QStringLiteral("RTF")))
                    .hasMatch());
        QCOMPARE(result.week.evidence, QStringLiteral("확정된 업무일지 2일 · 일정 0건 · 커밋 1건"));

        // This week's statistics: 90 minutes today, 30 yesterday, one commit this week.
        const QString stats = section(report, QStringLiteral("이번 주 앱 사용 통계"));
        // 120 minutes is 90 + 30. Only the Editor event has a project, so tallyday gets 90
        // minutes.
        QVERIFY2(stats.startsWith(
                     QStringLiteral("## 이번 주 앱 사용 통계\n\n- 기록 120분, 에이전트 0분, 커밋 1건, 이슈·문서 0건\n"
                                    "- 앱 Editor: 90분\n- 앱 Browser: 30분\n- 프로젝트 tallyday: 90분\n")),
            qPrintable(stats));
        // The journal itself is untouched.
        QCOMPARE(journal.capture->store()->log(QStringLiteral("2026-12-09"))->items.first().text,
            QStringLiteral("[C] 저장된 오늘"));
    }

    // Columns: the engine setting value, whether the fake model reports itself available, the
    // expected available flag, and two patterns for the polish text and each translation result.
    void engineFailuresBecomeLines_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("modelAvailable");
        QTest::addColumn<QString>("available");
        QTest::addColumn<QString>("polish"); // the pattern of the polish piece after its heading
        QTest::addColumn<QString>("translated"); // the pattern of every translation entry's result
        // The message is escaped because it is put into a regular expression.
        const QString unavailable = QRegularExpression::escape(AIError::unavailable().message());
        QTest::newRow("on-device, no model") << "onDevice" << false << "false"
                                             << "^실패: " + unavailable + "\n\n$"
                                             << "^실패: " + unavailable + "$";
        // A service that cannot be reached is still reported as available; its requests fail,
        // and a translation keeps the subjects whose requests failed untranslated.
        QTest::newRow("service unreachable") << "api" << true << "true"
                                             << "^실패: 다듬지 못했습니다: .+\n\n$"
                                             << "^\\[tallyday\\] [A-Z].*$";
    }

    void engineFailuresBecomeLines()
    {
        QFETCH(QString, engine);
        QFETCH(bool, modelAvailable);
        QFETCH(QString, available);
        QFETCH(QString, polish);
        QFETCH(QString, translated);
        Journal journal;
        journal.model.available = modelAvailable;
        // With no model, every structured or permissive call throws, so no step can succeed.
        if (!modelAvailable) {
            journal.model.structured = [](const QString&) -> QString {
                throw LanguageModel::GenerationError(LanguageModel::Failure::assetsUnavailable, QStringLiteral("none"));
            };
            journal.model.permissive = journal.model.structured;
        }
        // The engine is chosen through the "aiEngine" settings key that the report reads.
        journal.settings.setValue(QStringLiteral("aiEngine"), engine);
        const QString report = QCoro::waitFor(Verify::report(journal.capture.get(), journal.environment())).markdown;
        const QString heading = QStringLiteral("## AI 다듬기 (available=") + available + QStringLiteral(")\n\n");
        const QString polishPiece = section(report, QStringLiteral("AI 다듬기"));
        QVERIFY2(polishPiece.startsWith(heading), qPrintable(polishPiece));
        // The polish pattern is matched against the text after the heading, so it describes only
        // the body.
        QVERIFY2(QRegularExpression(polish).match(polishPiece.mid(heading.size())).hasMatch(), qPrintable(polishPiece));
        const QString translation = section(report, QStringLiteral("한국어로 옮기기"));
        const QRegularExpression entry(QStringLiteral("^  → (.+)$"), QRegularExpression::MultilineOption);
        int entries = 0;
        // entries is counted in the loop's increment. QVERIFY2 returns at the first result that
        // does not match.
        for (auto it = entry.globalMatch(translation); it.hasNext(); ++entries) {
            const QString result = it.next().captured(1);
            QVERIFY2(QRegularExpression(translated).match(result).hasMatch(), qPrintable(result));
        }
        // Four is the English commit line plus the three probe lines.
        QCOMPARE(entries, 4); // one failure does not end the loop
        // The rest of the report is still written.
        QVERIFY(report.contains(QStringLiteral("\n## 이번 주 앱 사용 통계\n")));
    }

    void emptyDayStillRunsEveryStep()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        const QDateTime now = at(9, 15);
        Capture capture(EventStore::inMemory(), fakeCaptureEnvironment([now] { return now; }, &settings, dir.path()));
        FakeLanguageModel model;
        // This Journal supplies only the timer, sleep and locale. Its settings, model and clock
        // are replaced below by this test's own, with an empty store.
        Journal environmentOnly;
        Verify::Environment environment = environmentOnly.environment();
        environment.ai.settings = &settings;
        environment.ai.model = &model;
        environment.now = [now] { return now; };
        const QString report = QCoro::waitFor(Verify::report(&capture, environment)).markdown;
        // With nothing captured, the draft has 0 lines and the polish body is empty, yet both
        // sections are still written and the polish is still timed.
        QVERIFY(report.contains(QStringLiteral("## 오늘 초안 (0줄)\n\n\n\n## AI 다듬기 (available=true)\n\n\n\n_")));
        QStringList offered; // the probe lines only
        const QRegularExpression entry(QStringLiteral("^- (.+)\n  → "), QRegularExpression::MultilineOption);
        for (auto it = entry.globalMatch(report); it.hasNext();)
            offered << it.next().captured(1);
        QCOMPARE(offered, Verify::probeLines());
        // Even an empty journal reports one confirmed day.
        QVERIFY(report.contains(QStringLiteral("확정된 업무일지 1일 · 일정 0건 · 커밋 0건")));
        QVERIFY(report.endsWith(QStringLiteral("- 기록 0분, 에이전트 0분, 커밋 0건, 이슈·문서 0건\n\n\n")));
    }

    // Each row is the stored statsPeriod before rendering; an invalid QVariant means the key is
    // unset.
    void rendersPutThePeriodBack_data()
    {
        QTest::addColumn<QVariant>("before");
        QTest::newRow("unset") << QVariant();
        QTest::newRow("last week") << QVariant(QStringLiteral("lastWeek"));
    }

    void rendersPutThePeriodBack()
    {
        QFETCH(QVariant, before);
        ViewSetup look;
        look.begin();
        Journal journal;
        if (before.isValid())
            journal.settings.setValue(QStringLiteral("statsPeriod"), before);
        QStringList seen;
        Verify::Environment environment = journal.environment();
        // The sleep records the stored period at each wait. Three waits happen here, one per
        // picture.
        environment.sleep = [&](std::chrono::milliseconds) -> QCoro::Task<> {
            seen << journal.settings.value(QStringLiteral("statsPeriod")).toString();
            co_return;
        };
        QTemporaryDir out;
        QCoro::waitFor(Verify::renders(journal.capture.get(), out.path(), environment));
        look.end();
        // The period is today, then thisWeek, and at the third wait already the original value.
        // When the key was unset, toString() gives an empty text.
        QCOMPARE(seen, (QStringList { "today", "thisWeek", before.toString() }));
        // An unset key must stay unset rather than being written back as an empty value.
        QCOMPARE(journal.settings.contains(QStringLiteral("statsPeriod")), before.isValid());
        QCOMPARE(journal.settings.value(QStringLiteral("statsPeriod")), before);
        for (const char* name : { "stats-today.png", "stats-thisWeek.png", "menu.png" }) {
            const QImage image(out.filePath(QString::fromLatin1(name)));
            QVERIFY2(!image.isNull(), qPrintable(name));
            // The menu picture is 340 px wide and both statistics pictures are 560 px wide.
            QCOMPARE(image.width(), QLatin1String(name) == QLatin1String("menu.png") ? 340 : 560);
        }
        QCOMPARE(QImage(out.filePath(QStringLiteral("stats-today.png"))).height(), 980);
    }

    // A render that fails part-way still puts the period back.
    void failedRenderPutsThePeriodBack()
    {
        ViewSetup look;
        look.begin();
        Journal journal;
        journal.settings.setValue(QStringLiteral("statsPeriod"), QStringLiteral("lastWeek"));
        Verify::Environment environment = journal.environment();
        QString during;
        environment.sleep = [&](std::chrono::milliseconds) -> QCoro::Task<> {
            during = journal.settings.value(QStringLiteral("statsPeriod")).toString();
            // The co_return after the throw makes this lambda a coroutine. The exception is
            // therefore stored in its task and raised where renders awaits it, not at the call.
            throw std::runtime_error("window gone");
            co_return;
        };
        QTemporaryDir out;
        // The failure is caught inside a task: a task's failure does not leave waitFor here.
        auto guarded = [&]() -> QCoro::Task<bool> {
            try {
                // Creating and awaiting the task inside the try lets guarded catch the failure and
                // report it as true.
                auto task = Verify::renders(journal.capture.get(), out.path(), environment);
                co_await task;
            } catch (const std::runtime_error&) {
                co_return true;
            }
            co_return false;
        };
        const bool failed = QCoro::waitFor(guarded());
        look.end();
        QVERIFY(failed);
        // The failure came at the first wait, while the period was still "today".
        QCOMPARE(during, QStringLiteral("today"));
        QCOMPARE(journal.settings.value(QStringLiteral("statsPeriod")).toString(), QStringLiteral("lastWeek"));
    }

    // From 18:00 the popover holds today's compact editor, so its picture is taller.
    void eveningMenuHoldsTheEditor()
    {
        ViewSetup look;
        look.begin();
        QList<int> heights;
        for (const int hour : { 17, 18 }) {
            Journal journal;
            // Setting now before the render takes effect because Capture reads journal.now through
            // its lambda; 17:30 and 18:30 straddle 18:00.
            journal.now = at(9, hour, 30);
            QTemporaryDir out;
            QCoro::waitFor(Verify::renders(journal.capture.get(), out.path(), journal.environment()));
            heights << QImage(out.filePath(QStringLiteral("menu.png"))).height();
        }
        look.end();
        // The evening picture must be more than 40 px taller than the afternoon one.
        QVERIFY2(heights.at(0) > 0 && heights.at(1) > heights.at(0) + 40,
            qPrintable(QStringLiteral("%1 %2").arg(heights.at(0)).arg(heights.at(1))));
    }

    // The mode as a developer runs it: the live journal of a fresh home, every file in its shape,
    // and the stored period as it was.
    void theProgramWritesTheVerification()
    {
        if (!ProgramRun::built())
            QSKIP("the program is not built beside the tests");
        ProgramRun run;
        // This stored period is checked again after the run to prove renders restored it.
        run.store(QStringLiteral("statsPeriod"), QStringLiteral("lastWeek"));
        QVERIFY2(run.run(QStringLiteral("verify")), run.output.constData());
        const QString report = run.read(QStringLiteral("verify.md"));
        QVERIFY2(report.startsWith(QStringLiteral("# verify ")), qPrintable(report));
        // A fresh home has an empty journal, so the draft has 0 lines, and the program's own model
        // is reported as unavailable.
        QVERIFY(
            QRegularExpression(QStringLiteral("^# verify \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n\n- 앱 언어: .+, "
                                              "날짜 표시: .+\n\n## 오늘 초안 \\(0줄\\)\n\n\n\n"))
                .match(report)
                .hasMatch());
        QCOMPARE(headings(report).mid(1),
            (QStringList { "AI 다듬기 (available=false)", "한국어로 옮기기", "주간보고 근거", "Markdown", "텍스트",
                "RTF", "이번 주 앱 사용 통계" }));
        QVERIFY(report.contains(QStringLiteral("실패: ") + AIError::unavailable().message()));
        // The run reads the journal, and writes none: a fresh home gets none.
        QVERIFY(
            !QFile::exists(run.home.filePath(QStringLiteral(".local/share/app.tallyday.Tallyday/tallyday.sqlite"))));
        const QString html = run.read(QStringLiteral("verify.html"));
        QVERIFY(html.startsWith(QStringLiteral("<meta charset=\"utf-8\">\n")));
        QVERIFY(html.contains(QStringLiteral("<table")));
        for (const char* name : { "stats-today.png", "stats-thisWeek.png", "menu.png" })
            QVERIFY2(!QImage(QDir(run.out()).filePath(QString::fromLatin1(name))).isNull(), name);
        QCOMPARE(run.stored(QStringLiteral("statsPeriod")), std::optional<QVariant>(QStringLiteral("lastWeek")));
        // The output folder must not be readable by group or others.
        QCOMPARE(QFile::permissions(run.out()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
    }

    // The run reads the user's journal but never writes it: not the purge a launch makes, not the
    // commits the evening popover refreshes, not even the file's journal mode.
    void theRunWritesNothingIntoTheJournal()
    {
        if (!ProgramRun::built())
            QSKIP("the program is not built beside the tests");
        ProgramRun run;
        const QString journal = run.home.filePath(QStringLiteral(".local/share/app.tallyday.Tallyday/tallyday.sqlite"));
        QVERIFY(QDir().mkpath(QFileInfo(journal).absolutePath()));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        {
            EventStore store = EventStore::open(journal);
            // The old event is past the keeping time, so a launch's purge would take it out.
            store.append({ ::event(ActivityEvent::Kind::app, now.addDays(-40), 30, QStringLiteral("Editor"),
                               QStringLiteral("old.cpp")),
                ::event(ActivityEvent::Kind::app, now.addSecs(-3600), 30, QStringLiteral("Editor"),
                    QStringLiteral("today.cpp")) });
        }
        QFile file(journal);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        QVERIFY2(run.run(QStringLiteral("verify")), run.output.constData());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is byte-identical after the run, and no -wal file was left beside it.
        QVERIFY(file.readAll() == before);
        QVERIFY(!QFile::exists(journal + QStringLiteral("-wal")));
        QVERIFY(run.read(QStringLiteral("verify.md")).startsWith(QStringLiteral("# verify ")));
    }

    void unmakeableFolderWritesNothing()
    {
        if (!ProgramRun::built())
            QSKIP("the program is not built beside the tests");
        ProgramRun run;
        // A regular file where the output folder should be makes creating out()/sub impossible.
        QFile blocker(run.out());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        run.outputDir = run.out() + QStringLiteral("/sub");
        // A report that could not be written is a failed run.
        QVERIFY(!run.run(QStringLiteral("verify")));
        // The program ran to its end and exited 1 with one write-failure line, and it created no
        // "sub" folder.
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(QString::fromUtf8(run.output).count(QStringLiteral("verify write failed: ")), 1);
        QVERIFY(!QFile::exists(run.out() + QStringLiteral("/sub")));
    }
};

TALLYDAY_TEST(VerifyTest)
#include "VerifyTest.moc"

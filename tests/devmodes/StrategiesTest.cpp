/*
 * Tests the report-drafting strategies and their helpers against a scripted fake model. It covers
 * the shape of the sample weeks, rule-based line status, project splitting, bullet rendering,
 * decoding of generated values, the codeFirst, twoStage and direct strategies, and a model that is
 * unavailable. Each strategy test gives FakeGeneratingModel an answer function and runs the
 * coroutine to the end with QCoro::waitFor. It then compares the whole Markdown fragment and
 * inspects the requests the fake recorded. fixedEnvironment pins the clock and the timer, so every
 * printed duration is predictable.
 */
#include "TestRegistry.h"

#include "FakeGeneratingModel.h"
#include "devmodes/Experiments.h"
#include "devmodes/ReportExperiments.h"

#include <QCoro/QCoroTask>
#include <QtTest>

namespace {

// An environment whose continuous clock moves 0.5 s at every reading, so timings are fixed.
ExperimentEnvironment fixedEnvironment(FakeGeneratingModel* model)
{
    // The counter lives in a shared_ptr so every copy of the environment, and of its lambda,
    // advances the same count. Each call returns the current value and then increments it, giving
    // 0, 500,000,000, 1,000,000,000 and so on. Two consecutive readings therefore always differ by
    // 0.5 s.
    auto ticks = std::make_shared<qint64>(0);
    ExperimentEnvironment environment;
    environment.model = model;
    // A fixed wall-clock time keeps any date the strategies print independent of when the test
    // runs.
    environment.now = [] { return QDateTime(QDate(2026, 11, 6), QTime(9, 30, 5), Qt::UTC); };
    environment.continuousNanos = [ticks] { return (*ticks)++ * 500'000'000; };
    environment.isActive = [] { return false; };
    environment.activate = [] {};
    environment.osVersion = QStringLiteral("Test OS");
    return environment;
}

// The date range "2026-01-05~01-09" is what direct puts into its prompt header, which
// directAsksOncePerSectionAndKeepsFailures checks word for word.
SampleWeek week(const QString& logs)
{
    return { QStringLiteral("2026-W01"), QStringLiteral("2026-01-05~01-09"), logs };
}

// Joins lines with no trailing newline, matching the shape sampleWeeksKeepTheirShape requires of
// the sample logs.
QString linesOf(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class StrategiesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives an index into SampleLogs::weeks(), the expected id, the total line count and
    // how many of those lines are "- " log lines. For example, the first week has 18 lines, of
    // which 13 are log lines.
    void sampleWeeksKeepTheirShape_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("logLines");
        QTest::newRow("first") << 0 << "2026-W43" << 18 << 13;
        QTest::newRow("second") << 1 << "2026-W44" << 17 << 12;
        QTest::newRow("third") << 2 << "2026-W45" << 17 << 12;
    }

    void sampleWeeksKeepTheirShape()
    {
        QFETCH(int, index);
        QFETCH(QString, id);
        QFETCH(int, lines);
        QFETCH(int, logLines);
        const SampleWeek& sample = SampleLogs::weeks().at(index);
        QCOMPARE(sample.id, id);
        // With no trailing newline (checked just below), splitting yields exactly the line count,
        // with no empty last element to inflate it.
        const QStringList all = sample.logs.split(QLatin1Char('\n'));
        QCOMPARE(all.size(), lines);
        QVERIFY(!sample.logs.endsWith(QLatin1Char('\n')));
        // Only lines starting with a dash and a space count as log lines; a line such as "-잘못된 줄"
        // would not.
        QCOMPARE(all.filter(QRegularExpression(QStringLiteral("^- "))).size(), logLines);
    }

    // The rows pin both the keywords and their precedence. Issue wins over in progress, and in
    // progress wins over next week. A bare meeting word stays done while attending one is minor.
    // "진행중" without a space still counts but "수정중" does not. A keyword inside the project brackets
    // still decides the status, and a line matching nothing is done.
    void ruleStatus_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("status");
        QTest::newRow("training") << "사내 보안 교육 이수"
                                  << "minor";
        QTest::newRow("meeting attended") << "[쇼핑앱 리뉴얼] 주간 스프린트 계획 회의 참석"
                                          << "minor";
        QTest::newRow("meeting alone is no keyword")
            << "[디자인시스템] 토스트 컴포넌트 API 설계 리뷰 회의, 자동 사라짐 시간 3초로 결정"
            << "done";
        QTest::newRow("in progress before next week")
            << "[쇼핑앱 리뉴얼] 장바구니 버그 나머지 1건(iPad 레이아웃 깨짐) 수정 중, 다음 주 월요일 완료 예정"
            << "inProgress";
        QTest::newRow("issue before in progress")
            << "[쇼핑앱 리뉴얼] 결제 API 지연 원인은 서버팀 조사 중, 결제 화면 QA는 보류"
            << "issue";
        QTest::newRow("wait and in progress") << "[쇼핑앱 리뉴얼] 결제 화면 작업 착수, 쿠폰 필드는 서버팀 답변 대기 중"
                                              << "issue";
        QTest::newRow("진행중 without a space") << "토스트 진행중"
                                                << "inProgress";
        QTest::newRow("수정중 without a space") << "버그 수정중"
                                                << "done";
        QTest::newRow("keyword in the project") << "[교육팀] 자료 정리"
                                                << "minor";
        QTest::newRow("next week without project") << "다음 주: 토스트 컴포넌트 완료, 쿠폰 필드 연동"
                                                   << "nextWeek";
        QTest::newRow("target") << "[쇼핑앱 리뉴얼] 앱스토어 심사 제출은 11월 13일 목표"
                                << "nextWeek";
        QTest::newRow("nothing matches") << "[쇼핑앱 리뉴얼] 결제 화면 QA 요청"
                                         << "done";
    }

    void ruleStatus()
    {
        QFETCH(QString, line);
        QFETCH(QString, status);
        // Comparing names rather than enum values makes a failing row print readable text.
        QCOMPARE(LineStatusCodec::name(Spike::ruleStatus(line)), status);
    }

    // A project is taken only when the line starts with "[" and has a closing bracket. The project
    // is kept verbatim while the rest is trimmed of spaces and tabs. Otherwise the project is
    // empty and the whole line comes back untouched, untrimmed.
    void splitProject_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("text");
        QTest::newRow("project") << "[쇼핑앱 리뉴얼] 결제 화면 QA 요청"
                                 << "쇼핑앱 리뉴얼"
                                 << "결제 화면 QA 요청";
        QTest::newRow("tabs and spaces trimmed") << "[a]\t x \t"
                                                 << "a"
                                                 << "x";
        QTest::newRow("project not trimmed") << "[ a ] x"
                                             << " a "
                                             << "x";
        QTest::newRow("empty brackets") << "[] 자료 정리"
                                        << ""
                                        << "자료 정리";
        QTest::newRow("no closing bracket") << "[열린 괄호 "
                                            << ""
                                            << "[열린 괄호 ";
        QTest::newRow("no project") << " 사내 교육 "
                                    << ""
                                    << " 사내 교육 ";
        QTest::newRow("bracket later") << "a [b] c"
                                       << ""
                                       << "a [b] c";
    }

    void splitProject()
    {
        QFETCH(QString, line);
        QFETCH(QString, project);
        QFETCH(QString, text);
        const auto [gotProject, gotText] = Spike::splitProject(line);
        QCOMPARE(gotProject, project);
        QCOMPARE(gotText, text);
    }

    // Items are written as "- " plus the item unchanged, one per line, followed by a blank line.
    // An empty list gives the "- (없음)" placeholder. Example: {" a", "b "} becomes "-  a\n- b
    // \n\n".
    void bulletsEndInABlankLine_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QStringList {} << "- (없음)\n\n";
        QTest::newRow("untrimmed") << QStringList { " a", "b " } << "-  a\n- b \n\n";
    }

    void bulletsEndInABlankLine()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        QCOMPARE(Spike::bullets(items), text);
    }

    // Status names must match exactly, case included. An unknown text or a non-text value throws
    // GenerationError, so the expected column holds either a name or a diagnostic.
    void lineStatusDecoding_data()
    {
        QTest::addColumn<QJsonValue>("content");
        QTest::addColumn<QString>("result");
        QTest::newRow("done") << QJsonValue("done") << "done";
        QTest::newRow("inProgress") << QJsonValue("inProgress") << "inProgress";
        QTest::newRow("minor") << QJsonValue("minor") << "minor";
        QTest::newRow("unknown") << QJsonValue("finished")
                                 << "GenerationError.decodingFailure(\"Unexpected value \"finished\" for LineStatus\")";
        QTest::newRow("case matters") << QJsonValue(
            "Done") << "GenerationError.decodingFailure(\"Unexpected value \"Done\" for LineStatus\")";
        QTest::newRow("not a text") << QJsonValue(3)
                                    << "GenerationError.decodingFailure(\"Expected a text for LineStatus\")";
    }

    void lineStatusDecoding()
    {
        QFETCH(QJsonValue, content);
        QFETCH(QString, result);
        // For a valid value the comparison runs normally. For an invalid one, fromGenerated throws
        // before QCOMPARE, and the catch compares the error's diagnostic against the same column.
        try {
            QCOMPARE(LineStatusCodec::name(LineStatusCodec::fromGenerated(content)), result);
        } catch (const LanguageModel::GenerationError& error) {
            QCOMPARE(error.diagnostic(), result);
        }
    }

    // A valid object with an items array of texts decodes to those items. An empty object, a bare
    // text and an items array with a number each throw. The schema caps the section at six items.
    void reportSectionDecoding()
    {
        QCOMPARE(
            ReportSection::fromGenerated(FakeGeneratingModel::items({ "a", "b" })).items, QStringList({ "a", "b" }));
        for (const QJsonValue& bad : { QJsonValue(QJsonObject {}), QJsonValue("a"),
                 QJsonValue(QJsonObject { { "items", QJsonArray { 1 } } }) }) {
            QVERIFY_THROWS_EXCEPTION(LanguageModel::GenerationError, ReportSection::fromGenerated(bad));
        }
        QCOMPARE(ReportSection::schema()[QStringLiteral("properties")]
                     .toObject()[QStringLiteral("items")]
                     .toObject()[QStringLiteral("maxItems")]
                     .toInt(),
            6);
    }

    void codeFirstGroupsByProjectAndAsksOnlyForGroups()
    {
        FakeGeneratingModel model;
        // Any prompt containing "실패" fails as rate-limited. Both [웹] lines contain it, so that
        // whole group fails while [앱] succeeds.
        model.answer = [](const FakeGeneratingModel::Request& request) -> QJsonValue {
            if (request.prompt.contains(QStringLiteral("실패")))
                FakeGeneratingModel::fail(LanguageModel::Failure::rateLimited, QStringLiteral("busy"));
            return FakeGeneratingModel::items({ QStringLiteral("합친 항목 완료함") });
        };
        // The date line and "-잘못된 줄" (no space after the dash) are left out of the classification
        // list entirely.
        const QString logs = linesOf({
            "1/5(월)",
            "- [앱] 로그인 화면 구현",
            "- [앱] 회원가입 화면 구현",
            "- [웹] 실패 목록 정리",
            "- [웹] 실패 페이지 정리",
            "-잘못된 줄",
            "- 사내 보안 교육 이수",
            "- [문서] 다음 주 설계 예정",
        });
        // waitFor runs the coroutine to completion synchronously, so the fake's requests are all
        // recorded before the checks.
        const QString out = QCoro::waitFor(Spike::codeFirst(week(logs), fixedEnvironment(&model)));
        // Done lines are grouped by project and each group becomes one merged item, prefixed with
        // its project. A line under each item notes its source count and time, here 2 lines into 1
        // item in 0.5 s. The failed group shows as a "실패" line, the minor line is dropped from the
        // sections, and the next-week line is copied as written.
        QCOMPARE(out,
            linesOf({
                "줄 분류(규칙):",
                "",
                "- `done` [앱] 로그인 화면 구현",
                "- `done` [앱] 회원가입 화면 구현",
                "- `done` [웹] 실패 목록 정리",
                "- `done` [웹] 실패 페이지 정리",
                "- `minor` 사내 보안 교육 이수",
                "- `nextWeek` [문서] 다음 주 설계 예정",
                "",
                "### 금주 완료",
                "",
                "- [앱] 합친 항목 완료함",
                "  - _(원문 2줄 → 1항목, 0.5초)_",
                "- 실패: GenerationError.rateLimited(\"busy\")",
                "",
                "### 진행 중",
                "",
                "- (없음)",
                "",
                "### 이슈",
                "",
                "- (없음)",
                "",
                "### 차주 계획",
                "",
                "- [문서] 다음 주 설계 예정",
                "",
                "",
            }));
        // Only the two done groups reach the model; the prompt carries each line without its
        // project prefix.
        QCOMPARE(model.requests.size(), 2);
        QCOMPARE(model.requests.first().prompt, QStringLiteral("- 로그인 화면 구현\n- 회원가입 화면 구현"));
        QVERIFY(model.requests.first().instructions.startsWith(QStringLiteral("너는 주간업무보고 문장을 다듬는다.")));
    }

    void twoStageClassifiesThenWritesEachSection()
    {
        FakeGeneratingModel model;
        // Classification requests are told apart by their plain string schema, and the line itself
        // is the text after "분류할 줄: ". Section requests use an object schema instead.
        model.answer = [](const FakeGeneratingModel::Request& request) -> QJsonValue {
            if (request.schema.value("type") == QLatin1String("string")) {
                const QString line = request.prompt.section(QStringLiteral("분류할 줄: "), 1);
                if (line.contains(QStringLiteral("이상한")))
                    return QStringLiteral("later");
                if (line.contains(QStringLiteral("교육")))
                    return QStringLiteral("minor");
                if (line.contains(QStringLiteral("예정")))
                    return QStringLiteral("nextWeek");
                return QStringLiteral("done");
            }
            // The next-week section is answered with no items, so its heading carries a time while
            // its body is the placeholder.
            if (request.prompt.contains(QStringLiteral("'차주 계획'")))
                return FakeGeneratingModel::items({});
            return FakeGeneratingModel::items({ QStringLiteral("[앱] 화면 구현함") });
        };
        const QString logs = linesOf({
            "1/5(월)",
            "- [문서] 설계 예정",
            "- [앱] 화면 구현",
            "- 사내 교육",
            "- 이상한 줄",
        });
        const QString out = QCoro::waitFor(Spike::twoStage(week(logs), fixedEnvironment(&model)));
        // "이상한 줄" is answered "later", which fails decoding, so that line is listed as failed and
        // joins no section. In-progress and issue have no lines, so they are never asked and their
        // headings carry no time. The four classifications are timed as one span, 0.5 s.
        QCOMPARE(out,
            linesOf({
                "줄 분류:",
                "",
                "- `nextWeek` [문서] 설계 예정",
                "- `done` [앱] 화면 구현",
                "- `minor` 사내 교육",
                "- 실패 이상한 줄: GenerationError.decodingFailure(\"Unexpected value \"later\" for LineStatus\")",
                "",
                "분류 4줄 소요: 0.5초",
                "",
                "### 금주 완료 — 0.5초",
                "",
                "- [앱] 화면 구현함",
                "",
                "### 진행 중",
                "",
                "- (없음)",
                "",
                "### 이슈",
                "",
                "- (없음)",
                "",
                "### 차주 계획 — 0.5초",
                "",
                "- (없음)",
                "",
                "",
            }));
        // Every classification sees the whole week; each section only its own lines.
        QCOMPARE(model.requests.size(), 6);
        // A classification prompt is a header, the whole week's log text, a blank line, and then
        // the line to classify.
        QCOMPARE(model.requests.at(0).prompt,
            QStringLiteral("이번 주 업무일지 전체:\n") + logs + QStringLiteral("\n\n분류할 줄: - [문서] 설계 예정"));
        // Request 4 is the first section request, coming after the four classifications. It ends
        // with its only done line, with the project still on it.
        QVERIFY(model.requests.at(4).prompt.endsWith(QStringLiteral("\n\n- [앱] 화면 구현")));
    }

    void twoStageWithoutLogLinesAsksNothing()
    {
        FakeGeneratingModel model;
        // This answer is never called; the check at the end proves no request was made.
        model.answer = [](const auto&) -> QJsonValue { return QStringLiteral("done"); };
        const QString out = QCoro::waitFor(Spike::twoStage(week(QStringLiteral("1/5(월)")), fixedEnvironment(&model)));
        // With only a date line, zero lines are classified yet the step is still timed. Every
        // section shows the placeholder with no time on its heading.
        QCOMPARE(out,
            QStringLiteral(
                "줄 분류:\n\n\n분류 0줄 소요: 0.5초\n\n### 금주 완료\n\n- (없음)\n\n### 진행 중\n\n- (없음)\n\n"
                "### 이슈\n\n- (없음)\n\n### 차주 계획\n\n- (없음)\n\n"));
        QVERIFY(model.requests.isEmpty());
    }

    void directAsksOncePerSectionAndKeepsFailures()
    {
        FakeGeneratingModel model;
        // The 이슈 section request is blocked by a guardrail failure; every other section answers
        // one item.
        model.answer = [](const FakeGeneratingModel::Request& request) -> QJsonValue {
            if (request.prompt.contains(QStringLiteral("'이슈'")))
                FakeGeneratingModel::fail(LanguageModel::Failure::guardrailViolation, QStringLiteral("막힘"));
            return FakeGeneratingModel::items({ QStringLiteral("항목") });
        };
        const QString out = QCoro::waitFor(Spike::direct(week(QString()), fixedEnvironment(&model)));
        QCOMPARE(model.requests.size(), 4);
        // The empty logs leave four newlines in a row between the date header and the section
        // instruction, which ends with that section's rule.
        QCOMPARE(model.requests.first().prompt,
            QStringLiteral("아래는 2026-01-05~01-09 확정된 업무일지다.\n\n\n\n'금주 완료' 섹션 항목을 쓴다. ")
                + Spike::sections().first().rule);
        // The failed section keeps its place in order. Its heading says "실패" with the time, and
        // the error is fenced as a code block; the later section is still asked.
        QCOMPARE(out,
            QStringLiteral("### 금주 완료 — 0.5초\n\n- 항목\n\n### 진행 중 — 0.5초\n\n- 항목\n\n"
                           "### 이슈 — 실패 0.5초\n\n```\nGenerationError.guardrailViolation(\"막힘\")\n```\n\n"
                           "### 차주 계획 — 0.5초\n\n- 항목\n\n"));
    }

    void unavailableModelFailsEveryRequest()
    {
        // The program's own model on Linux: every request fails, and the fragment says so.
        ExperimentEnvironment environment = fixedEnvironment(nullptr);
        // Spike::completed fills in the null model, and the next line shows what it put there.
        environment = Spike::completed(environment);
        QCOMPARE(environment.model->availabilityDescription(), QStringLiteral("unavailable(modelNotAvailableOnLinux)"));
        const QString out = QCoro::waitFor(Spike::twoStage(SampleLogs::weeks().first(), environment));
        // The first sample week has 13 log lines, so each classification fails once. All four
        // sections are then empty.
        QCOMPARE(out.count(QStringLiteral("- 실패 ")), 13);
        QCOMPARE(out.count(QStringLiteral("- (없음)")), 4);
        QVERIFY(out.contains(QStringLiteral("GenerationError.assetsUnavailable(")));
    }
};

TALLYDAY_TEST(StrategiesTest)
#include "StrategiesTest.moc"

/*
 * Runs the report-writing experiments. run fills the environment's gaps through completed, picks a
 * strategy from the mode, and for each sample week appends a heading and the fragment that direct,
 * twoStage or codeFirst returns. The strategies get copies of the environment that share one
 * request counter through its shared pointer, so run can tell afterwards whether every model
 * request failed. Each model request is timed on the continuous clock, and the wall clock is read
 * once for the report's header and again for its file name. The finished Markdown goes through
 * ReportFile, and when it cannot be written it is printed to standard output instead.
 */
#include "devmodes/ReportExperiments.h"

#include "core/EventStore.h"
#include "devmodes/ReportFile.h"
#include "platform/LanguageModel.h"
#include "shell/LaunchSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QSysInfo>
#include <QWindow>

#include <cstdio>
#include <ctime>

namespace {

// The model's instructions for writing one section from a week's lines, shared by the direct and
// the two-stage strategies so that their results can be set side by side.
const QString& sectionInstructions()
{
    // Built on the first call and kept for the process, so every section request of direct and
    // twoStage passes the same text.
    static const QString text = joinedLines({
        "너는 한국 IT 회사 직원의 주간업무보고에서 한 섹션만 쓴다.",
        "입력 업무일지에 있는 사실만 쓴다. 업무일지에 없는 업무, 숫자, 날짜, 이름을 만들지 않는다.",
        "회의 참석, 교육처럼 작은 일은 생략해도 된다.",
        "양식: 각 항목은 '[프로젝트명] 내용' 한 줄. 문장 끝은 '~함', '~중', '~예정' 같은 개조식으로 끝낸다.",
    });
    return text;
}

// Asks the model to pick one of five statuses, named as LineStatus's members, for a single line,
// judged as of the week's last day; a task started on one line and finished on a later line counts
// as done on both.
const QString& classificationInstructions()
{
    static const QString text = joinedLines({
        "너는 주간업무보고를 쓰기 전에 업무일지 한 줄의 상태를 고른다. 이번 주 마지막 날 기준으로 판단한다.",
        "done: 이번 주 안에 끝난 일. 같은 일이 뒤의 줄에서 완료됐으면 시작한 줄도 done.",
        "inProgress: 이번 주 마지막 날까지 끝나지 않은 일.",
        "issue: 일을 막거나 늦춘 문제, 다른 팀 답변 대기, 보류.",
        "nextWeek: 다음 주에 할 일로 적힌 것.",
        "minor: 회의 참석, 교육, 멘토링처럼 보고에 넣지 않을 작은 일.",
    });
    return text;
}

// Used only by codeFirst, for a project group of two or more lines; the model is told to leave the
// project name out because codeFirst puts the "[project] " prefix back itself.
const QString& rewritingInstructions()
{
    static const QString text = joinedLines({
        "너는 주간업무보고 문장을 다듬는다. 입력은 한 프로젝트의 업무일지 줄들이다.",
        "입력에 있는 사실만 쓴다. 업무, 숫자, 날짜, 이름을 새로 만들지 않는다.",
        "같은 일을 다룬 줄은 한 항목으로 합친다. 프로젝트명은 쓰지 않는다.",
        "각 항목은 '~함', '~중', '~예정'으로 끝나는 한 줄 개조식.",
    });
    return text;
}

// The report sections that a classified line feeds, in report order; minor feeds none.
const QList<std::pair<LineStatus, QString>>& statusSections()
{
    // The same titles in the same order as sections(), so twoStage and codeFirst reports line up
    // with direct's. minor has no entry, so minor lines reach no section.
    static const QList<std::pair<LineStatus, QString>> all {
        { LineStatus::done, QStringLiteral("금주 완료") },
        { LineStatus::inProgress, QStringLiteral("진행 중") },
        { LineStatus::issue, QStringLiteral("이슈") },
        { LineStatus::nextWeek, QStringLiteral("차주 계획") },
    };
    return all;
}

// The "- " lines of a week's logs, whole.
QStringList logLines(const QString& logs)
{
    QStringList found;
    // Only lines that begin with exactly "- " count; indented lines, headings and blank lines are
    // skipped. Each kept line still starts with "- ", which callers strip with mid(2).
    for (const QString& piece : logs.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (piece.startsWith(QLatin1String("- ")))
            found << piece;
    }
    return found;
}

// The type, case and detail of whatever a request threw.
QString diagnostic(const std::exception& error)
{
    // A generation error gives its own diagnostic; any other exception is shown as Error("...")
    // around its what() text, read as UTF-8.
    if (const auto* generation = dynamic_cast<const LanguageModel::GenerationError*>(&error))
        return generation->diagnostic();
    return QStringLiteral("Error(\"") + QString::fromUtf8(error.what()) + QStringLiteral("\")");
}

QCoro::Task<ReportSection> generateSection(LanguageModel* model, QString instructions, QString prompt)
{
    // Asks for content matching ReportSection's schema and turns the returned JSON into a
    // ReportSection; a thrown error passes to the caller, which counts it as a failed request.
    auto task = model->respondGenerating(instructions, prompt, ReportSection::schema());
    const QJsonValue content = co_await task;
    co_return ReportSection::fromGenerated(content);
}

qint64 bootTimeNanos()
{
    timespec now {};
    // CLOCK_BOOTTIME keeps counting through suspend, so a request that spans the machine sleeping
    // is timed in full.
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Example: 3 s and 250,000,000 ns give 3,250,000,000.
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

QString Spike::outputDir(const LaunchSettings& settings)
{
    // A non-empty setting becomes an absolute, cleaned path, and a relative one resolves against
    // the working directory. A setting that is present but empty means the working directory
    // itself. No setting at all means "spikes" under the event store's directory.
    if (const auto given = settings.text(SettingKeys::spikeOutput))
        return given->isEmpty() ? QDir::currentPath() : QDir::cleanPath(QFileInfo(*given).absoluteFilePath());
    return QDir(EventStore::directory()).filePath(QStringLiteral("spikes"));
}

const QList<Spike::Section>& Spike::sections()
{
    // Each rule is appended to direct's prompt after the section's title.
    static const QList<Section> all {
        { QStringLiteral("금주 완료"),
            QStringLiteral("이번 주에 끝낸 일만 쓴다. 아직 진행 중이거나 계획인 일은 넣지 않는다.") },
        { QStringLiteral("진행 중"), QStringLiteral("이번 주 마지막 날 기준으로 아직 끝나지 않은 일만 쓴다.") },
        { QStringLiteral("이슈"),
            QStringLiteral("업무를 막거나 늦춘 문제와 그 상태만 쓴다. 없으면 빈 목록으로 둔다.") },
        { QStringLiteral("차주 계획"),
            QStringLiteral("업무일지에 다음 주 계획으로 적힌 일만 쓴다. 적혀 있지 않은 계획을 지어내지 않는다.") },
    };
    return all;
}

QString Spike::bullets(const QStringList& items)
{
    // Example: {"a", "b"} gives "- a\n- b\n\n". Both forms end in a blank line, so the next
    // heading starts a new Markdown block.
    if (items.isEmpty())
        return QStringLiteral("- (없음)\n\n");
    QStringList bulleted;
    for (const QString& item : items)
        bulleted << QStringLiteral("- ") + item;
    return bulleted.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
}

QString Spike::seconds(qint64 nanos)
{
    // One decimal, rounded: 1,260,000,000 ns gives "1.3초".
    return QString::number(double(nanos) / 1e9, 'f', 1) + QStringLiteral("초");
}

LineStatus Spike::ruleStatus(const QString& line)
{
    // Order matters because the first rule with a matching keyword wins. A line holding both "대기"
    // and " 중" is an issue, not in progress, and "진행" is checked only after the next-week words,
    // so "다음 주 진행" is nextWeek. The in-progress marker " 중" needs the space before it, so 중 at the
    // very start of a line does not match.
    static const QList<std::pair<QStringList, LineStatus>> rules {
        { { QStringLiteral("회의 참석"), QStringLiteral("교육"), QStringLiteral("멘토링") }, LineStatus::minor },
        { { QStringLiteral("대기"), QStringLiteral("보류"), QStringLiteral("문제"), QStringLiteral("지연") },
            LineStatus::issue },
        { { QStringLiteral(" 중") }, LineStatus::inProgress },
        { { QStringLiteral("다음 주"), QStringLiteral("예정"), QStringLiteral("목표") }, LineStatus::nextWeek },
        { { QStringLiteral("진행"), QStringLiteral("착수") }, LineStatus::inProgress },
    };
    // Keywords are matched as plain, case-sensitive substrings anywhere in the line.
    for (const auto& [keywords, status] : rules) {
        for (const QString& keyword : keywords) {
            if (line.contains(keyword))
                return status;
        }
    }
    // A line that matches no keyword counts as finished.
    return LineStatus::done;
}

std::pair<QString, QString> Spike::splitProject(const QString& line)
{
    // The first "]" ends the project, so "[a]b]c" splits into "a" and "b]c".
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    if (!line.startsWith(QLatin1Char('[')) || close < 0)
        return { QString(), line };
    QString text = line.mid(close + 1);
    // Only spaces and tabs are trimmed, not other white space.
    qsizetype from = 0;
    qsizetype to = text.size();
    auto horizontal = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && horizontal(text.at(from)))
        ++from;
    while (to > from && horizontal(text.at(to - 1)))
        --to;
    // Example: "[앱]  로그인 수정\t" gives "앱" and "로그인 수정", and "[]x" gives an empty project and "x".
    return { line.mid(1, close - 1), text.mid(from, to - from) };
}

QCoro::Task<QString> Spike::direct(SampleWeek week, ExperimentEnvironment environment)
{
    // Filling the environment here lets a strategy be called on its own. When run has already
    // filled it, nothing changes and the shared request counter stays the same.
    environment = completed(std::move(environment));
    QString output;
    // Makes one model request per section, so four per week. Each section is timed from before its
    // prompt is built until its answer or its failure.
    for (const Section& section : sections()) {
        const qint64 start = environment.continuousNanos();
        const QString prompt = QStringLiteral("아래는 ") + week.range + QStringLiteral(" 확정된 업무일지다.\n\n")
            + week.logs + QStringLiteral("\n\n'") + section.title + QStringLiteral("' 섹션 항목을 쓴다. ")
            + section.rule;
        // Counted before the request, so a request that throws still counts as made; failed is
        // counted in the catch.
        ++environment.requests->made;
        try {
            auto task = generateSection(environment.model, sectionInstructions(), prompt);
            const ReportSection answer = co_await task;
            output += QStringLiteral("### ") + section.title + QStringLiteral(" — ")
                + seconds(environment.continuousNanos() - start) + QStringLiteral("\n\n") + bullets(answer.items);
        } catch (const std::exception& error) {
            ++environment.requests->failed;
            output += QStringLiteral("### ") + section.title + QStringLiteral(" — 실패 ")
                + seconds(environment.continuousNanos() - start) + QStringLiteral("\n\n```\n") + diagnostic(error)
                + QStringLiteral("\n```\n\n");
        }
    }
    co_return output;
}

QCoro::Task<QString> Spike::twoStage(SampleWeek week, ExperimentEnvironment environment)
{
    environment = completed(std::move(environment));
    // Stage one classifies each "- " line with a request of its own, and stage two writes each
    // non-empty status group into its section.
    const QStringList lines = logLines(week.logs);
    QHash<LineStatus, QStringList> groups;
    QString output = QStringLiteral("줄 분류:\n\n");
    const qint64 classificationStart = environment.continuousNanos();
    for (const QString& line : lines) {
        // The whole week goes with each line so that the model can see whether a task started here
        // is finished on a later line.
        const QString prompt
            = QStringLiteral("이번 주 업무일지 전체:\n") + week.logs + QStringLiteral("\n\n분류할 줄: ") + line;
        ++environment.requests->made;
        try {
            auto task
                = environment.model->respondGenerating(classificationInstructions(), prompt, LineStatusCodec::schema());
            const QJsonValue content = co_await task;
            const LineStatus status = LineStatusCodec::fromGenerated(content);
            // Lines keep their leading "- " inside the group. A line whose classification failed
            // joins no group and so appears in no section.
            groups[status] << line;
            output += QStringLiteral("- `") + LineStatusCodec::name(status) + QStringLiteral("` ") + line.mid(2)
                + QLatin1Char('\n');
        } catch (const std::exception& error) {
            ++environment.requests->failed;
            output += QStringLiteral("- 실패 ") + line.mid(2) + QStringLiteral(": ") + diagnostic(error)
                + QLatin1Char('\n');
        }
    }
    // The count includes every line tried, failed ones too.
    output += QStringLiteral("\n분류 ") + QString::number(lines.size()) + QStringLiteral("줄 소요: ")
        + seconds(environment.continuousNanos() - classificationStart) + QStringLiteral("\n\n");

    for (const auto& [status, title] : statusSections()) {
        const QStringList group = groups.value(status);
        // An empty group costs no request and gets the same "(없음)" placeholder that bullets gives.
        if (group.isEmpty()) {
            output += QStringLiteral("### ") + title + QStringLiteral("\n\n- (없음)\n\n");
            continue;
        }
        const qint64 start = environment.continuousNanos();
        const QString prompt = QStringLiteral("아래 줄만 사용해 '") + title
            + QStringLiteral("' 섹션 항목을 쓴다. 같은 일을 다룬 줄은 한 항목으로 합친다. 줄에 없는 내용은 쓰지 "
                             "않는다.\n\n")
            + group.join(QLatin1Char('\n'));
        ++environment.requests->made;
        try {
            auto task = generateSection(environment.model, sectionInstructions(), prompt);
            const ReportSection answer = co_await task;
            output += QStringLiteral("### ") + title + QStringLiteral(" — ")
                + seconds(environment.continuousNanos() - start) + QStringLiteral("\n\n") + bullets(answer.items);
        } catch (const std::exception& error) {
            ++environment.requests->failed;
            output += QStringLiteral("### ") + title + QStringLiteral(" — 실패\n\n```\n") + diagnostic(error)
                + QStringLiteral("\n```\n\n");
        }
    }
    co_return output;
}

QCoro::Task<QString> Spike::codeFirst(SampleWeek week, ExperimentEnvironment environment)
{
    // Statuses come from ruleStatus, not from the model. The model is asked only to merge project
    // groups of two or more lines, so a week without such a group makes no request at all.
    environment = completed(std::move(environment));
    QStringList items;
    for (const QString& line : logLines(week.logs))
        items << line.mid(2);

    // The rule classification of every line is listed first, so the grouping below can be checked
    // against it.
    QString output = QStringLiteral("줄 분류(규칙):\n\n");
    for (const QString& item : items)
        output += QStringLiteral("- `") + LineStatusCodec::name(ruleStatus(item)) + QStringLiteral("` ") + item
            + QLatin1Char('\n');
    if (!items.isEmpty())
        output += QLatin1Char('\n');

    for (const auto& [status, header] : statusSections()) {
        // Project groups in the order their projects first occur.
        QList<std::pair<QString, QStringList>> groups;
        // ruleStatus depends only on the text, so each item lands in at most one section; minor
        // items land in none.
        for (const QString& item : items) {
            if (ruleStatus(item) != status)
                continue;
            const auto [project, text] = splitProject(item);
            // A linear search keeps the groups in first-occurrence order. Lines with no
            // "[project]" all share the group of the empty project.
            auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == project; });
            if (group == groups.end())
                groups.append({ project, { text } });
            else
                group->second << text;
        }
        output += QStringLiteral("### ") + header + QStringLiteral("\n\n");
        if (groups.isEmpty()) {
            output += QStringLiteral("- (없음)\n\n");
            continue;
        }
        for (const auto& [project, texts] : groups) {
            // Lines without a project get no prefix, so the empty-project group is written bare.
            const QString prefix = project.isEmpty() ? QString() : QStringLiteral("[") + project + QStringLiteral("] ");
            // A single line needs no merging, so it is written as it is, with no request and no
            // timing note.
            if (texts.size() == 1) {
                output += QStringLiteral("- ") + prefix + texts.first() + QLatin1Char('\n');
                continue;
            }
            const qint64 start = environment.continuousNanos();
            QStringList prompt;
            for (const QString& text : texts)
                prompt << QStringLiteral("- ") + text;
            ++environment.requests->made;
            try {
                auto task = generateSection(environment.model, rewritingInstructions(), prompt.join(QLatin1Char('\n')));
                const ReportSection answer = co_await task;
                QStringList written;
                for (const QString& item : answer.items)
                    written << QStringLiteral("- ") + prefix + item;
                output += written.join(QLatin1Char('\n')) + QLatin1Char('\n');
                // The italic note records how many lines went in, how many items came out and how
                // long the request took; for example, 3 lines merged into 2 items.
                output += QStringLiteral("  - _(원문 ") + QString::number(texts.size()) + QStringLiteral("줄 → ")
                    + QString::number(answer.items.size()) + QStringLiteral("항목, ")
                    + seconds(environment.continuousNanos() - start) + QStringLiteral(")_\n");
            } catch (const std::exception& error) {
                ++environment.requests->failed;
                // On failure the group's lines are left out of the section, and only the
                // diagnostic is written.
                output += QStringLiteral("- 실패: ") + diagnostic(error) + QLatin1Char('\n');
            }
        }
        output += QLatin1Char('\n');
    }
    co_return output;
}

QString Spike::fileName(const QString& mode, const QDateTime& at)
{
    QString safe;
    for (const QChar c : mode) {
        // Only ASCII letters and digits, "-" and "_" survive. "S 1/b!" becomes "S1b", and an
        // all-Korean mode becomes empty and falls back to "spike".
        if ((c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') || c == QLatin1Char('_'))
            safe += c;
    }
    if (safe.isEmpty())
        safe = QStringLiteral("spike");
    // The time is converted to UTC first and written without colons.
    return safe + QLatin1Char('-') + at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHHmmss")) + QStringLiteral(".md");
}

ExperimentEnvironment Spike::completed(ExperimentEnvironment environment)
{
    // A function-local static, created on the first call to completed and shared by every later
    // run in the process.
    static SystemLanguageModel systemModel;
    if (!environment.model)
        environment.model = &systemModel;
    if (!environment.now)
        environment.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!environment.continuousNanos)
        environment.continuousNanos = bootTimeNanos;
    if (!environment.isActive)
        environment.isActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    if (!environment.activate) {
        // Raises every visible top-level window and asks each one for focus, not only one of them.
        environment.activate = [] {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (window->isVisible()) {
                    window->raise();
                    window->requestActivate();
                }
            }
        };
    }
    // A fresh counter is made only when none was given; every copy made after this shares it.
    if (!environment.requests)
        environment.requests = std::make_shared<ExperimentEnvironment::Requests>();
    // Filled only when empty, so a test can supply a fixed text.
    if (environment.osVersion.isEmpty())
        environment.osVersion = QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType()
            + QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char(')');
    return environment;
}

QCoro::Task<std::optional<QString>> Spike::run(QString mode, QString outputDir, ExperimentEnvironment environment)
{
    // Filled once here so that the copies handed to each strategy share one request counter and
    // one model.
    environment = completed(std::move(environment));
    enum class Strategy { direct, twoStage, codeFirst };
    Strategy strategy = Strategy::direct;
    // Only "s1b" and "s1c" choose other strategies; every other mode, "s1" included, runs direct.
    // Only exactly "s1" brings the windows to the front. Matching is case-sensitive, so "S1" runs
    // direct without activating anything.
    if (mode == QLatin1String("s1b"))
        strategy = Strategy::twoStage;
    else if (mode == QLatin1String("s1c"))
        strategy = Strategy::codeFirst;
    if (mode == QLatin1String("s1"))
        environment.activate();

    const qint64 start = environment.continuousNanos();
    // The mode is upper-cased only in the heading; the file name keeps the mode's own case.
    QString report = QStringLiteral("# 스파이크 ") + mode.toUpper() + QStringLiteral("\n\n- 실행: ")
        + environment.now().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")) + QStringLiteral("\n- OS: ")
        + environment.osVersion + QStringLiteral("\n- 모델 상태: ") + environment.model->availabilityDescription()
        + QStringLiteral("\n\n");
    for (const SampleWeek& week : SampleLogs::weeks()) {
        report += QStringLiteral("## ") + week.id + QStringLiteral(" (") + week.range + QStringLiteral("), active=")
            + (environment.isActive() ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("\n\n");
        QString fragment;
        if (strategy == Strategy::twoStage) {
            auto task = twoStage(week, environment);
            fragment = co_await task;
        } else if (strategy == Strategy::codeFirst) {
            auto task = codeFirst(week, environment);
            fragment = co_await task;
        } else {
            auto task = direct(week, environment);
            fragment = co_await task;
        }
        report += fragment;
    }
    report += QStringLiteral("총 소요: ") + seconds(environment.continuousNanos() - start) + QLatin1Char('\n');

    // now() is read again here, so the file name carries the run's end time while the header shows
    // its start time.
    const QString name = fileName(mode, environment.now());
    const QString path = QDir(outputDir).filePath(name);
    // On a failed write the report goes to standard output so nothing is lost, and ReportFile
    // counts the failure. No Failed is thrown on this path, even when every request failed.
    if (const std::optional<QString> error = ReportFile::write(outputDir, name, report.toUtf8())) {
        ReportFile::sayFailed("spike", *error);
        std::printf("%s", report.toUtf8().constData());
        std::fflush(stdout);
        co_return std::nullopt;
    }
    std::printf("spike output: %s\n", qPrintable(path));
    std::fflush(stdout);
    const ExperimentEnvironment::Requests requests = *environment.requests;
    // A run that made no request at all, such as codeFirst on weeks without multi-line groups,
    // does not throw.
    if (requests.made > 0 && requests.failed == requests.made)
        throw Failed(QStringLiteral("every one of the %1 model requests failed (see %2)")
                         .arg(requests.made)
                         .arg(path)
                         .toStdString());
    co_return path;
}

const QStringList& Spike::names()
{
    // The same three modes that run tells apart.
    static const QStringList all { QStringLiteral("s1"), QStringLiteral("s1b"), QStringLiteral("s1c") };
    return all;
}

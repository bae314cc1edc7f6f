/*
 * Tests the spike developer modes. The Run fixture drives Spike::run with a FakeGeneratingModel, a
 * fixed clock and a fake activation flag, and the tests check request counts, the report's name
 * and lines, and folder permissions. keep() records whether a run failed, so a run whose every
 * model request failed can be told apart from one with answers. The other tests cover
 * Spike::outputDir on launch arguments, ReportFile's replace-and-privacy rules, the S2 background
 * tally, and real runs of the built program, where no engine answers and the exit status is
 * checked.
 */
#include "ProgramFiles.h"
#include "TestRegistry.h"

#include "FakeGeneratingModel.h"
#include "ai/AIError.h"
#include "core/AppIdentity.h"
#include "devmodes/BackgroundPolishTrial.h"
#include "devmodes/ReportExperiments.h"
#include "devmodes/ReportFile.h"
#include "shell/LaunchSettings.h"

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The model answers a string schema with "done" and any other schema with a one-item list. Each
// call to the clock's continuousNanos advances 100 ms.
struct Run {
    FakeGeneratingModel model;
    bool activated = false;
    ExperimentEnvironment environment;

    Run()
    {
        model.answer = [](const FakeGeneratingModel::Request& request) -> QJsonValue {
            if (request.schema.value("type") == QLatin1String("string"))
                return QStringLiteral("done");
            return FakeGeneratingModel::items({ QStringLiteral("항목") });
        };
        // Shared so every copy of the lambda advances one counter.
        auto ticks = std::make_shared<qint64>(0);
        environment.model = &model;
        environment.now = [] { return QDateTime(QDate(2026, 11, 6), QTime(9, 30, 5), Qt::UTC); };
        // Successive calls return 0, 100,000,000, 200,000,000 ns, and so on.
        environment.continuousNanos = [ticks] { return (*ticks)++ * 100'000'000; };
        // Captures `this`, so a Run must stay where it was built while its environment is in use.
        environment.isActive = [this] { return activated; };
        environment.activate = [this] { activated = true; };
        environment.osVersion = QStringLiteral("Test OS");
    }
};

// Returns an empty string when the file is missing or unreadable.
QString read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class SpikeRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // s1 makes twelve requests, four for each of the three weeks. Only the exact lowercase mode s1
    // activates. "S1B" makes twelve requests with no activation, and its title is uppercased. Path
    // characters and spaces are dropped from the file name, and a name with nothing left becomes
    // "spike".
    void modeChoosesTheStrategy_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("activates");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        // Direct: four requests a week; two-stage: one per log line and one per filled section.
        QTest::newRow("s1") << "s1" << true << 12 << "s1-2026-11-06T093005.md"
                            << "# 스파이크 S1";
        QTest::newRow("s1b") << "s1b" << false << 13 + 12 + 12 + 3 << "s1b-2026-11-06T093005.md"
                             << "# 스파이크 S1B";
        QTest::newRow("capitals are another word") << "S1B" << false << 12 << "S1B-2026-11-06T093005.md"
                                                   << "# 스파이크 S1B";
        QTest::newRow("s1c") << "s1c" << false << 0 << "s1c-2026-11-06T093005.md"
                             << "# 스파이크 S1C";
        QTest::newRow("no way out of the folder") << "../../x y" << false << 12 << "xy-2026-11-06T093005.md"
                                                  << "# 스파이크 ../../X Y";
        QTest::newRow("nothing left of the word") << "/:" << false << 12 << "spike-2026-11-06T093005.md"
                                                  << "# 스파이크 /:";
    }

    void modeChoosesTheStrategy()
    {
        QFETCH(QString, mode);
        QFETCH(bool, activates);
        QFETCH(int, requests);
        QFETCH(QString, file);
        QFETCH(QString, title);
        QTemporaryDir dir;
        Run run;
        // With empty item lists there are no groups, so the s1c request count is not compared
        // below.
        if (mode == QLatin1String("s1c")) // code-first asks only for groups of two or more lines
            run.model.answer = [](const auto&) -> QJsonValue { return FakeGeneratingModel::items({}); };
        // The nested folder does not exist yet; the run has to create it.
        const QString out = dir.filePath(QStringLiteral("out/nested"));
        const std::optional<QString> path = QCoro::waitFor(Spike::run(mode, out, run.environment));
        // The returned path is the folder, a slash, and the mode-and-timestamp file name from the
        // row.
        QCOMPARE(path, std::optional<QString>(out + QLatin1Char('/') + file));
        QCOMPARE(run.activated, activates);
        if (mode != QLatin1String("s1c"))
            QCOMPARE(run.model.requests.size(), requests);
        const QString report = read(*path);
        const QStringList lines = report.split(QLatin1Char('\n'));
        QCOMPARE(lines.at(0), title);
        QCOMPARE(lines.at(2), QStringLiteral("- 실행: 2026-11-06T09:30:05Z"));
        QCOMPARE(lines.at(3), QStringLiteral("- OS: Test OS"));
        QCOMPARE(lines.at(4), QStringLiteral("- 모델 상태: available"));
        // Exactly three weekly section headings, each with its active flag.
        QCOMPARE(
            report.count(QRegularExpression(QStringLiteral("^## 2026-W4[345] \\(2026-1[01]-\\d\\d~1[01]-\\d\\d\\), "
                                                           "active=(true|false)$"),
                QRegularExpression::MultilineOption)),
            3);
        // The first week's active flag matches whether the strategy activated the app.
        QVERIFY(report.contains(QStringLiteral("## 2026-W43 (2026-10-19~10-23), active=")
            + (activates ? QStringLiteral("true") : QStringLiteral("false"))));
        // The total time is the last line, followed only by its line feed.
        QVERIFY(QRegularExpression(QStringLiteral("\n총 소요: \\d+\\.\\d초\n$")).match(report).hasMatch());
        // The folder the run created gives others no read permission.
        QCOMPARE(QFile::permissions(out) & QFileDevice::ReadOther, QFileDevice::Permissions());
    }

    // A run whose every request to the model failed measured nothing: the report is written all the
    // same, and the run fails. One with some answers is a result.
    void aRunWithNoAnswerFails_data()
    {
        QTest::addColumn<QString>("mode");
        // Fails the first `failing` requests; -1 fails them all.
        QTest::addColumn<int>("failing"); // how many requests fail, from the first; -1: all
        QTest::addColumn<bool>("fails");
        for (const char* mode : { "s1", "s1b", "s1c" }) {
            QTest::addRow("%s, every request fails", mode) << mode << -1 << true;
            // For s1, 11 failures leave one of twelve requests answered; the other modes fail only
            // their first request.
            QTest::addRow("%s, one answered", mode) << mode << (QByteArray(mode) == "s1" ? 11 : 1) << false;
        }
    }
    void aRunWithNoAnswerFails()
    {
        QFETCH(QString, mode);
        QFETCH(int, failing);
        QFETCH(bool, fails);
        QTemporaryDir dir;
        Run run;
        auto count = std::make_shared<int>(0);
        // The shared count makes exactly the first `failing` calls throw; every later call
        // answers.
        run.model.answer = [count, failing](const FakeGeneratingModel::Request& request) -> QJsonValue {
            if (failing < 0 || (*count)++ < failing)
                throw LanguageModel::GenerationError(LanguageModel::Failure::assetsUnavailable, "no model");
            if (request.schema.value("type") == QLatin1String("string"))
                return QStringLiteral("done");
            return FakeGeneratingModel::items({ QStringLiteral("항목"), QStringLiteral("둘") });
        };
        std::optional<std::optional<QString>> path;
        QString failure;
        // keep fills `path` or `failure`; the test takes a non-empty `failure` as a failed run.
        QCoro::waitFor(keep(Spike::run(mode, dir.path(), run.environment), path, failure));
        QCOMPARE(!failure.isEmpty(), fails);
        if (fails)
            QVERIFY2(failure.contains(QStringLiteral("model requests failed")), qPrintable(failure));
        // The report is there either way, with what failed in it.
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        // The report carries the failure marker whenever at least one request failed.
        QCOMPARE(read(dir.filePath(files.first())).contains(QStringLiteral("실패")), failing != 0);
    }

    // A plain file sits where a folder must be made, so creating "file/sub" fails. The run returns
    // nullopt and adds nothing beside the blocker.
    void unwritableFolderGivesNoFile()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Run run;
        const std::optional<QString> path = QCoro::waitFor(
            Spike::run(QStringLiteral("s1"), dir.filePath(QStringLiteral("file/sub")), run.environment));
        QVERIFY(!path);
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList { "file" });
    }

    void outputFolder_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("folder");
        // Unset gives the data home's identifier folder plus "spikes". A trailing slash is
        // dropped, a relative path resolves against the current folder, and an empty value gives
        // the current folder itself.
        QTest::newRow("unset") << QStringList {} << "DATA/spikes";
        QTest::newRow("absolute") << QStringList { "-spikeOutput", "/tmp/x/" } << "/tmp/x";
        QTest::newRow("relative") << QStringList { "-spikeOutput", "a/b" } << "CWD/a/b";
        QTest::newRow("empty") << QStringList { "-spikeOutput", "" } << "CWD";
    }

    void outputFolder()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        QTemporaryDir home;
        // Points the data home at the temporary folder so the unset row resolves under it.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        const LaunchSettings launch(QStringList { QStringLiteral("tallyday") } + arguments);
        // DATA and CWD in the expected value are replaced by the real paths before comparing.
        folder.replace(QStringLiteral("DATA"), home.filePath(AppIdentity::identifier()));
        folder.replace(QStringLiteral("CWD"), QDir::currentPath());
        QCOMPARE(Spike::outputDir(launch), folder);
        qunsetenv("XDG_DATA_HOME");
    }

    void reportFileReplacesAndStaysPrivate()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("a/b"));
        // write returns an error text only on failure, so an empty result means success.
        QVERIFY(!ReportFile::write(folder, QStringLiteral("r.md"), "first"));
        QVERIFY(!ReportFile::write(folder, QStringLiteral("r.md"), "second"));
        QCOMPARE(read(folder + QStringLiteral("/r.md")), QStringLiteral("second"));
        // The second write replaced the first and left no other file in the folder.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { "r.md" });
        // Both created levels, not only the last, give group and others no read permission.
        for (const QString& made : { dir.filePath(QStringLiteral("a")), folder })
            QCOMPARE(QFile::permissions(made) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                QFileDevice::Permissions());
        QCOMPARE(
            QFile::permissions(folder + QStringLiteral("/r.md")) & QFileDevice::ReadOther, QFileDevice::Permissions());
    }

    // A report's folder is one of the user's alone: a link at its place is not written through,
    // a folder others may write is not written into, and one they may only list is tightened.
    void reportFolderIsTheUsersAlone_data()
    {
        // A symlink at the folder's place is refused, a folder others may write is refused, and
        // one others may only list is accepted and tightened.
        QTest::addColumn<QString>("standing");
        QTest::addColumn<bool>("written");
        QTest::newRow("a link to a folder") << "link" << false;
        QTest::newRow("a folder others may write") << "0777" << false;
        QTest::newRow("a folder others may list") << "0755" << true;
    }

    void reportFolderIsTheUsersAlone()
    {
        QFETCH(QString, standing);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        const QString folder = dir.filePath(QStringLiteral("spikes"));
        QVERIFY(QDir().mkdir(elsewhere));
        if (standing == QLatin1String("link")) {
            // The folder's path is a symlink to `elsewhere`.
            QVERIFY(QFile::link(elsewhere, folder));
        } else {
            QVERIFY(QDir().mkdir(folder));
            // Sets the mode parsed as octal from the row, such as 0755.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), standing.toUInt(nullptr, 8)) == 0);
        }
        const std::optional<QString> error = ReportFile::write(folder, QStringLiteral("r.md"), "report");
        QCOMPARE(!error, written);
        // In every row nothing lands in `elsewhere`, so the link was never written through.
        QVERIFY(QDir(elsewhere).isEmpty());
        // makeFolder gives the same verdict as write. When it accepts, the folder has no read or
        // search bits left for others.
        QCOMPARE(ReportFile::makeFolder(folder), written);
        if (written)
            QCOMPARE(QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOther),
                QFileDevice::Permissions());
        else
            QVERIFY(!QFile::exists(folder + QStringLiteral("/r.md")));
    }

    // `slept` of -1 means sleep was never called. 1.5 minutes sleeps 90,000 ms but the heading
    // shows whole minutes. A negative or NaN wait does not sleep. "busy" counts as rateLimited.
    // Distinct failure messages are listed once each, in first-seen order.
    void backgroundPolishTally_data()
    {
        QTest::addColumn<double>("wait");
        QTest::addColumn<QStringList>("outcomes"); // one per call: ok, busy or a failure detail
        QTest::addColumn<qint64>("slept");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("calls");
        QTest::newRow("unset, all fine") << 0.0 << QStringList(20, "ok") << qint64(-1) << "## 백그라운드 0분"
                                         << "- 20번 호출: 성공 20, rateLimited 0, 기타 오류 0\n";
        QTest::newRow("a minute and a half, all busy")
            << 1.5 << QStringList(20, "busy") << qint64(90'000) << "## 백그라운드 1분"
            << "- 20번 호출: 성공 0, rateLimited 20, 기타 오류 0\n";
        QTest::newRow("negative, one message, the run fails")
            << -3.0 << QStringList(20, "x") << qint64(-1) << "## 백그라운드 0분"
            << "- 20번 호출: 성공 0, rateLimited 0, 기타 오류 20 (다듬지 못했습니다: x)\n";
        QStringList mixed = QStringList(17, "ok") + QStringList { "a", "b", "a" };
        QTest::newRow("distinct messages once")
            << 0.0 << mixed << qint64(-1) << "## 백그라운드 0분"
            << "- 20번 호출: 성공 17, rateLimited 0, 기타 오류 3 (다듬지 못했습니다: a; "
               "다듬지 못했습니다: b)\n";
        QTest::newRow("not a number waits nothing")
            << std::numeric_limits<double>::quiet_NaN() << QStringList(20, "ok") << qint64(-1) << "## 백그라운드 0분"
            << "- 20번 호출: 성공 20, rateLimited 0, 기타 오류 0\n";
    }

    void backgroundPolishTally()
    {
        QFETCH(double, wait);
        QFETCH(QStringList, outcomes);
        QFETCH(qint64, slept);
        QFETCH(QString, heading);
        QFETCH(QString, calls);
        QTemporaryDir dir;
        auto call = std::make_shared<int>(0);
        auto ticks = std::make_shared<qint64>(0);
        qint64 sleptFor = -1;
        S2::Environment environment;
        environment.waitMinutes = wait;
        // Each call takes the next outcome from the list, so the run must make exactly 20 calls
        // (checked below).
        environment.polish = [call, outcomes](QStringList lines) -> QCoro::Task<QStringList> {
            const QString outcome = outcomes.at((*call)++);
            if (outcome == QLatin1String("busy"))
                throw AIError::busy();
            if (outcome != QLatin1String("ok"))
                throw AIError::failed(outcome);
            co_return lines;
        };
        environment.sleep = [&sleptFor](std::chrono::milliseconds ms) -> QCoro::Task<> {
            sleptFor = ms.count();
            co_return;
        };
        environment.now = [] { return QDateTime(QDate(2026, 11, 6), QTime(1, 2, 3), Qt::UTC); };
        // 200 ms per tick, which gives the "0.2~0.2초" per-call line.
        environment.continuousNanos = [ticks] { return (*ticks)++ * 200'000'000; };
        environment.isActive = [] { return false; };
        environment.visibleWindows = [] { return 0; };
        const QString out = dir.filePath(QStringLiteral("made"));
        std::optional<bool> ran;
        QString failure;
        // S2::run is awaited inside a lambda that yields true, so keep has a value to store in
        // `ran`.
        QCoro::waitFor(keep(
            [](S2::Environment environment, QString out) -> QCoro::Task<bool> {
                co_await S2::run(out, environment);
                co_return true;
            }(environment, out),
            ran, failure));
        // Nothing but failures that reached no engine: the trial measured nothing and fails. Calls
        // turned away as busy are what it looks for.
        const bool nothingAnswered = !outcomes.contains("ok") && !outcomes.contains("busy");
        QCOMPARE(!failure.isEmpty(), nothingAnswered);
        QCOMPARE(*call, 20);
        QCOMPARE(sleptFor, slept);
        const QString report = read(out + QStringLiteral("/s2-background.md"));
        // The whole report is compared exactly: the heading, the state before the calls, the call
        // tally and the per-call time range.
        QCOMPARE(report,
            heading
                + QStringLiteral(" 대기 후 생성 (2026-11-06T01:02:03Z 시작)\n\n- 생성 직전 상태: `isActive == false`, "
                                 "보이는 창 0개\n")
                + calls + QStringLiteral("- 호출당 0.2~0.2초\n"));
    }

    // The s1 modes write a timestamped file name; s2 always writes the same name.
    void theProgramWritesTheExperimentReport_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("s1") << "s1"
                            << "^s1-\\d{4}-\\d\\d-\\d\\dT\\d{6}\\.md$";
        QTest::newRow("s1b") << "s1b"
                             << "^s1b-\\d{4}-\\d\\d-\\d\\dT\\d{6}\\.md$";
        QTest::newRow("s1c") << "s1c"
                             << "^s1c-\\d{4}-\\d\\d-\\d\\dT\\d{6}\\.md$";
        QTest::newRow("s2") << "s2"
                            << "^s2-background\\.md$";
    }

    // The modes as a developer runs them: the real program in a home of its own, which quits by
    // itself once the report is written.
    void theProgramWritesTheExperimentReport()
    {
        QFETCH(QString, mode);
        QFETCH(QString, pattern);
        if (!QFile::exists(program()))
            QSKIP("the program is not built beside the tests");
        // The same isolated home as ProgramRun, built by hand here, including the owner-only
        // runtime folder.
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(home.filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess process;
        process.setProcessEnvironment(environment);
        const QString out = home.filePath(QStringLiteral("out"));
        process.start(program(), { "-spike", mode, "-spikeOutput", out });
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // No engine answers here: the report says so, and the run ends with a failing status.
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(QString::fromUtf8(process.readAllStandardError())
                     .contains(QStringLiteral("developer mode \"%1\" failed").arg(mode)),
            "the log does not say that the run failed");
        const QStringList files = QDir(out).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(QRegularExpression(pattern).match(files.first()).hasMatch(), qPrintable(files.first()));
        const QString report = read(out + QLatin1Char('/') + files.first());
        if (mode == QLatin1String("s2")) {
            QVERIFY(report.startsWith(QStringLiteral("## 백그라운드 0분 대기 후 생성 (")));
            // No engine is chosen, so every call meets the missing on-device model.
            QVERIFY(report.contains(QStringLiteral("- 20번 호출: 성공 0, rateLimited 0, 기타 오류 20 (")));
            return;
        }
        // The heading uses the mode in capitals, followed by the run line.
        QVERIFY(report.startsWith(QStringLiteral("# 스파이크 ") + mode.toUpper() + QStringLiteral("\n\n- 실행: ")));
        // Reported as unavailable on Linux, followed directly by the first weekly section.
        QVERIFY(
            report.contains(QStringLiteral("\n- 모델 상태: unavailable(modelNotAvailableOnLinux)\n\n## 2026-W43 ")));
        QCOMPARE(report.count(QStringLiteral("\n## 2026-W4")), 3);
        QVERIFY(QString::fromUtf8(process.readAllStandardOutput()).contains(QStringLiteral("spike output: ")));
    }

    // A mode no program has is refused before anything starts, naming the modes; nothing is written.
    void theProgramRefusesAnUnknownMode()
    {
        // An unknown mode exits with code 2. Standard error suggests the closest mode and names
        // the known ones.
        if (!QFile::exists(program()))
            QSKIP("the program is not built beside the tests");
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess process;
        process.setProcessEnvironment(environment);
        const QString out = home.filePath(QStringLiteral("out"));
        process.start(program(), { "-spike", "verfy", "-spikeOutput", out });
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 2);
        const QString said = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(
            said.contains(QStringLiteral("혹시 이것인가요: -spike verify")) && said.contains(QStringLiteral("s1c")),
            qPrintable(said));
        // Nothing is created: no output folder and not one entry, hidden ones included, in the
        // home. No runtime folder is made here, so the home starts empty.
        QVERIFY(!QFile::exists(out));
        QCOMPARE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    }
};

TALLYDAY_TEST(SpikeRunTest)
#include "SpikeRunTest.moc"

/*
 * Tests the developer probes by handing each one a fake Environment and comparing its report text.
 * The translate, sign-in and window-title probes get fake functions. The updater and update-notice
 * probes fetch a feed from a local FakeHttpServer, reached through a RoutingTransport that sends
 * the feed's host to the server's port. Sleeps are replaced by fakes that count or record each
 * wait, so poll loops can be checked without real delays. The last test runs the built program
 * once per mode through ProgramRun and matches the file it writes against a pattern.
 */
#include "TestRegistry.h"

#include "FakeHttpServer.h"
#include "ProgramRun.h"
#include "ai/AIError.h"
#include "devmodes/Probes.h"
#include "devmodes/TitleSurvey.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Only the host of this address is routed to the local server, and its path is the one request
// target the tests expect to see.
const QUrl feed(QStringLiteral("https://updates.tallyday.test/appcast.xml"));

// Builds a feed with one item whose build number is `version` and whose shown version is `shown`.
// Against the configured current version "1.0", build 45 reads as newer and 0.9 does not (see the
// data rows).
QByteArray feedOf(const QString& version, const QString& shown)
{
    return "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><title>Tallyday</title>"
           "<item><title>"
        + version.toUtf8() + "</title><sparkle:version>" + version.toUtf8()
        + "</sparkle:version><sparkle:shortVersionString>" + shown.toUtf8()
        + "</sparkle:shortVersionString><enclosure url=\"https://updates.tallyday.test/Tallyday.AppImage\" "
          "sparkle:edSignature=\"c2ln\" length=\"10\" type=\"application/octet-stream\"/></item></channel></rss>";
}

// An updater configured as a build with a key and a feed, its feed served by a local server.
struct FeedHarness {
    // Declared before `transport`, so the server already has its port when the constructor
    // registers the route.
    FakeHttpServer server;
    RoutingTransport transport;
    // Counts calls to the sleep from sleep(), so a test can prove that the reply ended the polling
    // early.
    int sleeps = 0;

    // Requests to the feed's host go to the local server's port instead of the network.
    FeedHarness() { transport.routes.insert(feed.host(), server.port()); }

    // Returns a keyed configuration whose fetch goes through the routed transport, passed through
    // withoutInstalling so that a found update is never installed (checked at the end of
    // updateNoticeProbe).
    Updater::Configuration configuration()
    {
        Updater::Configuration configuration;
        configuration.publicKey = QStringLiteral("a2V5");
        configuration.feedUrl = feed;
        configuration.currentVersion = QStringLiteral("1.0");
        configuration.fetch = UpdaterProbe::feedFetch(feed, &transport);
        return UpdateNoticeProbe::withoutInstalling(configuration);
    }

    // Sleeps that let the event loop run a moment, so the local server's answer arrives.
    ProbeSleep sleep()
    {
        // Each call waits about 5 ms on a real single-shot timer, so the event loop runs and the
        // server's reply can arrive between polls.
        return [this](std::chrono::milliseconds) -> QCoro::Task<> {
            ++sleeps;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(5);
            co_await timer;
        };
    }
};

// Fake translator: a line containing "fail" throws unavailable, and any other line comes back
// wrapped in « », so the report shows which lines reached it.
QCoro::Task<QString> translated(QString line)
{
    if (line.contains(QLatin1String("fail")))
        throw AIError::unavailable();
    co_return QStringLiteral("«") + line + QStringLiteral("»");
}

// A fixed desktop for the title survey: a fixed clock and OS string, with `trusted` as the
// window-title permission.
S3::Environment desktop(bool trusted)
{
    S3::Environment environment;
    environment.now = [] { return QDateTime(QDate(2026, 12, 10), QTime(11, 58), Qt::UTC); };
    environment.osVersion = QStringLiteral("Test OS 1");
    environment.trusted = [trusted] { return trusted; };
    // Chrome runs with five titled windows, Terminal and Xcode with one, VS Code without a titled window;
    // Slack is installed and not running.
    environment.running = [](const QString& bundleID) -> std::optional<qint64> {
        // The bundle ID to pid table is built once; an ID not in it counts as not running.
        static const QHash<QString, qint64> pids { { QStringLiteral("com.google.Chrome"), 10 },
            { QStringLiteral("com.apple.Terminal"), 20 }, { QStringLiteral("com.microsoft.VSCode"), 30 },
            { QStringLiteral("com.apple.dt.Xcode"), 40 } };
        return pids.contains(bundleID) ? std::optional<qint64>(pids.value(bundleID)) : std::nullopt;
    };
    // pid 10 gets five titles, including brace edge cases. pid 30 is running but gets an empty
    // list, which gives the "제목 없음" row.
    environment.windowTitles = [](qint64 pid) {
        if (pid == 10)
            return QStringList { "Docs – Chrome", "{memo} Plan", "ab}", "d", "e" };
        if (pid == 20)
            return QStringList { QStringLiteral("build — zsh — 80×24") };
        if (pid == 40) // the hint is taken from the title before it is masked
            return QStringList { QStringLiteral("tallyday — main.swift") };
        return QStringList {};
    };
    // Only this one ID is installed. Every app that is neither in the pid table nor this ID is
    // reported as not installed.
    environment.installed
        = [](const QString& bundleID) { return bundleID == QLatin1String("com.tinyspeck.slackmacgap"); };
    return environment;
}

} // namespace

class ProbesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Empty text and a lone bar give only the heading, so empty pieces between bars are dropped.
    // Spaces around bars are kept as they are. A failing line gets its own failure marker and the
    // lines after it are still translated.
    void translationReport_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("report");
        QTest::newRow("nothing given") << ""
                                       << "# 번역 확인\n";
        QTest::newRow("one bar alone") << "|"
                                       << "# 번역 확인\n";
        QTest::newRow("two bars in a row") << "a||b"
                                           << "# 번역 확인\n\n- a\n  → «a»\n- b\n  → «b»";
        QTest::newRow("spaces stay") << "a | b"
                                     << "# 번역 확인\n\n- a \n  → «a »\n-  b\n  → « b»";
        QTest::newRow("a failure marks its own line") << "fail one|two|fail three"
                                                      << "# 번역 확인\n\n- fail one\n  → (실패)\n- two\n  → «two»\n"
                                                         "- fail three\n  → (실패)";
    }

    void translationReport()
    {
        QFETCH(QString, text);
        QFETCH(QString, report);
        // waitFor runs the probe's coroutine to completion, with the fake translator passed in as
        // a function.
        QCOMPARE(QCoro::waitFor(TranslateProbe::report(text, translated)), report);
    }

    void updaterProbeStopsAtTheFeed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        // The two stop rows show that a 404 and a body that is not a feed end in the same message.
        QTest::newRow("newer release") << 200 << feedOf("45", "1.2") << "업데이트 있음: 1.2 (빌드 45)";
        QTest::newRow("nothing newer") << 200 << feedOf("0.9", "0.9") << "최신 버전 (최신 버전을 쓰고 있어요.)";
        QTest::newRow("feed missing") << 404 << QByteArray("no") << "중단: 업데이트를 확인하지 못했습니다.";
        QTest::newRow("not a feed") << 200 << QByteArray("<html>") << "중단: 업데이트를 확인하지 못했습니다.";
    }

    void updaterProbeStopsAtTheFeed()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        FeedHarness harness;
        // Captures the row's status and body by reference; the handler is only called while this
        // test function runs.
        harness.server.handler = [&](const FakeHttpServer::Request&) {
            FakeHttpServer::Reply reply;
            reply.status = status;
            reply.body = body;
            return reply;
        };
        UpdaterProbe::Environment environment;
        environment.now = [] { return QDateTime(QDate(2026, 12, 10), QTime(11, 58), Qt::UTC); };
        environment.sleep = harness.sleep();
        environment.version = QStringLiteral("1.0");
        const QString report = QCoro::waitFor(UpdaterProbe::report(harness.configuration(), environment));
        // "빌드 -" appears because the environment sets a version but no build.
        QCOMPARE(report,
            QStringLiteral(
                "# Updater 점검 (2026-12-10T11:58:00Z)\n\n- 피드: https://updates.tallyday.test/appcast.xml\n"
                "- 공개키 있음: true\n- 이 앱: 1.0 (빌드 -)\n- 결과: ")
                + result + QStringLiteral("\n"));
        // Only the feed was asked for; the archive was never downloaded.
        QCOMPARE(harness.server.requests.size(), 1);
        // The only request was for the feed's path, so nothing beyond the feed was fetched.
        QCOMPARE(harness.server.requests.first().target, QByteArray("/appcast.xml"));
        // The answer ends the wait: far fewer than the sixty polls.
        QVERIFY2(harness.sleeps < 60, qPrintable(QString::number(harness.sleeps)));
    }

    // The server never answers. The sleep fake returns at once and records each wait, so the
    // probe's full poll loop runs instantly.
    void updaterProbeWithoutAnswerWaitsItsPolls()
    {
        FeedHarness harness;
        harness.server.handler = [](const FakeHttpServer::Request&) {
            FakeHttpServer::Reply reply;
            reply.silent = true;
            return reply;
        };
        UpdaterProbe::Environment environment;
        environment.now = [] { return QDateTime(QDate(2026, 12, 10), QTime(11, 58), Qt::UTC); };
        QList<qint64> waits;
        environment.sleep = [&](std::chrono::milliseconds wait) -> QCoro::Task<> {
            waits << wait.count();
            co_return;
        };
        const QString report = QCoro::waitFor(UpdaterProbe::report(harness.configuration(), environment));
        QVERIFY(report.endsWith(QStringLiteral("\n- 결과: 30초 안에 응답 없음\n")));
        // Sixty waits of 500 ms each make the 30 seconds named in the result line.
        QCOMPARE(waits, QList<qint64>(60, 500));
    }

    void updateNoticeProbe_data()
    {
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("notice");
        // Without a key, the probe reports no automatic check and sends no notice, even though the
        // feed offers a newer build.
        QTest::newRow("found") << true << feedOf("45", "1.2") << "1.2"
                               << "1.2 (찾음)";
        QTest::newRow("nothing newer") << true << feedOf("0.9", "0.9") << "없음"
                                       << "안 보냄";
        QTest::newRow("no key, no check") << false << feedOf("45", "1.2") << "없음"
                                          << "안 보냄";
    }

    void updateNoticeProbe()
    {
        QFETCH(bool, keyed);
        QFETCH(QByteArray, body);
        QFETCH(QString, menu);
        QFETCH(QString, notice);
        FeedHarness harness;
        harness.server.handler = [&](const FakeHttpServer::Request&) {
            FakeHttpServer::Reply reply;
            reply.body = body;
            return reply;
        };
        Updater::Configuration configuration = harness.configuration();
        // Clearing the key leaves the probe making no request at all, which is checked below as
        // zero server requests.
        if (!keyed)
            configuration.publicKey.clear();
        // A writable program file would let a found update be downloaded; the probe must not.
        QTemporaryDir dir;
        // The install path lies in a writable temporary folder. The final check proves the probe
        // wrote nothing there.
        configuration.installPath = dir.filePath(QStringLiteral("Tallyday.AppImage"));
        UpdateNoticeProbe::Environment environment;
        environment.sleep = harness.sleep();
        environment.version = QStringLiteral("1.0");
        environment.build = QStringLiteral("7");
        const QString report = QCoro::waitFor(UpdateNoticeProbe::report(configuration, environment));
        const QString key = keyed ? QStringLiteral("true") : QStringLiteral("false");
        QCOMPARE(report,
            QStringLiteral("# 업데이트 알림 확인\n- 이 앱: 1.0 (빌드 7), 공개키 ") + key
                + QStringLiteral("\n- 자동 확인: ") + key + QStringLiteral(", 간격 86400초\n- 메뉴에 보일 새 버전: ")
                + menu + QStringLiteral("\n- 알림 보냄: ") + notice);
        // Any request that was made must target the feed; with no key the loop runs zero times.
        for (const auto& request : harness.server.requests)
            QCOMPARE(request.target, QByteArray("/appcast.xml"));
        QCOMPARE(harness.server.requests.size(), keyed ? 1 : 0);
        QVERIFY(!QFile::exists(configuration.installPath));
    }

    // Letters, digits and hangul become x, while spaces, dashes and × stay. The app name becomes
    // the {앱} placeholder. Text already in braces is kept. A title with a closing brace and no
    // opening one comes back unchanged.
    void maskKeepsShapeOnly_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("masked");
        QTest::newRow("name kept as placeholder") << "Docs – Safari"
                                                  << "Safari"
                                                  << "xxxx – {앱}";
        QTest::newRow("digits too, symbols not") << "build — zsh — 80×24"
                                                 << "Terminal"
                                                 << "xxxxx — xxx — xx×xx";
        QTest::newRow("own placeholder") << "{memo} Plan"
                                         << "Notion"
                                         << "{memo} xxxx";
        QTest::newRow("closing brace ahead") << "ab}"
                                             << "Notion"
                                             << "ab}";
        QTest::newRow("hangul") << "회의록 3"
                                << "Notion"
                                << "xxx x";
    }

    void maskKeepsShapeOnly()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(QString, masked);
        // mask gets the title and the app's display name; the name is what is replaced by the
        // placeholder.
        QCOMPARE(S3::mask(title, name), masked);
    }

    void titleSurveyTable()
    {
        const QString report = S3::report(desktop(true));
        const QStringList lines = report.split(QLatin1Char('\n'));
        QCOMPARE(lines.mid(0, 4),
            (QStringList { "# S3 결과: 앱별 창 제목 수집 (2026-12-10T11:58:00Z)", "", "- OS: Test OS 1",
                "- 창 제목 권한: 있음" }));
        QCOMPARE(lines.mid(7, 2), (QStringList { "| 앱 | 상태 | 제목 형식(가림) | 프로젝트 힌트 |", "|-|-|-|-|" }));
        // The rows follow a fixed app order, not the order of the pid table. pid 10's row counts
        // five windows but lists three masked formats, and pid 40's hint comes from its unmasked
        // title.
        QCOMPARE(lines.mid(9),
            (QStringList { "| Xcode | 제목 있음 (1개 창) | `xxxxxxxx — xxxx.xxxxx` | tallyday |",
                "| Figma | 설치 안 됨 | | |",
                "| Chrome | 제목 있음 (5개 창) | `xxxx – {앱}`<br>`{memo} xxxx`<br>`ab}` | -<br>-<br>- |",
                "| Safari | 설치 안 됨 | | |", "| Slack | 설치됨, 꺼져 있음 | | |",
                "| Terminal | 제목 있음 (1개 창) | `xxxxx — xxx — xx×xx` | - |", "| VS Code | 제목 없음 |  |  |",
                "| Notion | 설치 안 됨 | | |", "" }));
    }

    // Without permission, the report ends with the note to rerun in an X11 session and has no
    // table: not a single bar character.
    void titleSurveyWithoutPermission()
    {
        const QString report = S3::report(desktop(false));
        QVERIFY(report.endsWith(
            QStringLiteral("- 창 제목 권한: 없음\n\n권한이 없어 확인하지 못했다. 창 제목은 X11 세션에서만 "
                           "읽을 수 있으니 X11 세션에서 다시 실행한다.\n")));
        QVERIFY(!report.contains(QLatin1Char('|')));
    }

    // With no service given, the first connector runs. Only the exact lowercase second name picks
    // the second connector; "Slack" runs the first, yet the line keeps the text given. A throw is
    // reported with the exception described. A sign-in that never ends stops after 20 seconds.
    void signInOutcome_data()
    {
        QTest::addColumn<QVariant>("service");
        QTest::addColumn<QString>("how"); // what the sign-in does: name, throw or wait
        QTest::addColumn<QString>("ran");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("waits");
        QTest::newRow("nothing chosen") << QVariant() << "name"
                                        << "google"
                                        << "google: 연결됨: Google 계정\n"
                                        << 1;
        QTest::newRow("slack") << QVariant("slack") << "name"
                               << "slack"
                               << "slack: 연결됨: Slack\n"
                               << 1;
        QTest::newRow("capital S is not slack") << QVariant("Slack") << "name"
                                                << "google"
                                                << "Slack: 연결됨: Google 계정\n"
                                                << 1;
        QTest::newRow("failed at once") << QVariant("google") << "throw"
                                        << "google"
                                        << "google: 오류: std::runtime_error(\"설정되지 않음\")\n"
                                        << 1;
        QTest::newRow("sheet still open") << QVariant("slack") << "wait"
                                          << "slack"
                                          << "slack: 20초 동안 끝나지 않음(시트가 열려 기다리는 중)\n"
                                          << 40;
    }

    void signInOutcome()
    {
        QFETCH(QVariant, service);
        QFETCH(QString, how);
        QFETCH(QString, ran);
        QFETCH(QString, line);
        QFETCH(int, waits);
        QStringList started;
        // Never started, so awaiting its timeout suspends for good. Being static, it outlives this
        // test function while the coroutine stays suspended.
        static QTimer never; // a browser that never comes back
        auto connect = [&](QString which, QString name) {
            // `which`, `name` and `how` are captured by copy, and only `started` by reference, so
            // the coroutine does not depend on the enclosing lambda's parameters.
            return [&started, which, name, how]() -> QCoro::Task<QString> {
                started << which;
                if (how == QLatin1String("throw"))
                    throw std::runtime_error("설정되지 않음");
                if (how == QLatin1String("wait"))
                    co_await qCoro(&never, &QTimer::timeout);
                co_return name;
            };
        };
        SignInProbe::Environment environment;
        if (service.isValid())
            environment.service = service.toString();
        environment.google = connect(QStringLiteral("google"), QStringLiteral("Google 계정"));
        environment.slack = connect(QStringLiteral("slack"), QStringLiteral("Slack"));
        int slept = 0;
        environment.sleep = [&](std::chrono::milliseconds wait) -> QCoro::Task<> {
            // A 500 ms wait counts 1 and any other wait counts 1000. So 1 means a single poll
            // before the sign-in returned, and 40 means forty 500 ms polls (20 s) with no other
            // wait.
            slept += wait == std::chrono::milliseconds(500) ? 1 : 1000;
            co_return;
        };
        bool cancelled = false;
        environment.cancel = [&] { cancelled = true; };
        QCOMPARE(QCoro::waitFor(SignInProbe::report(environment)), line);
        // cancel runs only in the "wait" row; a sign-in that already returned or threw is not
        // cancelled.
        QCOMPARE(cancelled, how == QLatin1String("wait")); // only a sign-in still open is ended
        QCOMPARE(started, QStringList { ran });
        QCOMPARE(slept, waits);
    }

    // The probes as a developer runs them, each writing its file in its shape.
    void theProgramRunsEachProbe_data()
    {
        // Runs the built program per mode. `folderThere` says whether the output folder exists
        // before the run. An empty `file` means the mode must write nothing and must leave the
        // folder absent.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("folderThere");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("pattern");
        // In the program no translator answers the first line, and the second line's translation
        // only has to end with the original word.
        QTest::newRow("translate")
            << "translate" << QStringList { "-text", "[p] Fix the build| 회의" } << true << "translate.md"
            << "^# 번역 확인\n\n- \\[p\\] Fix the build\n  → \\(실패\\)\n-  회의\n  → [^\n]*회의$";
        QTest::newRow("translate, no folder") << "translate" << QStringList { "-text", "x" } << false << ""
                                              << "";
        // The folder is not made first, yet a file is expected, so this mode creates its own
        // folder. Without a configured feed it stops at once.
        QTest::newRow("updater") << "updater" << QStringList {} << false << "updater.md"
                                 << "^# Updater 점검 \\(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\\)\n\n- 피드: -\n"
                                    "- 공개키 있음: false\n- 이 앱: [^\n]+ \\(빌드 [^\n]+\\)\n"
                                    "- 결과: 중단: 업데이트 피드 주소가 없습니다\\.\n$";
        // Without the build's key no check is made and the probe waits out its polls (about a minute).
        QTest::newRow("update notice")
            << "updates" << QStringList {} << true << "updates.md"
            << "^# 업데이트 알림 확인\n- 이 앱: [^\n]+ \\(빌드 [^\n]+\\), 공개키 false\n"
               "- 자동 확인: false, 간격 86400초\n- 메뉴에 보일 새 버전: 없음\n- 알림 보냄: 안 보냄$";
        QTest::newRow("accounts") << "accounts" << QStringList { "-probeTools", "YES" } << true << "accounts.md"
                                  << "^# 계정 읽기 확인\n\n- 연결: [^\n]+(\n- [^\n]+)+$";
        QTest::newRow("accounts, no folder") << "accounts" << QStringList {} << false << ""
                                             << "";
        // Any of the three outcomes is accepted, since the result depends on the machine the test
        // runs on.
        QTest::newRow("sign-in") << "signin" << QStringList { "-service", "Slack" } << true << "signin.md"
                                 << "^Slack: (연결됨: |오류: |20초 동안 끝나지 않음)[^\n]*\n$";
        // Either permission branch is accepted. With permission, the table must have exactly eight
        // rows.
        QTest::newRow("window titles")
            << "s3" << QStringList {} << false << "S3-결과.md"
            << "^# S3 결과: 앱별 창 제목 수집 \\([^)]+\\)\n\n- OS: [^\n]+\n- 창 제목 권한: "
               "(있음\n\n제목은 글자를 x로 가렸다[^\n]+\n\n\\| 앱 \\| 상태 \\| 제목 형식\\(가림\\) \\| "
               "프로젝트 힌트 \\|\n\\|-\\|-\\|-\\|-\\|\n(\\| [^\n]+ \\|\n){8}"
               "|없음\n\n권한이 없어[^\n]+\n)$";
    }

    void theProgramRunsEachProbe()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, arguments);
        QFETCH(bool, folderThere);
        QFETCH(QString, file);
        QFETCH(QString, pattern);
        // Needs the program binary next to the tests; without it the row is skipped rather than
        // failed.
        if (!ProgramRun::built())
            QSKIP("the program is not built beside the tests");
        ProgramRun run;
        // The window-title survey reads the desktop of the test session when there is one.
        if (mode == QLatin1String("s3") && qEnvironmentVariableIsSet("DISPLAY"))
            run.environment.insert("QT_QPA_PLATFORM", "xcb");
        if (folderThere)
            QVERIFY(QDir().mkpath(run.out()));
        // The run must exit with 0 within the timeout and print nothing on standard output; the
        // output doubles as the failure message.
        QVERIFY2(run.run(mode, arguments), run.output.constData());
        QVERIFY2(run.output.isEmpty(), run.output.constData());
        if (file.isEmpty()) {
            QVERIFY(!QFile::exists(run.out()));
            return;
        }
        // Exactly one file, with the expected name, is in the output folder.
        QCOMPARE(QDir(run.out()).entryList(QDir::Files), QStringList { file });
        const QString report = run.read(file);
        QVERIFY2(QRegularExpression(pattern).match(report).hasMatch(), qPrintable(report));
    }
};

TALLYDAY_TEST(ProbesTest)
#include "ProbesTest.moc"

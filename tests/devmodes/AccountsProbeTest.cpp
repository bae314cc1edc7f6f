/*
 * Tests AccountsProbe, which builds a line-by-line report on what the connected accounts return.
 * Accounts builds an Environment whose hooks are fakes: an MCP session that logs its steps and
 * tool calls and answers with canned JSON, a Confluence result parser, and one day read per
 * service that logs which day it read. Tests await report() with QCoro::waitFor, then compare the
 * lines and check which arguments reached the tools and that the access token never shows in the
 * report. Other tests cover structure(), draftLabels(), and the real account and client against
 * FakeAtlassian servers.
 */
#include "TestRegistry.h"

#include "FakeAtlassian.h"
#include "core/DailyLog.h"
#include "devmodes/AccountsProbe.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

#include <stdexcept>

namespace {

// Access token placed in the connection. The tests check that it reaches the MCP client factory
// and never the report.
const QString token = QStringLiteral("secret-access-token-7731");

// A task event with the same fixed start and end, no app fields, and the given title, project and
// id.
ActivityEvent task(const QString& title, const std::optional<QString>& project, const QString& id)
{
    const QDateTime at(QDate(2026, 12, 10), QTime(10, 0), Qt::UTC);
    return { at, at, ActivityEvent::Kind::task, {}, {}, title, project, id };
}

// The accounts as the test sets them up; it records the calls made to the MCP server and the day reads.
struct Accounts {
    // Each tool call's name and arguments, in call order.
    QList<std::pair<QString, QJsonObject>> calls;
    // The session lifecycle, as "client …", "initialize" and "tools" entries.
    QStringList steps;
    // One "service day" entry per day read, with the day as a local ISO date.
    QStringList reads;
    // One issue and a total of 1. failuresStayOnTheirLines swaps in plain text to make parsing
    // fail.
    QString jiraAnswer = QStringLiteral("{\"issues\":[{\"key\":\"A-1\",\"fields\":{\"summary\":\"x\"}}],\"total\":1}");
    // Three results, the third without a title, so the parser keeps two: the report's "3건 중 2건".
    QString confluenceAnswer
        = QStringLiteral("{\"data\":{\"results\":[{\"id\":\"1\",\"title\":\"설계\",\"space\":{\"key\":\"ENG\"}},"
                         "{\"id\":\"2\",\"title\":\"회의\",\"space\":{\"key\":\"DOC\"}},{\"id\":\"3\"}]}}");
    bool failDrive = false;

    AccountsProbe::Environment environment()
    {
        AccountsProbe::Environment environment;
        // Noon local time on a fixed day, converted to UTC. Reads then cover that local day and
        // the day before.
        environment.now
            = [] { return QDateTime(QDate(2026, 12, 10), QTime(12, 0), QTimeZone::systemTimeZone()).toUTC(); };
        environment.atlassianAvailable = true;
        environment.connection = AccountsProbe::Connection { token, QStringLiteral("cloud-1"),
            QStringLiteral("557058:abc-def"), QStringLiteral("acme") };
        environment.mcp = [this](const AccountsProbe::Connection& connection) {
            AccountsProbe::MCPSession session;
            // Records whether the session was opened with the token set above.
            steps << QStringLiteral("client ") + (connection.accessToken == token ? "with token" : "without");
            session.initialize = [this]() -> QCoro::Task<> {
                steps << QStringLiteral("initialize");
                co_return;
            };
            session.listTools = [this]() -> QCoro::Task<QList<AccountsProbe::Tool>> {
                steps << QStringLiteral("tools");
                // Two tools with their argument names. Each becomes one "- 도구" line in the report.
                co_return QList<AccountsProbe::Tool> { { "searchJiraIssuesUsingJql", { "cloudId", "jql" } },
                    { "getAccessibleAtlassianResources", {} } };
            };
            session.callTool = [this](QString tool, QJsonObject arguments) -> QCoro::Task<QString> {
                calls.append({ tool, arguments });
                // searchConfluence gets confluenceAnswer. Every other tool gets jiraAnswer.
                co_return tool == QLatin1String("searchConfluence") ? confluenceAnswer : jiraAnswer;
            };
            return session;
        };
        // Turns each Confluence result with a title into a task titled with a suffix, its space
        // key as project. Results without a title are skipped.
        environment.confluenceTasks = [](const QString& text, const QDateTime&) {
            QList<ActivityEvent> tasks;
            const QJsonArray pages
                = QJsonDocument::fromJson(text.toUtf8()).object().value("data").toObject().value("results").toArray();
            for (const QJsonValue& page : pages) {
                if (page.toObject().contains("title"))
                    tasks << task(page["title"].toString() + QStringLiteral(" 작성"), page["space"]["key"].toString(),
                        page["id"].toString());
            }
            return tasks;
        };
        // Every day read returns the same two tasks, in projects ENG and DOC.
        environment.atlassian = [this](QDateTime day) -> QCoro::Task<QList<ActivityEvent>> {
            reads << QStringLiteral("atlassian ") + day.toLocalTime().date().toString(Qt::ISODate);
            co_return QList<ActivityEvent> { task("[ENG-1] 로그인 수정", QStringLiteral("ENG"), "jira:1"),
                task("[DOC-2] 정리", QStringLiteral("DOC"), "jira:2") };
        };
        environment.google = [this](QDateTime day) -> QCoro::Task<QList<ActivityEvent>> {
            reads << QStringLiteral("google ") + day.toLocalTime().date().toString(Qt::ISODate);
            // The exception leaves the coroutine, so report() must catch it per read.
            if (failDrive)
                throw std::runtime_error("Google 드라이브에 연결하지 못했습니다.");
            co_return QList<ActivityEvent> {};
        };
        environment.slack = [this](QDateTime day) -> QCoro::Task<QList<ActivityEvent>> {
            reads << QStringLiteral("slack ") + day.toLocalTime().date().toString(Qt::ISODate);
            co_return QList<ActivityEvent> {};
        };
        return environment;
    }
};

QJsonValue json(const char* text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    // Any other parse result, including a failed parse, becomes an empty object.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

} // namespace

class AccountsProbeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows show the shape notation: objects with keys in sorted order, arrays as an element count
    // plus the first element's shape, strings as 글, numbers and booleans as 수, and null as ?. The
    // eight nested arrays show seven levels, and the eighth becomes ….
    void structure_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("shape");
        QTest::newRow("example") << json("{\"total\":3,\"issues\":[{\"key\":\"A\",\"fields\":{\"summary\":\"s\"}}]}")
                                 << "{issues: [1개 {fields: {summary: 글}, key: 글}], total: 수}";
        QTest::newRow("empty array") << json("[]") << "[0개]";
        QTest::newRow("empty object") << json("{}") << "{}";
        QTest::newRow("null and true") << json("[null]") << "[1개 ?]";
        QTest::newRow("booleans count as numbers") << json("{\"a\":true}") << "{a: 수}";
        QTest::newRow("seven levels down")
            << json("[[[[[[[[1]]]]]]]]") << "[1개 [1개 [1개 [1개 [1개 [1개 [1개 …]]]]]]]";
    }

    void structure()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, shape);
        QCOMPARE(AccountsProbe::structure(value), shape);
    }

    // With the tool check on, the report lists the connection and the tools, then the shapes of
    // one Jira query from the day before and of one Confluence query. Each day read then adds one
    // line per day, today first.
    void toolCheckAndDayReads()
    {
        Accounts accounts;
        AccountsProbe::Environment environment = accounts.environment();
        environment.probeTools = true;
        const QString report = QCoro::waitFor(AccountsProbe::report(environment));
        QCOMPARE(report.split(QLatin1Char('\n')),
            (QStringList { "# 계정 읽기 확인", "", "- 연결: acme", "- 도구 searchJiraIssuesUsingJql(cloudId, jql)",
                "- 도구 getAccessibleAtlassianResources()",
                "- Jira 응답 구조(2026-12-09부터): {issues: [1개 {fields: {summary: 글}, key: 글}], total: 수}",
                "- Confluence 응답 구조(최근 1년 내가 만든 페이지, ADR 0004의 질의): {data: {results: [3개 {id: 글, "
                "space: {key: 글}, title: 글}]}}",
                "- Confluence 해석: 응답 3건 중 2건, 공간 DOC, ENG, 줄 끝 '작성' true",
                "- 2026-12-10: 2건 (프로젝트: DOC, ENG)", "- 2026-12-09: 2건 (프로젝트: DOC, ENG)",
                "- Google Drive 2026-12-10: 0건, 초안 []", "- Google Drive 2026-12-09: 0건, 초안 []",
                "- Slack 2026-12-10: 0건, 초안 []", "- Slack 2026-12-09: 0건, 초안 []" }));
        QCOMPARE(accounts.steps, (QStringList { "client with token", "initialize", "tools" }));
        QCOMPARE(accounts.calls.size(), 2);
        QCOMPARE(accounts.calls.at(0).first, QStringLiteral("searchJiraIssuesUsingJql"));
        // The JQL takes the account id and the day before, with fixed fields and at most 50
        // results.
        QCOMPARE(accounts.calls.at(0).second,
            (QJsonObject { { "cloudId", "cloud-1" },
                { "jql", "issuekey in updatedBy(\"557058:abc-def\", \"2026-12-09\")" },
                { "fields", QJsonArray { "summary", "project", "updated" } }, { "maxResults", 50 } }));
        // A fixed CQL query for pages created by the user in the last 365 days, limited to 5
        // results.
        QCOMPARE(accounts.calls.at(1).second,
            (QJsonObject { { "cloudId", "cloud-1" },
                { "cql", "creator = currentUser() and created >= now(\"-365d\") and type = page" }, { "limit", 5 } }));
        // The token reached the client and nothing else.
        QVERIFY(!report.contains(token));
    }

    // A valid day key replaces the day before in the JQL and is read as an extra day. An
    // impossible date, or text carrying its own quotes and operators, is not a yyyy-MM-dd key, so
    // no Jira query is sent, and the report shows the value with its quotes escaped.
    void probeDay_data()
    {
        QTest::addColumn<QString>("probeDay");
        QTest::addColumn<bool>("queried");
        QTest::addColumn<QString>("line"); // the line after yesterday's Atlassian read
        QTest::newRow("a day key") << "2026-11-30" << true << "- 2026-11-30: 2건 (프로젝트: DOC, ENG)";
        QTest::newRow("not a date") << "2026-02-30" << false
                                    << "- 읽지 않음: probeDay \"2026-02-30\"는 날짜 키(yyyy-MM-dd)가 아님";
        QTest::newRow("a query of its own") << "2026-12-01\") OR assignee = x OR (\"" << false
                                            << "- 읽지 않음: probeDay \"2026-12-01\\\") OR assignee = x OR "
                                               "(\\\"\"는 날짜 키(yyyy-MM-dd)가 아님";
    }

    void probeDay()
    {
        QFETCH(QString, probeDay);
        QFETCH(bool, queried);
        QFETCH(QString, line);
        Accounts accounts;
        AccountsProbe::Environment environment = accounts.environment();
        environment.probeTools = true;
        environment.probeDay = probeDay;
        const QStringList lines = QCoro::waitFor(AccountsProbe::report(environment)).split(QLatin1Char('\n'));
        const bool jira = std::any_of(accounts.calls.begin(), accounts.calls.end(),
            [](const auto& call) { return call.first == QLatin1String("searchJiraIssuesUsingJql"); });
        QCOMPARE(jira, queried);
        if (queried) {
            QCOMPARE(accounts.calls.first().second.value("jql").toString(),
                QStringLiteral("issuekey in updatedBy(\"557058:abc-def\", \"") + probeDay + QStringLiteral("\")"));
            QVERIFY(lines.contains(QStringLiteral("- Jira 응답 구조(") + probeDay
                + QStringLiteral("부터): {issues: [1개 {fields: {summary: 글}, key: 글}], total: 수}")));
        } else {
            // When rejected, the tool-check line ends with the same text as the expected day line.
            QVERIFY(lines.contains(
                QStringLiteral("- Jira 질의 안 보냄: probeDay ") + line.section(QStringLiteral("probeDay "), 1)));
        }
        // The Confluence check runs either way.
        QCOMPARE(accounts.calls.last().first, QStringLiteral("searchConfluence"));
        // The probe-day line sits right after the day-before Atlassian read.
        const qsizetype yesterday = lines.indexOf(QStringLiteral("- 2026-12-09: 2건 (프로젝트: DOC, ENG)"));
        QVERIFY(yesterday > 0);
        QCOMPARE(lines.at(yesterday + 1), line);
        // The extra Atlassian read happens only for an accepted probe day.
        QCOMPARE(accounts.reads.count(QStringLiteral("atlassian 2026-11-30")), queried ? 1 : 0);
    }

    void failuresStayOnTheirLines()
    {
        Accounts accounts;
        accounts.jiraAnswer = QStringLiteral("Issues: none");
        accounts.failDrive = true;
        AccountsProbe::Environment environment = accounts.environment();
        environment.probeTools = true;
        const QStringList lines = QCoro::waitFor(AccountsProbe::report(environment)).split(QLatin1Char('\n'));
        // A text answer ends the tool check; the day reads go on, a failed one on its own line.
        QVERIFY(lines.at(5).startsWith(QStringLiteral("- 도구 확인 실패 — JSON을 읽지 못했습니다: ")));
        QCOMPARE(accounts.calls.size(), 1);
        QCOMPARE(lines.mid(6),
            (QStringList { "- 2026-12-10: 2건 (프로젝트: DOC, ENG)", "- 2026-12-09: 2건 (프로젝트: DOC, ENG)",
                "- Google Drive 2026-12-10: 실패 — Google 드라이브에 연결하지 못했습니다.",
                "- Google Drive 2026-12-09: 실패 — Google 드라이브에 연결하지 못했습니다.",
                "- Slack 2026-12-10: 0건, 초안 []", "- Slack 2026-12-09: 0건, 초안 []" }));
    }

    void confluenceWithoutResults()
    {
        Accounts accounts;
        accounts.confluenceAnswer = QStringLiteral("{\"results\":[]}");
        AccountsProbe::Environment environment = accounts.environment();
        environment.probeTools = true;
        const QString report = QCoro::waitFor(AccountsProbe::report(environment));
        // The results are not under "data", so the response count reads -1, nothing is parsed, and
        // the space list is empty.
        QVERIFY(report.contains(QStringLiteral("\n- Confluence 해석: 응답 -1건 중 0건, 공간 , 줄 끝 '작성' true\n")));
    }

    void noConnection_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("connection");
        QTest::newRow("not connected") << true << "- 연결: 없음";
        QTest::newRow("not in this build") << false << "- 연결: 없음 (이 빌드에서는 Atlassian 계정을 쓸 수 없음)";
    }

    // Without a connection no session is opened. The line count follows from three header lines
    // plus two lines each for Drive and Slack, plus two Atlassian day lines only when Atlassian is
    // available: 9 or 7.
    void noConnection()
    {
        QFETCH(bool, available);
        QFETCH(QString, connection);
        Accounts accounts;
        AccountsProbe::Environment environment = accounts.environment();
        environment.atlassianAvailable = available;
        environment.connection.reset();
        environment.probeTools = true;
        const QStringList lines = QCoro::waitFor(AccountsProbe::report(environment)).split(QLatin1Char('\n'));
        QCOMPARE(lines.at(2), connection);
        QVERIFY(accounts.steps.isEmpty()); // no tool check without a connection
        QCOMPARE(lines.filter(QStringLiteral("도구")), QStringList());
        QCOMPARE(lines.size(), available ? 9 : 7);
    }

    // The program's own Atlassian account and MCP client, against local servers that stand in for
    // Atlassian: what reaches the report and what reaches the server.
    void realAccountOnLocalServers()
    {
        FakeAtlassian atlassian;
        AtlassianAccount account(atlassian.environment());
        atlassian.store(atlassian.connection(3600));
        const AccountsProbe::DayRead none
            = [](QDateTime) -> QCoro::Task<QList<ActivityEvent>> { co_return QList<ActivityEvent> {}; };
        AccountsProbe::Environment environment = AccountsProbe::environmentOf(
            account, atlassian.gate, none, none, [&atlassian] { return atlassian.clock; });
        environment.probeTools = true;
        const QString report = QCoro::waitFor(AccountsProbe::report(environment));
        // The day key is computed the same way the probe does, from the fake clock in local time
        // minus one day.
        const QString yesterday = DailyLog::key(atlassian.clock.toLocalTime().addDays(-1));
        const QStringList lines = report.split(QLatin1Char('\n'));
        QCOMPARE(lines.mid(0, 7),
            (QStringList { "# 계정 읽기 확인", "", "- 연결: Team Site", "- 도구 searchConfluence(cloudId, cql, limit)",
                "- Jira 응답 구조(" + yesterday
                    + "부터): {issues: [1개 {fields: {summary: 글, updated: 글}, key: 글}]}",
                "- Confluence 응답 구조(최근 1년 내가 만든 페이지, ADR 0004의 질의): {results: [1개 {content: {id: 글, "
                "title: "
                "글}}]}",
                "- Confluence 해석: 응답 -1건 중 1건, 공간 , 줄 끝 '작성' true" }));
        // The day read's content comes from the fake server, so only the line's form is checked.
        QVERIFY2(QRegularExpression(QStringLiteral("^- \\d{4}-\\d\\d-\\d\\d: \\d+건 \\(프로젝트: [^)]+\\)$"))
                     .match(lines.at(7))
                     .hasMatch(),
            qPrintable(report));
        const QList<QJsonObject> calls = atlassian.toolCalls();
        QVERIFY(calls.size() >= 2);
        // The fake account's id and the day before reach the JQL.
        QCOMPARE(calls.at(0).value("arguments").toObject().value("jql").toString(),
            QStringLiteral("issuekey in updatedBy(\"A1B2\", \"") + yesterday + QStringLiteral("\")"));
        // The bearer token went to the server only; the report shows none of it.
        QCOMPARE(atlassian.mcp.requests.first().headers.value("authorization"), QByteArray("Bearer access-old"));
        QVERIFY(!report.contains(QLatin1String("access-old")));
    }

    // Only each task's project is used: it is wrapped in brackets, then quoted with its quote and
    // backslash escaped. An empty list gives "[]".
    void draftLabels()
    {
        // Each draft line's label, quoted with its quote and backslash escaped.
        const QList<ActivityEvent> tasks { task("#dev 배포", QStringLiteral("d\"v\\"), "slack:1") };
        QCOMPARE(AccountsProbe::draftLabels(tasks), QStringLiteral("[\"[d\\\"v\\\\]\"]"));
        QCOMPARE(AccountsProbe::draftLabels({}), QStringLiteral("[]"));
    }
};

TALLYDAY_TEST(AccountsProbeTest)
#include "AccountsProbeTest.moc"

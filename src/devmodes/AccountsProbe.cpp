/*
 * Builds the accounts probe's environment from the program's accounts and turns it into a Markdown
 * report. environmentOf wraps the Atlassian account and the network gate in callbacks. report then
 * uses them in a fixed order: the connection line, the optional MCP tool check with one Jira and
 * one Confluence query, the Atlassian day reads, and then the Google Drive and Slack day reads.
 * Each step catches its std::exception failures as a report line, so later steps still run. run
 * writes the joined lines as accounts.md.
 */
#include "devmodes/AccountsProbe.h"

#include "accounts/AtlassianAccount.h"
#include "accounts/AtlassianActivity.h"
#include "accounts/MCPClient.h"
#include "accounts/NetworkGate.h"
#include "core/DailyDraft.h"
#include "core/DailyLog.h"
#include "devmodes/ReportFile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace {

// Decodes as UTF-8, which matches how parsed builds its message with toStdString.
QString description(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// A text as a quoted literal: quote, backslash and control characters escaped.
QString quoted(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c.unicode() == 0)
            out += QStringLiteral("\\0");
        else if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
        else
            out += c;
    }
    return out + u'"';
}

// The distinct project hints of the tasks that have one, in ascending order.
QString projects(const QList<ActivityEvent>& tasks)
{
    // Repeats collapse in the set, and sorting fixes the order that set iteration leaves open. For
    // example, hints "B", "A", "B" give "A, B".
    QSet<QString> hints;
    for (const ActivityEvent& task : tasks) {
        if (task.projectHint)
            hints.insert(*task.projectHint);
    }
    QStringList sorted(hints.begin(), hints.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted.join(QStringLiteral(", "));
}

QJsonDocument parsed(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A parse failure throws, and the tool check's catch turns it into a failure line that also
    // skips the steps after it.
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(("JSON을 읽지 못했습니다: " + error.errorString()).toStdString());
    return document;
}

QJsonValue value(const QJsonDocument& document)
{
    // A document that is not an array is read as its object.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// An account id as Atlassian gives them (letters, digits, ":" and "-"), so it cannot change a query.
bool isAccountID(const QString& text)
{
    // Allows only letters, digits, ":", "_" and "-", 1 to 128 characters, so no quote or blank can
    // reach the JQL string the id is pasted into.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9:_-]{1,128}$"));
    return shape.match(text).hasMatch();
}

} // namespace

namespace AccountsProbe {

// The connection is read once here, so the environment keeps the account's values as of this call.
// Calling this always marks Atlassian as available.
Environment environmentOf(AtlassianAccount& atlassian, NetworkGate& gate, DayRead google, DayRead slack, Clock now)
{
    Environment environment;
    environment.now = std::move(now);
    environment.atlassianAvailable = true;
    if (const auto connection = atlassian.connection())
        environment.connection
            = Connection { connection->accessToken, connection->cloudID, connection->accountID, connection->siteName };
    // Each call to mcp makes a new client. The three session callbacks share it through the
    // shared_ptr, so it lives as long as any copy of the session.
    environment.mcp = [gate = QPointer<NetworkGate>(&gate)](const Connection& connection) {
        auto client = std::make_shared<MCPClient>(
            AtlassianAccount::mcpURL(), connection.accessToken, gate.data(), QCoreApplication::applicationVersion());
        MCPSession session;
        session.initialize = [client] { return client->initialize(); };
        // Maps the client's tools onto the probe's Tool with only name and argument names.
        session.listTools = [client]() -> QCoro::Task<QList<Tool>> {
            auto task = client->listTools();
            const QList<MCPClient::Tool> tools = co_await task;
            QList<Tool> listed;
            for (const MCPClient::Tool& tool : tools)
                listed << Tool { tool.name, tool.arguments };
            co_return listed;
        };
        session.callTool = [client](QString tool, QJsonObject arguments) {
            return client->callTool(std::move(tool), std::move(arguments));
        };
        return session;
    };
    environment.confluenceTasks
        = [](const QString& text, const QDateTime& at) { return AtlassianActivity::confluenceTasks(text, at); };
    // Each day read goes through the account pointer at the time of the call, not at the time the
    // environment is built.
    environment.atlassian = [account = QPointer<AtlassianAccount>(&atlassian)](
                                QDateTime day) { return account->todayTasks(std::move(day)); };
    environment.google = std::move(google);
    environment.slack = std::move(slack);
    return environment;
}

// depth counts nesting from the top, and levels deeper than 6 show as "…". For example,
// {"a":[1,2]} gives {a: [2개 수]}.
QString structure(const QJsonValue& value, int depth)
{
    if (depth > 6)
        return QStringLiteral("…");
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QStringList entries;
        // Keys come sorted, so two answers of the same shape give the same line.
        for (auto it = object.begin(); it != object.end(); ++it) // keys in ascending order
            entries << it.key() + QStringLiteral(": ") + structure(it.value(), depth + 1);
        return QStringLiteral("{") + entries.join(QStringLiteral(", ")) + QStringLiteral("}");
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        QString text = QStringLiteral("[") + QString::number(array.size()) + QStringLiteral("개");
        // Only the first element is described, so an array of mixed elements shows only its first
        // element's shape.
        if (!array.isEmpty())
            text += QLatin1Char(' ') + structure(array.first(), depth + 1);
        return text + QStringLiteral("]");
    }
    if (value.isString())
        return QStringLiteral("글");
    if (value.isDouble() || value.isBool())
        return QStringLiteral("수");
    // Null and undefined values land here.
    return QStringLiteral("?");
}

bool isDayKey(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // The pattern alone would accept "2025-02-30". The date parse rejects it, so only real dates
    // pass.
    return shape.match(text).hasMatch() && QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid();
}

QString draftLabels(const QList<ActivityEvent>& tasks)
{
    QStringList labels;
    for (const LogItem& item : DailyDraft::items(tasks)) {
        // For example, "[Jira] fix" gives "[Jira]", while a text with no "]" is kept whole and
        // gets one appended, so "x" gives "x]".
        const qsizetype end = item.text.indexOf(QLatin1Char(']'));
        labels << quoted((end < 0 ? item.text : item.text.left(end)) + QStringLiteral("]"));
    }
    return QStringLiteral("[") + labels.join(QStringLiteral(", ")) + QStringLiteral("]");
}

QCoro::Task<QString> report(Environment environment)
{
    // The clock is read once, so today, yesterday and the Jira default day all come from the same
    // instant.
    const QDateTime now = environment.now();
    auto dayKey = [](const QDateTime& at) { return DailyLog::key(at); };
    QStringList lines { QStringLiteral("# 계정 읽기 확인"), QString() };
    if (!environment.atlassianAvailable)
        lines << QStringLiteral("- 연결: 없음 (이 빌드에서는 Atlassian 계정을 쓸 수 없음)");
    else
        lines << QStringLiteral("- 연결: ")
                + (environment.connection ? environment.connection->siteName : QStringLiteral("없음"));

    // notADay is built once because both the tool check and the day reads report it.
    const bool probeDayValid = environment.probeDay && isDayKey(*environment.probeDay);
    const QString notADay = environment.probeDay
        ? QStringLiteral("probeDay ") + quoted(*environment.probeDay) + QStringLiteral("는 날짜 키(yyyy-MM-dd)가 아님")
        : QString();

    // The tool check, on request and with a connection only.
    if (environment.probeTools && environment.connection && environment.mcp) {
        const Connection connection = *environment.connection;
        try {
            // The steps are awaited in turn: initialize before listTools and before both queries.
            // A throw anywhere skips the rest of the check.
            const MCPSession session = environment.mcp(connection);
            auto initializing = session.initialize();
            co_await initializing;
            auto toolsTask = session.listTools();
            const QList<Tool> tools = co_await toolsTask;
            for (const Tool& tool : tools)
                lines << QStringLiteral("- 도구 ") + tool.name + QStringLiteral("(")
                        + tool.arguments.join(QStringLiteral(", ")) + QStringLiteral(")");

            // Without probeDay, Jira is asked about the local day before now. Shortly after local
            // midnight, that is the day that just ended.
            const QString jiraDay = environment.probeDay.value_or(dayKey(now.toLocalTime().addDays(-1)));
            // Only a real day key and an account id of the usual shape go into the query.
            if (environment.probeDay && !probeDayValid) {
                lines << QStringLiteral("- Jira 질의 안 보냄: ") + notADay;
            } else if (!isAccountID(connection.accountID)) {
                lines << QStringLiteral("- Jira 질의 안 보냄: 계정 ID의 형식이 맞지 않음");
            } else {
                const QString jql = QStringLiteral("issuekey in updatedBy(\"") + connection.accountID
                    + QStringLiteral("\", \"") + jiraDay + QStringLiteral("\")");
                auto jiraTask = session.callTool(QStringLiteral("searchJiraIssuesUsingJql"),
                    QJsonObject { { QStringLiteral("cloudId"), connection.cloudID }, { QStringLiteral("jql"), jql },
                        { QStringLiteral("fields"),
                            QJsonArray {
                                QStringLiteral("summary"), QStringLiteral("project"), QStringLiteral("updated") } },
                        { QStringLiteral("maxResults"), 50 } });
                // A Jira answer that is not JSON throws in parsed, which also skips the Confluence
                // query.
                const QString jira = co_await jiraTask;
                lines << QStringLiteral("- Jira 응답 구조(") + jiraDay + QStringLiteral("부터): ")
                        + structure(value(parsed(jira)));
            }

            auto confluenceTask = session.callTool(QStringLiteral("searchConfluence"),
                QJsonObject { { QStringLiteral("cloudId"), connection.cloudID },
                    { QStringLiteral("cql"),
                        QStringLiteral("creator = currentUser() and created >= now(\"-365d\") and type = page") },
                    { QStringLiteral("limit"), 5 } });
            const QString confluence = co_await confluenceTask;
            lines << QStringLiteral("- Confluence 응답 구조(최근 1년 내가 만든 페이지, ADR 0004의 질의): ")
                    + structure(value(parsed(confluence)));

            // Without a confluenceTasks callback the list is empty, so the count is 0 and the
            // all_of check below gives true.
            const QList<ActivityEvent> tasks
                = environment.confluenceTasks ? environment.confluenceTasks(confluence, now) : QList<ActivityEvent> {};
            // -1 marks an answer that has no data.results array. This second parse never throws,
            // unlike parsed, and only counts the raw answers.
            qsizetype answers = -1;
            QJsonParseError error;
            const QJsonDocument again = QJsonDocument::fromJson(confluence.toUtf8(), &error);
            if (error.error == QJsonParseError::NoError && again.isObject()) {
                const QJsonValue data = again.object().value(QStringLiteral("data"));
                if (data.isObject() && data.toObject().value(QStringLiteral("results")).isArray())
                    answers = data.toObject().value(QStringLiteral("results")).toArray().size();
            }
            // all_of over no tasks gives true, so "true" next to zero tasks proves nothing about
            // the titles.
            const bool titled = std::all_of(tasks.begin(), tasks.end(),
                [](const ActivityEvent& task) { return task.title && task.title->endsWith(QStringLiteral(" 작성")); });
            lines << QStringLiteral("- Confluence 해석: 응답 ") + QString::number(answers) + QStringLiteral("건 중 ")
                    + QString::number(tasks.size()) + QStringLiteral("건, 공간 ") + projects(tasks)
                    + QStringLiteral(", 줄 끝 '작성' ") + (titled ? QStringLiteral("true") : QStringLiteral("false"));
        } catch (const std::exception& error) {
            lines << QStringLiteral("- 도구 확인 실패 — ") + description(error);
        }
    }

    // The Atlassian day reads: today, yesterday and the probe day.
    if (environment.atlassianAvailable && environment.atlassian) {
        // Today is now as given, and yesterday is one local day back. A valid probe day is read at
        // 12:00 local time on that date.
        QList<QDateTime> dates { now, now.toLocalTime().addDays(-1) };
        if (probeDayValid)
            dates << QDateTime(QDate::fromString(*environment.probeDay, QStringLiteral("yyyy-MM-dd")), QTime(12, 0));
        // Each date has its own try, so one failed read does not stop the others.
        for (const QDateTime& date : dates) {
            try {
                auto task = environment.atlassian(date);
                const QList<ActivityEvent> tasks = co_await task;
                const QString hints = projects(tasks);
                lines << QStringLiteral("- ") + dayKey(date) + QStringLiteral(": ") + QString::number(tasks.size())
                        + QStringLiteral("건 (프로젝트: ") + (hints.isEmpty() ? QStringLiteral("없음") : hints)
                        + QStringLiteral(")");
            } catch (const std::exception& error) {
                lines << QStringLiteral("- ") + dayKey(date) + QStringLiteral(": 실패 — ") + description(error);
            }
        }
        // This reason is added only when Atlassian reads ran. The tool check states it separately,
        // and only when it reaches the Jira step.
        if (environment.probeDay && !probeDayValid)
            lines << QStringLiteral("- 읽지 않음: ") + notADay;
    }

    // Google Drive and Slack, today and yesterday.
    for (const auto& [label, read] : { std::pair { QStringLiteral("Google Drive"), environment.google },
             std::pair { QStringLiteral("Slack"), environment.slack } }) {
        if (!read) {
            lines << QStringLiteral("- ") + label + QStringLiteral(": 이 빌드에서는 쓸 수 없음");
            continue;
        }
        // Today first, then the local day before.
        for (const int offset : { 0, -1 }) {
            const QDateTime date = now.toLocalTime().addDays(offset);
            try {
                auto task = read(date);
                const QList<ActivityEvent> tasks = co_await task;
                lines << QStringLiteral("- ") + label + QLatin1Char(' ') + dayKey(date) + QStringLiteral(": ")
                        + QString::number(tasks.size()) + QStringLiteral("건, 초안 ") + draftLabels(tasks);
            } catch (const std::exception& error) {
                lines << QStringLiteral("- ") + label + QLatin1Char(' ') + dayKey(date) + QStringLiteral(": 실패 — ")
                        + description(error);
            }
        }
    }
    co_return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> run(QString outputDir, Environment environment)
{
    // report turns each failure in its steps into a line, so run only awaits the text and writes
    // it.
    auto task = report(std::move(environment));
    const QString text = co_await task;
    ReportFile::writeInto(outputDir, QStringLiteral("accounts.md"), text.toUtf8());
}

} // namespace AccountsProbe

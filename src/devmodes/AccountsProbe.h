#pragma once

#include "core/ActivityEvent.h"
#include "core/Clock.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class AtlassianAccount;
class NetworkGate;
#include <optional>

// The accounts probe: what the connected accounts really deliver. The stored Atlassian site, on
// request the MCP server's tools and the JSON shapes of one Jira and one Confluence answer with a
// check of how the Confluence answer becomes task events, and the Atlassian, Google Drive and
// Slack day reads with the draft labels of their tasks, as accounts.md. Only whether a secret is
// there ever reaches the report, never the secret.
namespace AccountsProbe {

// What the probe reads of the stored Atlassian connection; the token goes to the MCP client only.
struct Connection {
    QString accessToken;
    QString cloudID;
    QString accountID;
    QString siteName;
};

struct Tool {
    QString name;
    QStringList arguments;
};

// One MCP session for the tool check, made with the connection's token.
struct MCPSession {
    std::function<QCoro::Task<>()> initialize;
    std::function<QCoro::Task<QList<Tool>>()> listTools;
    std::function<QCoro::Task<QString>(QString tool, QJsonObject arguments)> callTool;
};

using DayRead = std::function<QCoro::Task<QList<ActivityEvent>>(QDateTime day)>;

struct Environment {
    Clock now;
    // The parts of the accounts that this build has; a missing one is reported as not available.
    bool atlassianAvailable = false;
    std::optional<Connection> connection;
    std::function<MCPSession(const Connection&)> mcp;
    std::function<QList<ActivityEvent>(const QString& toolText, const QDateTime& at)> confluenceTasks;
    DayRead atlassian;
    DayRead google;
    DayRead slack;
    // "probeTools" and "probeDay".
    bool probeTools = false;
    std::optional<QString> probeDay;
};

// The probe's view of the program's accounts: the Atlassian account's connection, an MCP client
// with its token through `gate` for the tool check, and its day read; the Drive and Slack day reads
// as given.
Environment environmentOf(AtlassianAccount& atlassian, NetworkGate& gate, DayRead google, DayRead slack, Clock now);

// A one-line description of a JSON value's shape: objects by their keys, arrays by their count
// and first element, "글" for text, "수" for numbers and Booleans, "?" for null; "…" below
// six levels.
QString structure(const QJsonValue& value, int depth = 0);

// Whether a text is a day key "yyyy-MM-dd" of a real date: only such a text goes into a query.
bool isDayKey(const QString& text);

// The labels of a draft's lines: each line's text up to its first "]" and a "]", as a quoted list.
QString draftLabels(const QList<ActivityEvent>& tasks);

QCoro::Task<QString> report(Environment environment);
// Writes accounts.md into the folder when it is there; a failed write is ignored.
QCoro::Task<> run(QString outputDir, Environment environment);

} // namespace AccountsProbe

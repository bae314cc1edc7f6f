/*
 * Stands up two local HTTP servers in place of the MCP server and its authorization server, and
 * reaches them through the production NetworkGate and a RoutingTransport that sends each gated
 * host to its local port. environment() hands the account under test the gate, a TokenStore over
 * in-memory secrets, a clock the test moves and a browser that only records URLs. Tests shape the
 * replies through the public fields before acting, then read what was sent through mcpMessages(),
 * toolCalls() and tokenForms().
 */
#pragma once

#include "FakeHttpServer.h"

#include "accounts/AtlassianAccount.h"
#include "accounts/NetworkGate.h"
#include "accounts/TokenStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

// Atlassian as the account sees it, on local servers: the MCP server (with its resource metadata),
// the authorization server (metadata, registration, token). The production gate judges every URL;
// the routing transport then carries it here.
struct FakeAtlassian {
    FakeHttpServer mcp; // mcp.atlassian.com
    FakeHttpServer auth; // auth.atlassian.com
    RoutingTransport transport;
    // Fields are built in declaration order: transport and secrets come before gate and tokens,
    // which take them by address or reference, so keep that order.
    NetworkGate gate { {}, &transport };
    MemorySecretBackend secrets;
    TokenStore tokens { secrets };
    // Fixed instant the account reads through environment().clock; tests move it to expire a saved
    // connection, and connection() dates expiry from it.
    QDateTime clock = QDateTime(QDate(2025, 3, 4), QTime(3, 0), Qt::UTC);
    QList<QUrl> opened; // what the account asked the browser to open
    std::function<bool(const QUrl&)> open; // the browser of the sign-in tests

    // What the MCP tools answer: tool name -> (text, isError).
    QHash<QString, QPair<QString, bool>> tools {
        { "getAccessibleAtlassianResources",
            { R"([{"id":"cloud-1","name":"Team Site","url":"https://team.atlassian.net"}])", false } },
        { "atlassianUserInfo", { R"({"account_id":"557058:abc-123"})", false } },
        { "searchJiraIssuesUsingJql",
            { R"({"issues":[{"key":"ABC-12","fields":{"summary":"Fix","updated":"2025-03-04T11:05:09.987+0900"}}]})",
                false } },
        { "searchConfluence", { R"({"results":[{"content":{"id":"77","title":"Design"}}]})", false } },
    };
    // Any value other than 200 turns every POSTed MCP message into a bare reply with that status
    // and no body.
    int mcpStatus = 200; // for every MCP message
    // The token endpoint's answer; by default a fresh token numbered by the requests seen.
    std::function<FakeHttpServer::Reply(const QUrlQuery&)> token = [this](const QUrlQuery&) {
        // Counted before the reply is built, so the first token request gets access-1 and
        // refresh-1, the second access-2 and refresh-2.
        ++tokensIssued;
        return json(200,
            QJsonObject { { "access_token", QString("access-%1").arg(tokensIssued) },
                { "refresh_token", QString("refresh-%1").arg(tokensIssued) }, { "expires_in", 3600 } });
    };
    // Declared after the token lambda, which reads it only when a request arrives, never during
    // construction.
    int tokensIssued = 0;
    QJsonObject resourceMetadata { { "authorization_servers", QJsonArray { "https://auth.atlassian.com" } } };
    QJsonObject serverMetadata {
        { "authorization_endpoint", "https://auth.atlassian.com/authorize?audience=api.atlassian.com" },
        { "token_endpoint", "https://auth.atlassian.com/oauth/token" },
        { "registration_endpoint", "https://auth.atlassian.com/oidc/register" },
    };
    QString metadataPath = "/.well-known/oauth-authorization-server";
    QJsonObject registered { { "client_id", "client-9" } };

    // Adds the JSON Content-Type after any headers the caller passes, and serializes the body
    // compactly.
    static FakeHttpServer::Reply json(
        int status, const QJsonObject& body, QList<QPair<QByteArray, QByteArray>> headers = {})
    {
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        return { status, QJsonDocument(body).toJson(QJsonDocument::Compact), headers };
    }

    FakeAtlassian()
    {
        transport.routes.insert("mcp.atlassian.com", mcp.port());
        transport.routes.insert("auth.atlassian.com", auth.port());
        mcp.handler = [this](const FakeHttpServer::Request& request) { return answerMcp(request); };
        auth.handler = [this](const FakeHttpServer::Request& request) -> FakeHttpServer::Reply {
            // Drops the query string, so a target such as /oauth/token?x=1 still matches the paths
            // below; the token form is read from the body.
            const QByteArray path = request.target.split('?').first();
            if (path == metadataPath.toUtf8())
                return json(200, serverMetadata);
            if (path == "/oidc/register")
                return json(201, registered);
            if (path == "/oauth/token")
                return token(QUrlQuery(QString::fromUtf8(request.body)));
            return { 404, {}, {} };
        };
    }

    // Hands over the shared gate and token store and closures over this object, so it must outlive
    // the account; the browser opener records each URL in opened and always reports success.
    AtlassianAccount::Environment environment()
    {
        AtlassianAccount::Environment environment;
        environment.gate = &gate;
        environment.tokens = &tokens;
        environment.clock = [this] { return clock; };
        environment.openBrowser = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        return environment;
    }

    void store(const AtlassianAccount::Connection& connection) { tokens.save(connection.encode(), "atlassian"); }
    // Reads back what store() saved under the same key; empty when nothing is saved, otherwise
    // whatever Connection::decode makes of the bytes.
    std::optional<AtlassianAccount::Connection> stored() const
    {
        const auto bytes = const_cast<TokenStore&>(tokens).load("atlassian");
        return bytes ? AtlassianAccount::Connection::decode(*bytes) : std::nullopt;
    }

    // A saved connection as if a sign-in had finished: with clock at T, connection(-60) expired a
    // minute before T and connection(600) has ten minutes left; refreshable false leaves the
    // refresh token unset.
    AtlassianAccount::Connection connection(qint64 secondsLeft, bool refreshable = true) const
    {
        AtlassianAccount::Connection connection;
        connection.clientID = "client-1";
        connection.tokenEndpoint = "https://auth.atlassian.com/oauth/token";
        connection.accessToken = "access-old";
        if (refreshable)
            connection.refreshToken = "refresh-old";
        connection.expiresAt = clock.addSecs(secondsLeft);
        connection.cloudID = "cloud-1";
        connection.accountID = "A1B2";
        connection.siteName = "Team Site";
        return connection;
    }

    // The MCP messages seen, as JSON.
    QList<QJsonObject> mcpMessages() const
    {
        QList<QJsonObject> list;
        for (const auto& request : mcp.requests)
            list.append(QJsonDocument::fromJson(request.body).object());
        return list;
    }
    QList<QJsonObject> toolCalls() const
    {
        QList<QJsonObject> calls;
        for (const QJsonObject& message : mcpMessages())
            if (message.value("method") == "tools/call")
                calls.append(message.value("params").toObject());
        return calls;
    }
    QList<QUrlQuery> tokenForms() const
    {
        QList<QUrlQuery> forms;
        // Matches the target exactly, so only token requests posted to /oauth/token with no query
        // string are listed.
        for (const auto& request : auth.requests)
            if (request.target == "/oauth/token")
                forms.append(QUrlQuery(QString::fromUtf8(request.body)));
        return forms;
    }

private:
    FakeHttpServer::Reply answerMcp(const FakeHttpServer::Request& request)
    {
        // Served before the mcpStatus check, so discovery still succeeds while MCP messages are
        // made to fail.
        if (request.method == "GET" && request.target == "/.well-known/oauth-protected-resource/v2/mcp")
            return json(200, resourceMetadata);
        if (mcpStatus != 200)
            return { mcpStatus, {}, {} };
        const QJsonObject message = QJsonDocument::fromJson(request.body).object();
        const QString method = message.value("method").toString();
        // The notification after the handshake is acknowledged with an empty 202 and gets no
        // JSON-RPC answer.
        if (method == "notifications/initialized")
            return { 202, {}, {} };
        QJsonObject result;
        if (method == "tools/list")
            result = { { "tools",
                QJsonArray { QJsonObject { { "name", "searchConfluence" },
                    { "inputSchema",
                        QJsonObject { { "properties",
                            QJsonObject { { "limit", 1 }, { "cql", 1 }, { "cloudId", 1 } } } } } } } } };
        if (method == "tools/call") {
            const QString name = message.value("params").toObject().value("name").toString();
            // A tool missing from tools answers with the text unknown tool, flagged as an error.
            const auto [text, isError] = tools.value(name, { QString("unknown tool"), true });
            result = { { "content", QJsonArray { QJsonObject { { "type", "text" }, { "text", text } } } } };
            if (isError)
                result.insert("isError", true);
        }
        // Echoes the request id; methods other than tools/list and tools/call, initialize among
        // them, get an empty result object.
        const QJsonObject answer { { "jsonrpc", "2.0" }, { "id", message.value("id") }, { "result", result } };
        // The handshake answers as an event stream, the rest as plain JSON.
        if (method == "initialize")
            return { 200, "event: message\ndata: " + QJsonDocument(answer).toJson(QJsonDocument::Compact) + "\n\n",
                { { "Content-Type", "text/event-stream" }, { "Mcp-Session-Id", "session-1" } } };
        return json(200, answer);
    }
};

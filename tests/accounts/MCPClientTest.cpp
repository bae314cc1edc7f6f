/*
 * Exercises the MCP client's JSON-RPC traffic against a local FakeHttpServer, reached through a
 * RoutingTransport and a NetworkGate. FakeMcp answers the initialize request with a session id and
 * accepts the initialized notification with 202. It hands every later request to a replaceable
 * `next` function, so each test scripts only the reply it cares about. The tests check request
 * numbering and session headers, the static result() parser for JSON and event-stream bodies, the
 * static text() joiner, tool and HTTP failure descriptions, and that the gate still vets the
 * endpoint and its redirects. In every test, client calls start with initialize().
 */
#include "Await.h"
#include "FakeHttpServer.h"
#include "TestRegistry.h"

#include "accounts/MCPClient.h"
#include "accounts/NetworkGate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using TestAwait::await;

namespace {

// The constructor of FakeMcp routes this host to the local server; tests that need a refused URL
// build the client with their own URL instead.
const QUrl endpoint("https://mcp.atlassian.com/v2/mcp");

// Invalid or non-object JSON yields an empty QJsonObject, so the value() lookups that follow give
// undefined values instead of failing.
QJsonObject bodyOf(const FakeHttpServer::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Builds a JSON-RPC 2.0 success reply whose id echoes the request's id, which is how the client
// pairs a reply with its call.
QByteArray answer(int id, const QJsonObject& result)
{
    return QJsonDocument(QJsonObject { { "jsonrpc", "2.0" }, { "id", id }, { "result", result } })
        .toJson(QJsonDocument::Compact);
}

// The isError key is added only when the flag is set, so a default tool result carries no isError
// key at all.
QJsonObject toolResult(const QJsonArray& content, bool isError = false)
{
    QJsonObject result { { "content", content } };
    if (isError)
        result.insert("isError", true);
    return result;
}

// A server that answers the handshake and then whatever `next` says for every later request.
struct FakeMcp {
    FakeHttpServer server;
    RoutingTransport transport;
    // The transport is declared before the gate, so the pointer handed to the gate refers to an
    // already constructed member; the empty first argument gives no extra admission rule.
    NetworkGate gate { {}, &transport };
    // The default reply for any post-handshake request is HTTP 200 with an empty result under the
    // request's own id; the first test shows callTool turning this into an empty string.
    std::function<FakeHttpServer::Reply(const QJsonObject&)> next = [](const QJsonObject& message) {
        return FakeHttpServer::Reply { 200, answer(message.value("id").toInt(), {}),
            { { "Content-Type", "application/json" } } };
    };

    FakeMcp()
    {
        transport.routes.insert("mcp.atlassian.com", server.port());
        // The handler captures this, so the server calls back into this FakeMcp for every request
        // it receives.
        server.handler = [this](const FakeHttpServer::Request& request) {
            const QJsonObject message = bodyOf(request);
            const QString method = message.value("method").toString();
            // The handshake reply hands out session "session-7", which the client has to send back
            // on every later request.
            if (method == "initialize")
                return FakeHttpServer::Reply { 200,
                    answer(message.value("id").toInt(), { { "protocolVersion", "2025-06-18" } }),
                    { { "Content-Type", "application/json" }, { "Mcp-Session-Id", "session-7" } } };
            // A notification expects no JSON-RPC response, so it gets 202 with an empty body.
            if (method == "notifications/initialized")
                return FakeHttpServer::Reply { 202, {}, {} };
            // `next` is read when each request arrives, so a test may replace it after the fake is
            // built and before the first tool call.
            return next(message);
        };
    }
};

} // namespace

class MCPClientTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Traces the id sequence: initialize takes id 1, the notification takes none, and the tool
    // call takes id 2. The first request has no session header because no session exists yet, and
    // the two requests after it carry session-7.
    void handshakeNumbersRequestsAndCarriesTheSession()
    {
        FakeMcp fake;
        MCPClient client(endpoint, "secret-token", &fake.gate, QString());
        await(client.initialize());
        const QString text = await(client.callTool("atlassianUserInfo", {}));
        // The default reply has no content, so the call yields an empty string rather than a
        // failure.
        QCOMPARE(text, QString());

        const auto& requests = fake.server.requests;
        QCOMPARE(requests.size(), 3);
        const QJsonObject initialize = bodyOf(requests[0]);
        QCOMPARE(initialize.value("id").toInt(), 1);
        QCOMPARE(initialize.value("method").toString(), "initialize");
        QCOMPARE(initialize.value("params")["protocolVersion"].toString(), "2025-06-18");
        QCOMPARE(initialize.value("params")["clientInfo"]["name"].toString(), "Tallyday");
        // The client was built with an empty version string, and "0" is what goes out in
        // clientInfo.
        QCOMPARE(initialize.value("params")["clientInfo"]["version"].toString(), "0");
        QVERIFY(!requests[0].headers.contains("mcp-session-id"));
        QCOMPARE(requests[0].headers.value("authorization"), "Bearer secret-token");
        QCOMPARE(requests[0].headers.value("accept"), "application/json, text/event-stream");

        // The notification has no id and no params, and does not take a number.
        const QJsonObject notification = bodyOf(requests[1]);
        QVERIFY(!notification.contains("id"));
        QVERIFY(!notification.contains("params"));
        QCOMPARE(requests[1].headers.value("mcp-session-id"), "session-7");

        const QJsonObject call = bodyOf(requests[2]);
        QCOMPARE(call.value("id").toInt(), 2);
        QCOMPARE(call.value("method").toString(), "tools/call");
        QCOMPARE(call.value("params")["name"].toString(), "atlassianUserInfo");
        // The arguments go out as a JSON object even though the caller passed an empty
        // initializer.
        QVERIFY(call.value("params")["arguments"].isObject());
        QCOMPARE(requests[2].headers.value("mcp-session-id"), "session-7");
        QCOMPARE(client.sessionID(), std::optional<QString>("session-7"));
    }

    // Every row is parsed with 5 as the expected id. In event streams only data lines count, and
    // the first JSON object with id 5 wins. A plain JSON body has to be a single object with a
    // numeric id of 5.
    void readsAnswers_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // the result's "v", or "!" + the failure's description

        const QByteArray progress = R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})";
        // The first event is a notification without an id, so it is skipped. The second event's
        // data line has no space after the colon and still supplies "second".
        QTest::newRow("stream: notification, then the response") << QByteArray("text/event-stream")
                                                                 << "event: message\ndata: " + progress
                + "\n\nevent: message\ndata:{\"jsonrpc\":\"2.0\",\"id\":5,\"result\":{\"v\":\"second\"}}\n\n"
                                                                 << "second";
        // A charset parameter still marks the body as an event stream, CRLF line ends are
        // accepted, and the non-data "id:" field is ignored.
        QTest::newRow("stream: blank after the colon, CRLF ends")
            << QByteArray("text/event-stream; charset=utf-8")
            << QByteArray("id: 1\r\ndata: {\"jsonrpc\":\"2.0\",\"id\":5,\"result\":{\"v\":\"spaced\"}}\r\n\r\n")
            << "spaced";
        // "{broken" is not JSON and [1,2] is an array, so both lines are skipped. The third line
        // lacks a jsonrpc member and is still taken.
        QTest::newRow("stream: broken line skipped")
            << QByteArray("text/event-stream")
            << QByteArray("data: {broken\ndata: [1,2]\ndata: {\"id\":5,\"result\":{\"v\":\"ok\"}}\n") << "ok";
        QTest::newRow("stream: nothing matches")
            << QByteArray("text/event-stream") << progress << "!Atlassian 서버가 답하지 않았습니다.";
        QTest::newRow("json: plain") << QByteArray("application/json")
                                     << QByteArray(R"({"id":5,"result":{"v":"plain"}})") << "plain";
        // An array body is not read as a batch, even though it holds an object with the matching
        // id.
        QTest::newRow("json: array") << QByteArray("application/json") << QByteArray(R"([{"id":5,"result":{"v":"x"}}])")
                                     << "!Atlassian 서버가 답하지 않았습니다.";
        QTest::newRow("json: other id") << QByteArray("application/json")
                                        << QByteArray(R"({"id":6,"result":{"v":"x"}})")
                                        << "!Atlassian 서버가 답하지 않았습니다.";
        // The id has to match as a number; the text "5" counts as a different id.
        QTest::newRow("json: id as text")
            << QByteArray("application/json") << QByteArray(R"({"id":"5","result":{"v":"x"}})")
            << "!Atlassian 서버가 답하지 않았습니다.";
        QTest::newRow("json: not JSON") << QByteArray("application/json") << QByteArray("<html>")
                                        << "!서버의 응답을 읽지 못했습니다(JSON 아님).";
        // With no content type at all, the body is read as JSON, so a bare number fails as "not
        // JSON".
        QTest::newRow("json: bare number")
            << QByteArray() << QByteArray("42") << "!서버의 응답을 읽지 못했습니다(JSON 아님).";
        // An error object wins even when a result is present. The description is the fixed prefix
        // followed by the error's message.
        QTest::newRow("error object wins over result")
            << QByteArray("application/json")
            << QByteArray(R"({"id":5,"error":{"code":-32601,"message":"no such method"},"result":{"v":"x"}})")
            << "!Atlassian 서버 오류: no such method";
        QTest::newRow("error without message")
            << QByteArray("application/json") << QByteArray(R"({"id":5,"error":{"code":1}})")
            << "!Atlassian 서버 오류: ";
        // Only an object counts as an error, so a string error is ignored and the result is
        // returned.
        QTest::newRow("error as text is disregarded")
            << QByteArray("application/json") << QByteArray(R"({"id":5,"error":"odd","result":{"v":"kept"}})")
            << "kept";
        // A missing or non-object result gives an empty object, so reading "v" yields the empty
        // string that these rows expect.
        QTest::newRow("result missing") << QByteArray("application/json") << QByteArray(R"({"id":5})") << "";
        QTest::newRow("result not an object")
            << QByteArray("application/json") << QByteArray(R"({"id":5,"result":[1]})") << "";
    }
    // result() is static, so no server is needed. Success compares the result's "v" value, and a
    // thrown AccountError compares "!" plus its description.
    void readsAnswers()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        try {
            const QJsonObject result = MCPClient::result(body, contentType, 5);
            QCOMPARE(result.value("v").toString(), expected);
        } catch (const AccountError& error) {
            QCOMPARE("!" + error.description(), expected);
        }
    }

    // text() joins the text parts with newlines and skips other types such as image. It gives
    // nullopt when content is missing or not an array, while an empty array gives an empty string.
    void joinsToolTexts_data()
    {
        QTest::addColumn<QJsonObject>("result");
        QTest::addColumn<QString>("expected"); // "-" for no text at all
        QTest::newRow("two texts and an image") << toolResult({ QJsonObject { { "type", "text" }, { "text", "one" } },
            QJsonObject { { "type", "image" }, { "data", "AAA" } },
            QJsonObject { { "type", "text" }, { "text", "two" } } })
                                                << "one\ntwo";
        QTest::newRow("empty content") << toolResult({}) << "";
        QTest::newRow("no content") << QJsonObject {} << "-";
        QTest::newRow("content not a list") << QJsonObject { { "content", "text" } } << "-";
    }
    void joinsToolTexts()
    {
        QFETCH(QJsonObject, result);
        QFETCH(QString, expected);
        // value_or("-") tells the nullopt case apart from an empty joined text.
        QCOMPARE(MCPClient::text(result).value_or("-"), expected);
    }

    void toolErrorsKeepTheTextAndShowTheStart()
    {
        FakeMcp fake;
        QString text;
        // Builds 300 characters (30 repeats of 10), which is longer than the 200 the description
        // shows.
        for (int i = 0; i < 30; ++i)
            text += QStringLiteral("가나다라마바사아자차");
        // The reply depends on the tool name: "empty" gets isError with no content, and every
        // other name gets the long text marked as an error.
        fake.next = [&](const QJsonObject& message) {
            const QString name = message.value("params")["name"].toString();
            const QJsonObject result = name == "empty"
                ? QJsonObject { { "isError", true } }
                : toolResult({ QJsonObject { { "type", "text" }, { "text", text } } }, true);
            return FakeHttpServer::Reply { 200, answer(message.value("id").toInt(), result),
                { { "Content-Type", "application/json" } } };
        };
        MCPClient client(endpoint, "t", &fake.gate);
        await(client.initialize());
        try {
            await(client.callTool("long", {}));
            QFAIL("a tool error was taken as an answer");
        } catch (const MCPClient::Failure& failure) {
            // The failure keeps all 300 characters in detail, while description() cuts them to the
            // first 200 after its prefix.
            QCOMPARE(failure.kind, MCPClient::Failure::Kind::tool);
            QCOMPARE(failure.detail, text);
            QCOMPARE(failure.description(), "Atlassian 도구 오류: " + text.left(200));
        }
        try {
            await(client.callTool("empty", {}));
            QFAIL("a tool error was taken as an answer");
        } catch (const MCPClient::Failure& failure) {
            // With no content, the description is the prefix alone.
            QCOMPARE(failure.description(), QStringLiteral("Atlassian 도구 오류: "));
        }
    }

    // The tool list arrives as an event stream. A tool's argument names are the keys of
    // inputSchema.properties, and a tool with no name is listed as "?".
    void listsToolsWithSortedArguments()
    {
        FakeMcp fake;
        fake.next = [](const QJsonObject& message) {
            const QJsonArray tools {
                QJsonObject { { "name", "searchConfluence" },
                    { "inputSchema",
                        QJsonObject {
                            { "properties", QJsonObject { { "limit", 1 }, { "cql", 1 }, { "cloudId", 1 } } } } } },
                QJsonObject { { "inputSchema", QJsonObject {} } },
            };
            return FakeHttpServer::Reply { 200,
                "data: " + answer(message.value("id").toInt(), { { "tools", tools } }) + "\n\n",
                { { "Content-Type", "text/event-stream" } } };
        };
        // The fourth constructor argument is the client version sent in clientInfo on the
        // initialize request, checked below on requests[0].
        MCPClient client(endpoint, "t", &fake.gate, "1.2");
        await(client.initialize());
        const QList<MCPClient::Tool> tools = await(client.listTools());
        QCOMPARE(
            tools, (QList<MCPClient::Tool> { { "searchConfluence", { "cloudId", "cql", "limit" } }, { "?", {} } }));
        QCOMPARE(bodyOf(fake.server.requests[0]).value("params")["clientInfo"]["version"].toString(), "1.2");
    }

    // onNotification selects whether initialize itself or the following notification fails. A 401
    // gets the sign-in message even though the body holds a JSON-RPC error, and other statuses are
    // described by their HTTP code, so the status is judged before the body.
    void failingStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("onNotification");
        QTest::addColumn<QString>("description");
        QTest::newRow("401 with a JSON-RPC error")
            << 401 << false << "Atlassian이 로그인을 받지 않았습니다. 연결을 끊고 다시 연결하세요.";
        QTest::newRow("401 on the notification")
            << 401 << true << "Atlassian이 로그인을 받지 않았습니다. 연결을 끊고 다시 연결하세요.";
        QTest::newRow("404") << 404 << false << "Atlassian 서버 오류(HTTP 404).";
        QTest::newRow("500 on the notification") << 500 << true << "Atlassian 서버 오류(HTTP 500).";
    }
    void failingStatuses()
    {
        QFETCH(int, status);
        QFETCH(bool, onNotification);
        QFETCH(QString, description);
        FakeMcp fake;
        // Replaces FakeMcp's handler entirely. The step not under test succeeds with session "s",
        // and the chosen step gets the failing status with a session id the client must not adopt.
        fake.server.handler = [&](const FakeHttpServer::Request& request) {
            const QJsonObject message = bodyOf(request);
            const bool isNotification = !message.contains("id");
            if (isNotification != onNotification)
                return FakeHttpServer::Reply { 200, answer(message.value("id").toInt(), {}),
                    { { "Content-Type", "application/json" }, { "Mcp-Session-Id", "s" } } };
            return FakeHttpServer::Reply { status, R"({"jsonrpc":"2.0","id":1,"error":{"message":"nope"}})",
                { { "Content-Type", "application/json" }, { "Mcp-Session-Id", "not-taken" } } };
        };
        // After the failure, sessionID() is either empty or "s", depending on which step failed,
        // and never "not-taken".
        MCPClient client(endpoint, "t", &fake.gate);
        try {
            await(client.initialize());
            QFAIL("a failing status passed");
        } catch (const MCPClient::Failure& failure) {
            QCOMPARE(failure.description(), description);
        }
        // A failing answer's session id is not taken.
        QVERIFY(client.sessionID() != std::optional<QString>("not-taken"));
    }

    void theGateStillJudgesTheEndpoint_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("http") << QUrl("http://mcp.atlassian.com/v2/mcp");
        QTest::newRow("foreign host") << QUrl("https://mcp.example.com/v2/mcp");
    }
    void theGateStillJudgesTheEndpoint()
    {
        QFETCH(QUrl, url);
        FakeMcp fake;
        // The foreign host is routed to the fake server, so only the gate stands between the
        // request and the server; an empty request log proves nothing was sent.
        fake.transport.routes.insert("mcp.example.com", fake.server.port());
        MCPClient client(url, "t", &fake.gate);
        // The gate's Blocked exception comes out of initialize() as it is, not wrapped in
        // MCPClient::Failure.
        QVERIFY_THROWS_EXCEPTION(NetworkGate::Blocked, await(client.initialize()));
        QVERIFY(fake.server.requests.isEmpty());
    }

    void aRedirectDoesNotCarryTheTokenAway()
    {
        FakeMcp fake;
        FakeHttpServer other;
        fake.transport.routes.insert("api.atlassian.com", other.port());
        // NetworkGateTest follows a redirect to api.atlassian.com as a listed host, yet here the
        // redirect is refused. The client's requests therefore keep their redirects on the server
        // they were sent to.
        fake.server.handler = [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply { 307, {}, { { "Location", "https://api.atlassian.com/elsewhere" } } };
        };
        MCPClient client(endpoint, "secret-token", &fake.gate);
        QVERIFY_THROWS_EXCEPTION(NetworkGate::Blocked, await(client.initialize()));
        // The bearer token never reaches the second server.
        QVERIFY(other.requests.isEmpty());
    }
};

TALLYDAY_TEST(MCPClientTest)
#include "MCPClientTest.moc"

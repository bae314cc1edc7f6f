/*
 * Implements a Model Context Protocol client over JSON-RPC, with one HTTP POST per message.
 * initialize has to come first: it completes the handshake and lets the server issue a session id,
 * which send attaches to every later message. request numbers each call, and result picks the
 * matching response out of either a JSON body or an event stream. The Failure factories build the
 * messages shown to the user and keep the raw server or tool text in `detail`.
 */
#include "accounts/MCPClient.h"

#include "accounts/NetworkGate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkRequest>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// The first `count` user-perceived characters of a text.
QString firstCharacters(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    if (seen < count || finder.position() < 0)
        return text;
    return text.left(finder.position());
}

} // namespace

MCPClient::Failure::Failure(Kind kind, int status, QString detail, QString description)
    : AccountError(std::move(description))
    , kind(kind)
    , status(status)
    , detail(std::move(detail))
{ }

MCPClient::Failure MCPClient::Failure::http(int status)
{
    return Failure(Kind::http, status, {}, QStringLiteral("Atlassian 서버 오류(HTTP %1).").arg(status));
}

MCPClient::Failure MCPClient::Failure::server(const QString& message)
{
    return Failure(Kind::server, 0, message, QStringLiteral("Atlassian 서버 오류: ") + message);
}

MCPClient::Failure MCPClient::Failure::tool(const QString& text)
{
    // Only the description is cut to 200 graphemes. `detail` keeps the tool's whole text.
    return Failure(Kind::tool, 0, text, QStringLiteral("Atlassian 도구 오류: ") + firstCharacters(text, 200));
}

MCPClient::Failure MCPClient::Failure::unauthorized()
{
    return Failure(Kind::unauthorized, 401, {},
        QStringLiteral("Atlassian이 로그인을 받지 않았습니다. 연결을 끊고 다시 연결하세요."));
}

MCPClient::Failure MCPClient::Failure::noResponse()
{
    return Failure(Kind::noResponse, 0, {}, QStringLiteral("Atlassian 서버가 답하지 않았습니다."));
}

MCPClient::MCPClient(QUrl url, QString token, NetworkGate* gate, QString version)
    : m_url(std::move(url))
    , m_token(std::move(token))
    , m_gate(gate)
    , m_version(version.isEmpty() ? QStringLiteral("0") : std::move(version))
{ }

QCoro::Task<MCPClient::Answer> MCPClient::send(QJsonObject message)
{
    QNetworkRequest request(m_url);
    request.setTransferTimeout(60'000);
    request.setRawHeader("Content-Type", "application/json");
    // Accepts both answer forms, because the server may reply with either and result reads both.
    request.setRawHeader("Accept", "application/json, text/event-stream");
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    // The header is sent only after some answer has carried a session id.
    if (m_sessionID)
        request.setRawHeader("Mcp-Session-Id", m_sessionID->toUtf8());
    // The gate is held through QPointer, so a gate that has been destroyed reads as null here and
    // nothing is sent.
    if (!m_gate)
        throw NetworkGate::Blocked(QString::fromUtf8("?"));
    // The bearer token goes with every message: an answer may not send it on to another origin.
    const NetworkGate::Response response = co_await m_gate->post(
        request, QJsonDocument(message).toJson(QJsonDocument::Compact), NetworkGate::Redirects::sameOrigin);
    // Status 401 is reported as its own kind, apart from the other non-2xx statuses.
    if (response.status == 401)
        throw Failure::unauthorized();
    if (response.status < 200 || response.status > 299)
        throw Failure::http(response.status);
    const QByteArray session = response.header("Mcp-Session-Id");
    // A non-empty header replaces the stored session id. An absent or empty header keeps the
    // previous one.
    if (!session.isNull() && !session.isEmpty())
        m_sessionID = QString::fromUtf8(session);
    co_return Answer { response.body, response.header("Content-Type") };
}

QCoro::Task<QJsonObject> MCPClient::request(QString method, QJsonObject params)
{
    // Ids start at 1 and rise by one per request on this client. Notifications go through send
    // directly and take no id.
    const int id = ++m_nextID;
    const QJsonObject message {
        { QString::fromUtf8("jsonrpc"), QString::fromUtf8("2.0") },
        { QString::fromUtf8("id"), id },
        { QString::fromUtf8("method"), method },
        { QString::fromUtf8("params"), params },
    };
    const Answer answer = co_await send(message);
    co_return result(answer.body, answer.contentType, id);
}

QJsonObject MCPClient::result(const QByteArray& body, const QByteArray& contentType, int id)
{
    QList<QJsonObject> candidates;
    // In an event stream, each "data:" line is parsed as a JSON message on its own. Lines that are
    // not JSON objects are skipped.
    if (contentType.contains("text/event-stream")) {
        const QString text = QString::fromUtf8(body);
        for (const QStringView line : QStringView(text).split(u'\n')) {
            if (!line.startsWith(u"data:"))
                continue;
            // mid(5) drops the "data:" prefix. A space after it is JSON whitespace and does not
            // matter.
            const QJsonDocument document = QJsonDocument::fromJson(line.mid(5).toUtf8());
            if (document.isObject())
                candidates.append(document.object());
        }
    } else {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        // A plain body must be valid JSON or JsonReadError is thrown. A valid body that is not an
        // object yields no candidate and ends in noResponse.
        if (error.error != QJsonParseError::NoError || document.isNull())
            throw JsonReadError();
        if (document.isObject())
            candidates.append(document.object());
    }
    for (const QJsonObject& candidate : candidates) {
        const QJsonValue candidateID = candidate.value(QStringLiteral("id"));
        // Only a message whose numeric id equals `id` counts. With id 3, a message with "id": "3"
        // is skipped, and so are notifications.
        if (candidate.isEmpty() || !candidateID.isDouble() || candidateID.toDouble() != double(id))
            continue;
        const QJsonValue error = candidate.value(QStringLiteral("error"));
        // An error object takes precedence over any result and becomes a server Failure, with an
        // empty message when none is a string.
        if (error.isObject()) {
            const QJsonValue message = error.toObject().value(QStringLiteral("message"));
            throw Failure::server(message.isString() ? message.toString() : QString());
        }
        // A missing or non-object "result" gives an empty object.
        return candidate.value(QStringLiteral("result")).toObject();
    }
    throw Failure::noResponse();
}

std::optional<QString> MCPClient::text(const QJsonObject& result)
{
    const QJsonValue content = result.value(QStringLiteral("content"));
    // No content array gives nothing, and neither does an array holding any non-object item.
    // Objects without a string "text" are skipped. Example:
    // [{"text":"a"},{"type":"image"},{"text":"b"}] gives "a\nb", and an empty array gives an empty
    // string.
    if (!content.isArray())
        return std::nullopt;
    QStringList parts;
    for (const QJsonValue& item : content.toArray()) {
        if (!item.isObject())
            return std::nullopt;
        const QJsonValue text = item.toObject().value(QStringLiteral("text"));
        if (text.isString())
            parts.append(text.toString());
    }
    return parts.join(u'\n');
}

QCoro::Task<> MCPClient::initialize()
{
    const QJsonObject params {
        { QString::fromUtf8("protocolVersion"), QString::fromUtf8("2025-06-18") },
        { QString::fromUtf8("capabilities"), QJsonObject() },
        { QString::fromUtf8("clientInfo"),
            QJsonObject { { QString::fromUtf8("name"), QString::fromUtf8("Tallyday") },
                { QString::fromUtf8("version"), m_version } } },
    };
    // The initialize result is not used. The initialized notification then goes out through send,
    // since no response to it is expected and its body is not read.
    co_await request(QString::fromUtf8("initialize"), params);
    QJsonObject notification;
    notification.insert(QString::fromUtf8("jsonrpc"), QString::fromUtf8("2.0"));
    notification.insert(QString::fromUtf8("method"), QString::fromUtf8("notifications/initialized"));
    co_await send(notification);
}

QCoro::Task<QList<MCPClient::Tool>> MCPClient::listTools()
{
    const QJsonObject result = co_await request(QString::fromUtf8("tools/list"), QJsonObject());
    QList<Tool> tools;
    const QJsonValue list = result.value(QString::fromUtf8("tools"));
    if (!list.isArray())
        co_return tools;
    const QJsonArray array = list.toArray();
    // A single non-object entry makes the whole list empty.
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); }))
        co_return tools;
    for (const QJsonValue& value : array) {
        const QJsonObject tool = value.toObject();
        const QJsonValue name = tool.value(QString::fromUtf8("name"));
        // Argument names are the keys of inputSchema.properties, sorted so the order is fixed. A
        // tool without a schema gets no arguments, and a tool without a string name is named "?".
        QStringList arguments = tool.value(QString::fromUtf8("inputSchema"))
                                    .toObject()
                                    .value(QString::fromUtf8("properties"))
                                    .toObject()
                                    .keys();
        std::sort(arguments.begin(), arguments.end());
        Tool entry;
        entry.name = name.isString() ? name.toString() : QString(u'?');
        entry.arguments = arguments;
        tools.append(entry);
    }
    co_return tools;
}

QCoro::Task<QString> MCPClient::callTool(QString name, QJsonObject arguments)
{
    QJsonObject params;
    params.insert(QString::fromUtf8("name"), name);
    params.insert(QString::fromUtf8("arguments"), arguments);
    const QJsonObject result = co_await request(QString::fromUtf8("tools/call"), params);
    // A result with no content list gives empty text. Only an "isError" that is exactly the
    // boolean true throws, with the full text passed to Failure::tool.
    const QString text = MCPClient::text(result).value_or(QString());
    if (result.value(QString::fromUtf8("isError")) == QJsonValue(true))
        throw Failure::tool(text);
    co_return text;
}

#pragma once

#include "accounts/AccountServices.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class NetworkGate;

// An answer that should have been JSON and was not.
class JsonReadError : public AccountError {
public:
    JsonReadError()
        : AccountError(QStringLiteral("서버의 응답을 읽지 못했습니다(JSON 아님)."))
    { }
};

// Talks to one Model Context Protocol server over streamable HTTP: every JSON-RPC message is one
// POST, answered with a JSON body or an event stream. Lives for one sign-in or one read of the day;
// a renewed token means a new client.
class MCPClient {
public:
    class Failure : public AccountError {
    public:
        enum class Kind { http, server, tool, unauthorized, noResponse };
        static Failure http(int status);
        static Failure server(const QString& message);
        static Failure tool(const QString& text);
        static Failure unauthorized();
        static Failure noResponse();

        Kind kind;
        int status = 0;
        QString detail; // the server's message or the tool's whole text

    private:
        Failure(Kind kind, int status, QString detail, QString description);
    };

    struct Tool {
        QString name;
        QStringList arguments;
        bool operator==(const Tool&) const = default;
    };

    // `version` is sent as the client version in the handshake; "0" when empty.
    MCPClient(QUrl url, QString token, NetworkGate* gate, QString version = {});

    QCoro::Task<> initialize();
    QCoro::Task<QList<Tool>> listTools();
    QCoro::Task<QString> callTool(QString name, QJsonObject arguments);

    const std::optional<QString>& sessionID() const { return m_sessionID; }

    // The "result" object of the response to request `id` in a body of the given content type.
    // Throws Failure (server, noResponse) or JsonReadError.
    static QJsonObject result(const QByteArray& body, const QByteArray& contentType, int id);
    // The joined text items of a tool result, or nothing when it has no content list.
    static std::optional<QString> text(const QJsonObject& result);

private:
    struct Answer {
        QByteArray body;
        QByteArray contentType;
    };
    QCoro::Task<QJsonObject> request(QString method, QJsonObject params);
    QCoro::Task<Answer> send(QJsonObject message);

    QUrl m_url;
    QString m_token;
    QPointer<NetworkGate> m_gate;
    QString m_version;
    std::optional<QString> m_sessionID;
    int m_nextID = 0;
};

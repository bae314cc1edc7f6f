/*
 * Serves each connection one request: bytes gather in a per-socket buffer until the header block
 * and the announced body are both in, then the request is parsed, appended to requests and passed
 * to handler, and its reply is written before the connection is closed. RoutingTransport sits on
 * the client side, rewriting production URLs onto the loopback ports these servers report through
 * port().
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

// A small HTTP/1.1 server on 127.0.0.1 that records each request and answers it as the test says
// (or not at all, to let the client time out).
class FakeHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool silent = false;
    };

    // By default every request gets an empty 200.
    std::function<Reply(const Request&)> handler = [](const Request&) { return Reply {}; };
    QList<Request> requests;

    FakeHttpServer()
    {
        // Port 0 lets the system choose a free port, which port() then reports.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // One buffer per connection, held by the readyRead lambda, so a request split over
                // several reads is put back together.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    serve(socket, *buffer);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }

private:
    void serve(QTcpSocket* socket, QByteArray& buffer)
    {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing Content-Length counts as no body; with the headers ending at byte 100 and
        // Content-Length 20, the request is served once the buffer holds 124 bytes.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.clear();
        requests.append(request);
        const Reply reply = handler(request);
        // A silent reply leaves the request recorded and the connection open with nothing sent, so
        // the client waits until its own timeout.
        if (reply.silent)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Answer\r\n";
        for (const auto& [name, value] : reply.headers)
            out += name + ": " + value + "\r\n";
        // Connection: close and the disconnect below limit each connection to one request.
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += reply.body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
};

// Carries requests for production hosts to local fake servers, after the gate has judged the
// production URL. Hosts without a route go to a closed port.
class RoutingTransport : public QNetworkAccessManager {
public:
    QHash<QString, quint16> routes;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original, QIODevice* data) override
    {
        QNetworkRequest request = original;
        QUrl url = request.url();
        url.setScheme(QStringLiteral("http"));
        url.setPort(routes.value(url.host(), 9));
        url.setHost(QStringLiteral("127.0.0.1"));
        request.setUrl(url);
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

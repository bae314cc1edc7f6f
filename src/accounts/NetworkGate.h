#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>

class QNetworkAccessManager;

// The one door through which the program sends HTTP requests. It admits HTTPS to a fixed set of
// service hosts, and whatever the extra rule admits (the chat-completions address the user set);
// anything else is refused before it leaves the machine. Redirects are followed here, by hand, and
// every hop passes the same test again.
class NetworkGate : public QObject {
    Q_OBJECT
public:
    using Rule = std::function<bool(const QUrl&)>;

    // A request the gate refused; `host` is the refused URL's host, or "?" without one.
    class Blocked : public std::exception {
    public:
        explicit Blocked(QString host);
        QString host;
        QString message() const;
        const char* what() const noexcept override { return m_utf8.constData(); }

    private:
        QByteArray m_utf8;
    };

    // A transfer that failed without an HTTP answer (no network, time-out, TLS, too many redirects).
    class Failure : public std::exception {
    public:
        Failure(QNetworkReply::NetworkError code, QString message);
        QNetworkReply::NetworkError code;
        QString message() const { return m_message; }
        const char* what() const noexcept override { return m_utf8.constData(); }

    private:
        QString m_message;
        QByteArray m_utf8;
    };

    struct Response {
        int status = 0;
        QByteArray body;
        QUrl url; // where the final answer came from, after redirects
        QList<QNetworkReply::RawHeaderPair> headers;
        QByteArray header(const QByteArray& name) const;
    };

    static constexpr int maximumRedirects = 10;

    // Where a request may be sent on by a redirect. A request that carries the user's work text
    // keeps to the scheme, host and port it was sent to, so that no listed host can pass it on to
    // another one.
    enum class Redirects { anyAllowedHost, sameOrigin };

    // `extraRule` is asked about every URL that is not HTTPS to a listed host. `transport` carries
    // the admitted requests (the gate's own manager when null; tests pass one that routes to local
    // servers).
    explicit NetworkGate(Rule extraRule = {}, QNetworkAccessManager* transport = nullptr, QObject* parent = nullptr);

    // The fixed service hosts, compared exactly.
    static const QStringList& hosts();

    bool allows(const QUrl& url) const;

    // Sends the request (method, headers, body and transfer time-out as given) and returns the
    // final answer, whatever its HTTP status. Throws Blocked when the URL or a redirect target is
    // refused, Failure when the transfer fails.
    QCoro::Task<Response> data(QNetworkRequest request, QByteArray method = "GET", QByteArray body = {},
        Redirects redirects = Redirects::anyAllowedHost);
    QCoro::Task<Response> get(QNetworkRequest request) { return data(std::move(request)); }
    QCoro::Task<Response> post(
        QNetworkRequest request, QByteArray body, Redirects redirects = Redirects::anyAllowedHost)
    {
        return data(std::move(request), "POST", std::move(body), redirects);
    }

private:
    Rule m_extraRule;
    QNetworkAccessManager* m_transport;
};

/*
 * Sends each HTTP request only after an allow-list check and follows redirects by hand. data()
 * works hop by hop: allows() tests the URL, the transport sends it with its own redirects off, a
 * reply without an HTTP status becomes Failure, and any answer that is not a redirect with a
 * Location comes back as the Response. A redirect is resolved, held to the origin rule, stripped
 * of credentials across origins and switched to GET where the status asks, then tested again.
 */
#include "accounts/NetworkGate.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>

#include <memory>

namespace {

QString hostOf(const QUrl& url)
{
    // The encoded form is ASCII (punycode for international hosts); an empty host becomes "?".
    const QString host = url.host(QUrl::FullyEncoded);
    return host.isEmpty() ? QStringLiteral("?") : host;
}

QString describe(QNetworkReply::NetworkError code)
{
    switch (code) {
    // A transfer time-out set on the request aborts the reply as OperationCanceledError, so both
    // of these read as a time-out.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("응답을 기다리다 시간이 지났습니다.");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("서버가 연결을 거부했습니다.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("서버를 찾지 못했습니다.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("서버가 연결을 끊었습니다.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("보안 연결(TLS)을 맺지 못했습니다.");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("네트워크에 연결되어 있지 않습니다.");
    default:
        // Qt's own error text can carry the whole URL, query included; the code is enough.
        return QStringLiteral("요청을 보내지 못했습니다(오류 %1).").arg(int(code));
    }
}

bool isRedirect(int status)
{
    // Only these statuses are followed; a 300 or 304 goes back to the caller as an ordinary
    // answer.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int portOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // Default ports are filled in, so an https URL without a port and one with port 443 are the
    // same origin.
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host(QUrl::FullyEncoded).compare(b.host(QUrl::FullyEncoded), Qt::CaseInsensitive) == 0
        && portOf(a) == portOf(b);
}

struct ReplyDeleter {
    // deleteLater frees each reply from the event loop when its hop ends or throws, not inside the
    // coroutine.
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

} // namespace

// host is declared before m_utf8, so message() already sees it here; what() returns this stored
// copy, which stays valid while the exception lives.
NetworkGate::Blocked::Blocked(QString host)
    : host(std::move(host))
    , m_utf8(message().toUtf8())
{ }

QString NetworkGate::Blocked::message() const
{
    return QStringLiteral("허용되지 않은 곳으로는 요청을 보내지 않습니다(%1).").arg(host);
}

NetworkGate::Failure::Failure(QNetworkReply::NetworkError code, QString message)
    : code(code)
    , m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{ }

QByteArray NetworkGate::Response::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

NetworkGate::NetworkGate(Rule extraRule, QNetworkAccessManager* transport, QObject* parent)
    : QObject(parent)
    , m_extraRule(std::move(extraRule))
    , m_transport(transport)
{
    // A manager made here is parented to the gate and goes with it; one passed in is only
    // borrowed.
    if (!m_transport)
        m_transport = new QNetworkAccessManager(this);
}

const QStringList& NetworkGate::hosts()
{
    static const QStringList list {
        QStringLiteral("tallyday.app"),
        QStringLiteral("accounts.google.com"),
        QStringLiteral("oauth2.googleapis.com"),
        QStringLiteral("www.googleapis.com"),
        QStringLiteral("driveactivity.googleapis.com"),
        QStringLiteral("auth.atlassian.com"),
        QStringLiteral("api.atlassian.com"),
        QStringLiteral("mcp.atlassian.com"),
        QStringLiteral("slack.com"),
    };
    return list;
}

bool NetworkGate::allows(const QUrl& url) const
{
    // Listed hosts pass only over HTTPS; everything else, an http URL to a listed host included,
    // is left to the extra rule and refused when there is none.
    if (url.scheme() == QLatin1String("https") && hosts().contains(url.host(QUrl::FullyEncoded)))
        return true;
    return m_extraRule && m_extraRule(url);
}

QCoro::Task<NetworkGate::Response> NetworkGate::data(
    QNetworkRequest request, QByteArray method, QByteArray body, Redirects redirects)
{
    QUrl url = request.url();
    // Redirects::sameOrigin measures every hop against this first URL, not against the previous
    // hop.
    const QUrl sentTo = url;
    for (int hop = 0;; ++hop) {
        if (url.isEmpty() || !url.isValid() || !allows(url))
            throw Blocked(hostOf(url));
        request.setUrl(url);
        // If the transport followed redirects itself, a hop would leave without passing allows().
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        std::unique_ptr<QNetworkReply, ReplyDeleter> reply(body.isEmpty() && method == "GET"
                ? m_transport->get(request)
                : m_transport->sendCustomRequest(request, method, body));
        co_await qCoro(reply.get()).waitForFinished();

        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const auto error = reply->error();
        // Errors below 200 are the network's own (connection, time-out, TLS); 2xx-4xx codes of
        // QNetworkReply stand for HTTP answers, which the caller judges.
        if (!statusValue.isValid() || (error != QNetworkReply::NoError && int(error) < 200))
            throw Failure(error, describe(error));

        Response response;
        response.status = statusValue.toInt();
        response.body = reply->readAll();
        response.url = url;
        response.headers = reply->rawHeaderPairs();

        const QByteArray location = reply->rawHeader("Location");
        if (!isRedirect(response.status) || location.isEmpty())
            co_return response;
        // Hops 0 to 9 may follow their redirect, so ten redirects are followed and an eleventh
        // redirect answer throws.
        if (hop >= maximumRedirects)
            throw Failure(
                QNetworkReply::TooManyRedirectsError, QStringLiteral("다른 주소로 너무 여러 번 넘겨졌습니다."));

        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        if (redirects == Redirects::sameOrigin && !sameOrigin(sentTo, next))
            throw Blocked(hostOf(next));
        // Credentials are meant for the server they were written for.
        if (!sameOrigin(url, next))
            request.setRawHeader("Authorization", QByteArray());
        // A 303 always, and a 301 or 302 after a POST, continues as GET without body or
        // Content-Type (a HEAD stays HEAD); a 307 or 308 keeps both.
        if (response.status == 303 || ((response.status == 301 || response.status == 302) && method == "POST")) {
            if (method != "HEAD")
                method = "GET";
            body.clear();
            request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        }
        url = next;
    }
}

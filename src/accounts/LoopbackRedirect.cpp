/*
 * Runs the local HTTP listener that receives the browser's sign-in redirect. start listens on a
 * system-chosen port and expectState sets the state to match. callback then waits for the finished
 * signal, with a timer. accept admits sockets up to a cap and gives each one an idle timeout.
 * serve judges the first chunk a socket sends. finish and fail share m_finished, so whichever runs
 * first decides the result and closes the server.
 */
#include "accounts/LoopbackRedirect.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

// Caps the one read that serve judges. A request line that arrives only in a later chunk is never
// seen.
constexpr qint64 kMaximumRead = 16384;

QString titleText()
{
    return QStringLiteral("Tallyday");
}

} // namespace

LoopbackRedirect::LoopbackRedirect(QObject* parent)
    : QObject(parent)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, this, &LoopbackRedirect::accept);
}

LoopbackRedirect::~LoopbackRedirect()
{
    m_server.close();
}

quint16 LoopbackRedirect::start()
{
    // A listener that has already ended, by redirect, failure or cancel, cannot listen again.
    if (m_finished)
        throw AccountCancelled();
    // Port 0 lets the system choose a free port, which serverPort() then reports.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw Failure(QStringLiteral("로그인 응답을 받을 준비를 하지 못했습니다(%1).").arg(m_server.errorString()));
    return m_server.serverPort();
}

void LoopbackRedirect::expectState(const QString& state)
{
    m_state = state;
}

QByteArray LoopbackRedirect::successPage()
{
    return QStringLiteral(
        "<!doctype html><meta charset=utf-8><title>%1</title>"
        "<p style=\"font:16px -apple-system;margin:48px\">%1 연결을 마쳤습니다. 이 탭을 닫아도 됩니다.</p>")
        .arg(titleText())
        .toUtf8();
}

QByteArray LoopbackRedirect::response(Answer answer)
{
    QByteArray status;
    QByteArray body;
    switch (answer) {
    case Answer::redirect:
        status = "200 OK";
        body = successPage();
        break;
    case Answer::wrongState:
        status = "400 Bad Request";
        body = QStringLiteral(
            "<!doctype html><meta charset=utf-8><title>%1</title>"
            "<p style=\"font:16px -apple-system;margin:48px\">로그인 응답이 맞지 않습니다. 다시 시도하세요.</p>")
                   .arg(titleText())
                   .toUtf8();
        break;
    case Answer::notFound:
        status = "404 Not Found";
        break;
    }
    // Content-Length is the body's byte size, so the 404 answer carries length 0 and an empty
    // body.
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void LoopbackRedirect::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // A local program that opens connections and sends nothing must not hold them open until
        // the sign-in ends: past a few at once new ones are turned away, and each is let go after
        // a short while without a request.
        if (m_open >= maximumConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_open;
        socket->setParent(this);
        // The count drops however the socket goes: on disconnect, on the idle timer, or when it is
        // destroyed along with this parent.
        QObject::connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(idleLimit, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        // Only the first read of a connection is judged.
        QObject::connect(
            socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); }, Qt::SingleShotConnection);
    }
}

void LoopbackRedirect::serve(QTcpSocket* socket)
{
    const QByteArray content = socket->read(kMaximumRead);
    std::optional<QUrl> url;
    const QString text = QString::fromUtf8(content);
    if (!text.contains(QChar::ReplacementCharacter)) {
        const QStringList pieces = text.split(u' ', Qt::SkipEmptyParts);
        if (pieces.size() >= 2) {
            const QUrl parsed(QStringLiteral("http://127.0.0.1") + pieces[1], QUrl::StrictMode);
            if (parsed.isValid())
                url = parsed;
        }
    }

    Answer answer = Answer::notFound;
    // The path is compared fully encoded, so only the literal "/callback" matches. "/%63allback"
    // does not.
    if (url && url->path(QUrl::FullyEncoded) == QLatin1String("/callback")) {
        const QUrlQuery query(*url);
        const bool hasState = query.hasQueryItem(QStringLiteral("state"));
        const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        // A redirect is taken only when the wait is still open, an expected state is set, and the
        // request has a state that is non-empty and exactly equal to it. Expected "s1" against a
        // received "s2" gives the 400 page.
        answer = (!m_finished && m_state && hasState && !state.isEmpty() && state == *m_state) ? Answer::redirect
                                                                                               : Answer::wrongState;
    }
    // The page is written before finish runs, so the browser gets its answer. finish closes only
    // the server, not this socket.
    socket->write(response(answer));
    socket->disconnectFromHost();
    if (answer == Answer::redirect)
        finish(*url);
}

void LoopbackRedirect::finish(const QUrl& url)
{
    if (m_finished)
        return;
    m_finished = true;
    // Closing stops new connections. Sockets already open stay until they disconnect or their idle
    // timer fires.
    m_server.close();
    m_received = url;
    Q_EMIT finished();
}

void LoopbackRedirect::fail(std::exception_ptr failure)
{
    if (m_finished)
        return;
    m_finished = true;
    m_server.close();
    m_failure = failure;
    Q_EMIT finished();
}

QCoro::Task<QUrl> LoopbackRedirect::callback(std::chrono::milliseconds timeLimit)
{
    // If the wait has already ended, the result or failure is returned at once without waiting.
    // The timer lives in this frame, so it cannot fire once the coroutine has returned.
    if (!m_finished) {
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, this, [this] {
            fail(std::make_exception_ptr(
                Failure(QString::fromUtf8("브라우저에서 로그인을 마치지 않아 기다림을 멈췄습니다. 다시 연결하세요."))));
        });
        limit.start(timeLimit);
        co_await qCoro(this, &LoopbackRedirect::finished);
    }
    // A failure takes precedence. Otherwise `m_received` was set by finish, the only other way to
    // end.
    if (m_failure)
        std::rethrow_exception(m_failure);
    co_return *m_received;
}

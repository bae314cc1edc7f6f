#pragma once

#include "accounts/AccountServices.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <exception>
#include <optional>

class QTcpSocket;

// Catches the browser's redirect at the end of a sign-in: a one-shot HTTP listener on 127.0.0.1,
// on a port the system picks. Only a request for "/callback" that carries the state of the sign-in
// in progress ends the wait; any other local program or page that knocks gets an error answer and
// the wait goes on. The wait ends at the latest after its time limit, or when cancelled.
class LoopbackRedirect : public QObject {
    Q_OBJECT
public:
    class Failure : public AccountError {
    public:
        using AccountError::AccountError;
    };

    explicit LoopbackRedirect(QObject* parent = nullptr);
    ~LoopbackRedirect() override;

    // Connections open at once; more are closed as they come.
    static constexpr int maximumConnections = 16;
    // How long a connection may stay open before it is closed, request or not.
    std::chrono::milliseconds idleLimit = std::chrono::seconds(5);
    int openConnections() const { return m_open; }

    // Starts listening and returns the port; throws Failure when no port can be had.
    quint16 start();
    // The state a redirect must carry to be taken; until it is set, no redirect is taken.
    void expectState(const QString& state);

    // Waits for the redirect and returns its URL ("http://127.0.0.1" and the request target, no
    // port). Throws the failure the wait ended with: a cancel, the time limit, a listener failure.
    QCoro::Task<QUrl> callback(std::chrono::milliseconds timeLimit);

    // Ends the wait with a URL, or with a failure. Only the first ending counts; later ones stop
    // nothing more and wake nobody.
    void finish(const QUrl& url);
    void fail(std::exception_ptr failure);
    bool isFinished() const { return m_finished; }

    // The answer to a request: the short page for the redirect, an error page for a redirect of
    // another sign-in, an empty 404 for anything else.
    enum class Answer { redirect, wrongState, notFound };
    static QByteArray response(Answer answer);
    static QByteArray successPage();

Q_SIGNALS:
    void finished();

private:
    void accept();
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    std::optional<QString> m_state;
    std::optional<QUrl> m_received;
    std::exception_ptr m_failure;
    bool m_finished = false;
    int m_open = 0;
};

/*
 * Tests the loopback listener that receives the OAuth redirect, talking to it over raw TCP the way
 * a browser would. The ask helper sends bytes and collects the reply until the listener closes the
 * connection, and the small parsers pull out the status line and headers. The tests cover which
 * requests end the wait and which status each gets, the byte length of the success page, the cap
 * and idle timeout on open connections, and the ways a wait can end: cancel, time limit, or the
 * redirect. A listener must be started and told the expected state before a redirect can end its
 * wait.
 */
#include "Await.h"
#include "TestRegistry.h"

#include "accounts/LoopbackRedirect.h"

#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

using TestAwait::await;

namespace {

// Sends raw bytes to the listener and returns the whole answer (empty when none came).
QByteArray ask(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000))
        return {};
    socket.write(request);
    socket.flush();
    QByteArray answer;
    // Reads until the listener closes the connection or three seconds pass, whichever comes first.
    QDeadlineTimer deadline(3000);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        // Events are pumped here so that a listener on this same thread can accept the connection
        // and answer while this socket waits.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        socket.waitForReadyRead(20);
        answer += socket.readAll();
    }
    // Picks up bytes that arrived together with the close.
    answer += socket.readAll();
    return answer;
}

QByteArray statusLine(const QByteArray& answer)
{
    return answer.left(answer.indexOf("\r\n"));
}

QByteArray header(const QByteArray& answer, const QByteArray& name)
{
    // Only the header block before the blank line is searched; splitting on newline leaves a
    // trailing carriage return that trimmed() removes, and the name must match exactly, case
    // included.
    for (const QByteArray& line : answer.left(answer.indexOf("\r\n\r\n")).split('\n'))
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).trimmed();
    return {};
}

} // namespace

class LoopbackRedirectTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyTheRedirectOfThisSignInEndsTheWait_data()
    {
        // The listener expects state S-1. On the exact /callback path, a matching state, with
        // either a code or an error, gets 200 and ends the wait; a wrong or missing state, or no
        // query at all, gets 400. Any other path, a missing target, or a query that is not UTF-8
        // gets 404.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("handedOver"); // empty when the wait goes on
        QTest::newRow("code and state") << QByteArray("GET /callback?code=c1&state=S-1 HTTP/1.1\r\nHost: x\r\n\r\n")
                                        << QByteArray("HTTP/1.1 200 OK")
                                        << "http://127.0.0.1/callback?code=c1&state=S-1";
        QTest::newRow("error and state") << QByteArray("GET /callback?state=S-1&error=access_denied HTTP/1.1\r\n\r\n")
                                         << QByteArray("HTTP/1.1 200 OK")
                                         << "http://127.0.0.1/callback?state=S-1&error=access_denied";
        QTest::newRow("other state") << QByteArray("GET /callback?code=c1&state=S-2 HTTP/1.1\r\n\r\n")
                                     << QByteArray("HTTP/1.1 400 Bad Request") << "";
        QTest::newRow("no state") << QByteArray("GET /callback?code=c1 HTTP/1.1\r\n\r\n")
                                  << QByteArray("HTTP/1.1 400 Bad Request") << "";
        QTest::newRow("no query") << QByteArray("GET /callback HTTP/1.1\r\n\r\n")
                                  << QByteArray("HTTP/1.1 400 Bad Request") << "";
        QTest::newRow("favicon") << QByteArray("GET /favicon.ico HTTP/1.1\r\n\r\n")
                                 << QByteArray("HTTP/1.1 404 Not Found") << "";
        QTest::newRow("trailing slash") << QByteArray("GET /callback/?state=S-1&code=c HTTP/1.1\r\n\r\n")
                                        << QByteArray("HTTP/1.1 404 Not Found") << "";
        QTest::newRow("longer path") << QByteArray("GET /callbackx?state=S-1&code=c HTTP/1.1\r\n\r\n")
                                     << QByteArray("HTTP/1.1 404 Not Found") << "";
        QTest::newRow("no target") << QByteArray("GET\r\n\r\n") << QByteArray("HTTP/1.1 404 Not Found") << "";
        QTest::newRow("not UTF-8") << QByteArray("GET /callback?state=S-1&code=\xff\xfe HTTP/1.1\r\n\r\n")
                                   << QByteArray("HTTP/1.1 404 Not Found") << "";
    }
    void onlyTheRedirectOfThisSignInEndsTheWait()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        QFETCH(QString, handedOver);
        LoopbackRedirect listener;
        const quint16 port = listener.start();
        // Port 0 would mean the listener could not bind.
        QVERIFY(port > 0);
        listener.expectState("S-1");

        const QByteArray answer = ask(port, request);
        QCOMPARE(statusLine(answer), status);
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        // Every answer, 404 included, gives a Content-Length equal to the body's size and asks for
        // the connection to close.
        QCOMPARE(header(answer, "Content-Length").toInt(), body.size());
        QCOMPARE(header(answer, "Connection"), QByteArray("close"));
        QCOMPARE(listener.isFinished(), !handedOver.isEmpty());
        if (handedOver.isEmpty()) {
            // A 404 has an empty body, while a 400 carries one.
            QCOMPARE(status == "HTTP/1.1 404 Not Found", body.isEmpty());
            // The wait goes on: the right redirect still ends it.
            QCOMPARE(statusLine(ask(port, "GET /callback?state=S-1&code=late HTTP/1.1\r\n\r\n")),
                QByteArray("HTTP/1.1 200 OK"));
            // A rejected request must leave the wait open, so the later right redirect is the one
            // handed over.
            QCOMPARE(await(listener.callback(std::chrono::seconds(5))).toString(),
                "http://127.0.0.1/callback?state=S-1&code=late");
        } else {
            QCOMPARE(body, LoopbackRedirect::successPage());
            QCOMPARE(await(listener.callback(std::chrono::seconds(5))).toString(), handedOver);
        }
    }

    void theSuccessPageIsCountedInBytes()
    {
        // 176 is the page's size in bytes, and the redirect response must announce that same
        // figure.
        QCOMPARE(LoopbackRedirect::successPage().size(), 176);
        QVERIFY(LoopbackRedirect::response(LoopbackRedirect::Answer::redirect).contains("Content-Length: 176\r\n"));
        // The not-found response ends with a zero length and a close, with nothing after its
        // header block.
        QVERIFY(LoopbackRedirect::response(LoopbackRedirect::Answer::notFound)
                    .endsWith("Content-Length: 0\r\nConnection: close\r\n\r\n"));
    }

    void noRedirectIsTakenBeforeTheStateIsKnown()
    {
        LoopbackRedirect listener;
        const quint16 port = listener.start();
        // Before a state is expected, even a well-formed redirect is refused with 400 and the wait
        // goes on.
        QCOMPARE(statusLine(ask(port, "GET /callback?state=anything&code=c HTTP/1.1\r\n\r\n")),
            QByteArray("HTTP/1.1 400 Bad Request"));
        QVERIFY(!listener.isFinished());
    }

    // Many idle connections from a local program: no more than the cap are kept open, the idle
    // ones are closed after the limit, and the redirect still gets through afterwards.
    void idleConnectionsAreCappedAndClosed()
    {
        LoopbackRedirect listener;
        // Lowered so that the idle sockets are closed within the test's time.
        listener.idleLimit = std::chrono::milliseconds(300);
        const quint16 port = listener.start();
        listener.expectState("S");
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        // Two hundred connections are opened, more than the cap, and none of them sends anything.
        for (int i = 0; i < 200; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, port);
        }
        // Sampled while the connections come in and until the idle ones are closed: more came than
        // the cap, so it is reached, and never passed.
        int most = 0;
        const auto sample = [&] {
            // The highest count seen is kept, so a moment above the cap is caught even if it falls
            // back before the final check.
            most = std::max(most, listener.openConnections());
            return listener.openConnections();
        };
        // First the cap must be reached, then every idle connection must be closed by the time
        // limit.
        QTRY_VERIFY_WITH_TIMEOUT(sample() >= LoopbackRedirect::maximumConnections, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(sample(), 0, 20000);
        QVERIFY2(most <= LoopbackRedirect::maximumConnections, qPrintable(QString::number(most)));
        // The redirect still gets through: asked again while connections that came late still
        // fill the cap or the queue of a busy machine. Asked once more after it got through (as
        // the check's macro does), the finished listener would answer nothing.
        bool servedOnce = false;
        const auto served = [&] {
            servedOnce = servedOnce
                || statusLine(ask(port, "GET /callback?state=S&code=c HTTP/1.1\r\n\r\n")) == "HTTP/1.1 200 OK";
            return servedOnce;
        };
        // A long limit, since late connections from the burst can hold the cap for a while.
        QTRY_VERIFY_WITH_TIMEOUT(served(), 60000);
        QVERIFY(listener.isFinished());
    }

    void waitEndings_data()
    {
        // Three endings: a cancel during the wait, a cancel before the wait starts, or the time
        // limit.
        QTest::addColumn<QString>("ending");
        QTest::newRow("cancel while waiting") << "cancel";
        QTest::newRow("cancel before the wait") << "cancel first";
        QTest::newRow("time limit") << "time";
    }
    void waitEndings()
    {
        QFETCH(QString, ending);
        LoopbackRedirect listener;
        const quint16 port = listener.start();
        listener.expectState("S");
        if (ending == "cancel first")
            listener.fail(std::make_exception_ptr(AccountCancelled()));
        if (ending == "cancel")
            QTimer::singleShot(50, &listener, [&] { listener.fail(std::make_exception_ptr(AccountCancelled())); });
        // A cancel ends the wait as cancelled, not at the thirty seconds' limit, which ends it as a
        // failure.
        try {
            // 100 ms gives the time-limit row a quick timeout; the cancel rows use 30 seconds so
            // that only the cancel can end them.
            await(listener.callback(ending == "time" ? std::chrono::milliseconds(100) : std::chrono::seconds(30)));
            QFAIL("the wait ended with a URL");
        } catch (const AccountCancelled&) {
            QVERIFY(ending != "time");
        } catch (const LoopbackRedirect::Failure& failure) {
            QCOMPARE(ending, "time");
            QVERIFY(failure.description().contains(QStringLiteral("기다림을 멈췄습니다")));
        }
        // The listener no longer listens, and a later ending changes nothing.
        QVERIFY(ask(port, "GET /callback?state=S&code=c HTTP/1.1\r\n\r\n").isEmpty());
        // A finish after the ending must not turn the wait into a success; a new wait then throws
        // AccountError.
        listener.finish(QUrl("http://127.0.0.1/callback?state=S&code=c"));
        QVERIFY_THROWS_EXCEPTION(AccountError, await(listener.callback(std::chrono::seconds(1))));
    }
};

TALLYDAY_TEST(LoopbackRedirectTest)
#include "LoopbackRedirectTest.moc"

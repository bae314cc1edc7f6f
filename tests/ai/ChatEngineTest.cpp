/*
 * Drives ExternalAI and AIPolish through the API engine against a FakeHttpServer on a local port,
 * with a real NetworkGate built from the settings' gate rule. Each test starts from fresh settings
 * in a temporary folder, an empty in-memory secret store, a new TokenStore, gate and server, and
 * an unavailable FakeLanguageModel, and the API configuration points at the local server with the
 * model "local-model". A test sets the server's handler to choose the reply, calls respond,
 * polish, translate or check, then inspects the recorded requests, the returned line or the
 * AIError. failureOf turns a thrown AIError into a value that QCOMPARE can match.
 */
#include "AIErrorPrinting.h"
#include "AIFailure.h"
#include "Await.h"
#include "FakeHttpServer.h"
#include "FakeLanguageModel.h"
#include "TestRegistry.h"

#include "accounts/NetworkGate.h"
#include "accounts/TokenStore.h"
#include "ai/AIPolish.h"
#include "ai/ExternalAI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using TestAwait::await;

// The chat-completions engine against a local fake service on 127.0.0.1, through the real gate.
class ChatEngineTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    std::unique_ptr<QSettings> m_settings;
    // Kept in memory; init clears its items so a key saved by one test never reaches the next.
    MemorySecretBackend m_secrets;
    std::unique_ptr<TokenStore> m_tokens;
    std::unique_ptr<NetworkGate> m_gate;
    // Recreated in init, so its port and recorded requests start fresh for each test.
    std::unique_ptr<FakeHttpServer> m_server;
    // Reset in init and marked unavailable, so any answer has to come from the service.
    FakeLanguageModel m_model;

    // The pointers borrow the fixture's members, so a context is only good between init and
    // cleanup. The 500 ms chat limit keeps the silent-service case short.
    AIContext context()
    {
        AIContext c;
        c.settings = m_settings.get();
        c.model = &m_model;
        c.tokens = m_tokens.get();
        c.gate = m_gate.get();
        c.chatLimit = std::chrono::milliseconds(500);
        return c;
    }

    // Uses the port the fake server picked, so it is only valid after init has created the server.
    QString localBase() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_server->port()); }

    void answerWith(int status, const QByteArray& body)
    {
        // Captures status and body by value, so the handler keeps them after this call returns.
        // The last field is false so the server answers; silentServiceTimesOut sets it true to get
        // no answer.
        m_server->handler = [=](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply { status, body, { { "Content-Type", "application/json" } }, false };
        };
    }
    // A minimal chat-completions reply: one choice whose message content is the given text.
    static QByteArray completion(const QString& content)
    {
        return QJsonDocument(
            QJsonObject {
                { "choices", QJsonArray { QJsonObject { { "message", QJsonObject { { "content", content } } } } } } })
            .toJson();
    }

private Q_SLOTS:
    void init()
    {
        // Cleanup clears this file, so the next test reads empty settings from the same path.
        m_settings = std::make_unique<QSettings>(m_folder.filePath("s.ini"), QSettings::IniFormat);
        m_secrets.items.clear();
        m_tokens = std::make_unique<TokenStore>(m_secrets);
        m_gate = std::make_unique<NetworkGate>(APIConfig::gateRule(*m_settings));
        m_server = std::make_unique<FakeHttpServer>();
        m_model = FakeLanguageModel();
        m_model.available = false;
        // Selects the API engine and aims it at the local server; tests that need another address
        // or engine overwrite these values.
        AIEngine::setCurrent(*m_settings, AIEngine::api());
        APIConfig::setCurrent(*m_settings, { localBase(), "local-model" });
    }
    void cleanup()
    {
        m_gate.reset();
        m_server.reset();
        // Clearing before dropping empties the ini file in the shared folder for the next test.
        m_settings->clear();
        m_settings.reset();
    }

    void sendsOneCompletionRequest()
    {
        // The reply has a leading label and a second line; the expected result is only the first
        // line without its label.
        answerWith(200, completion("출력: 장바구니 수량 조절 추가\n설명은 생략"));
        // Spaces around the stored address are no part of it.
        APIConfig::setCurrent(*m_settings, { "  " + localBase() + "\t", "local-model" });
        QCOMPARE(await(ExternalAI::respond(context(), "Add cart quantity stepper", "지시", AIEngine::api())),
            QStringLiteral("장바구니 수량 조절 추가"));
        // Exactly one request goes out, and the checks below pin its method, path, headers and
        // JSON body.
        QCOMPARE(m_server->requests.size(), 1);
        const auto& request = m_server->requests[0];
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/v1/chat/completions"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        QVERIFY2(!request.headers.contains("authorization"), "a key was sent though none is stored");
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("model").toString(), QStringLiteral("local-model"));
        // The default of -1 makes a missing temperature fail instead of reading as 0.
        QCOMPARE(body.value("temperature").toInt(-1), 0);
        QCOMPARE(body.value("max_tokens").toInt(), 200);
        const QJsonArray messages = body.value("messages").toArray();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0].toObject(), (QJsonObject { { "role", "system" }, { "content", "지시" } }));
        QCOMPARE(
            messages[1].toObject(), (QJsonObject { { "role", "user" }, { "content", "Add cart quantity stepper" } }));
        // A service on this computer receives nothing that leaves it.
        QCOMPARE(m_settings->value("aiSentBytes", 0).toInt(), 0);
    }

    // The service may not hand the lines on: a redirect to one of the gate's other hosts fails
    // before anything reaches that host.
    void workTextNeverFollowsARedirectToAnotherHost()
    {
        // Stands for slack.com through the transport below; it must receive no request.
        FakeHttpServer slack;
        m_server->handler = [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply { 307, {}, { { "Location", "https://slack.com/api/chat.postMessage" } },
                false };
        };
        // Maps host names to local ports, so the gate's real host names reach the fake servers.
        RoutingTransport transport;
        transport.routes.insert("api.openai.com", m_server->port());
        transport.routes.insert("slack.com", slack.port());
        // Replaces the gate from init with one that uses the local transport; it is reset at the
        // end, while the transport still exists.
        m_gate = std::make_unique<NetworkGate>(APIConfig::gateRule(*m_settings), &transport);
        APIConfig::setCurrent(*m_settings, { "https://api.openai.com/v1", "gpt-4o-mini" });

        // The expected detail is the gate's Blocked message for slack.com behind the fixed
        // connection-failure prefix.
        QCOMPARE(failureOf(ExternalAI::respond(context(), "결제 화면 버그 수정", "지시", AIEngine::api())),
            AIError::failed(
                QStringLiteral("API에 연결하지 못했습니다: ") + NetworkGate::Blocked("slack.com").message()));
        // The first host received the request and answered with the redirect; the redirect target
        // received nothing.
        QCOMPARE(m_server->requests.size(), 1);
        QVERIFY(slack.requests.isEmpty());
        m_gate.reset();
    }

    void sendsTheStoredKeyOnly()
    {
        answerWith(200, completion("답"));
        // Stored under APIConfig::keyAccount, the key is expected as a Bearer authorization
        // header.
        m_tokens->save("sk-local-secret", APIConfig::keyAccount);
        QCOMPARE(await(ExternalAI::respond(context(), "input", "i", AIEngine::api())), QStringLiteral("답"));
        QCOMPARE(m_server->requests.value(0).headers.value("authorization"), QByteArray("Bearer sk-local-secret"));
    }

    void failuresCarryTheServiceMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("detail");
        // A body of over 300 bytes; the expected detail keeps only its first 200 bytes after the
        // status.
        const QByteArray html
            = "<html><head><title>502 Bad Gateway</title></head><body>" + QByteArray(300, 'x') + "</body></html>";
        QTest::newRow("401 with message")
            << 401 << QByteArray(R"({"error":{"message":"bad key"}})") << "API 401: bad key";
        QTest::newRow("502 html") << 502 << html << "API 502: " + QString::fromUtf8(html.left(200));
        // A 200 whose content is null still fails, and the detail shows the raw body.
        const QByteArray nullContent = R"({"choices":[{"message":{"content":null}}]})";
        QTest::newRow("null content") << 200 << nullContent << "API 200: " + QString::fromUtf8(nullContent);
        QTest::newRow("no choices") << 200 << QByteArray(R"({"choices":[]})") << R"(API 200: {"choices":[]})";
        // A service that echoes the key does not put it in front of the user.
        QTest::newRow("echoed key") << 403 << QByteArray(R"({"error":{"message":"key sk-local-secret refused"}})")
                                    << "API 403: key *** refused";
    }
    void failuresCarryTheServiceMessage()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, detail);
        // The key is stored for every row so the echoed-key row can check that it is masked as
        // "***".
        m_tokens->save("sk-local-secret", APIConfig::keyAccount);
        answerWith(status, body);
        QCOMPARE(failureOf(ExternalAI::respond(context(), "input", "i", AIEngine::api())), AIError::failed(detail));
    }

    void refusesToSend_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("detailStart");
        // "LOCAL" and "PORT" are placeholders that refusesToSend replaces with the local base
        // address and the server's port.
        QTest::newRow("no model (LM Studio)") << "api"
                                              << "LOCAL"
                                              << ""
                                              << "API 주소와 모델을 설정하세요";
        QTest::newRow("address does not parse") << "api"
                                                << "http://[::1"
                                                << "m"
                                                << "API 주소와 모델을 설정하세요";
        QTest::newRow("credentials in the address") << "api"
                                                    << "http://user:pw@127.0.0.1:PORT/v1"
                                                    << "m"
                                                    << "API 주소에는 사용자 이름이나 비밀번호를";
        QTest::newRow("plain http to a remote host") << "api"
                                                     << "http://example.invalid:PORT/v1"
                                                     << "m"
                                                     << "API에 연결하지 못했습니다: ";
        QTest::newRow("another engine is chosen") << "cli:claude"
                                                  << "LOCAL"
                                                  << "m"
                                                  << "API에 연결하지 못했습니다: ";
    }
    void refusesToSend()
    {
        QFETCH(QString, engine);
        QFETCH(QString, base);
        QFETCH(QString, model);
        QFETCH(QString, detailStart);
        answerWith(200, completion("답"));
        base.replace("LOCAL", localBase()).replace("PORT", QString::number(m_server->port()));
        // Written straight into settings; respond is still asked for the API engine, so the
        // "cli:claude" row expects a refusal.
        m_settings->setValue("aiEngine", engine);
        APIConfig::setCurrent(*m_settings, { base, model });
        const AIError error = failureOf(ExternalAI::respond(context(), "input", "i", AIEngine::api()));
        QCOMPARE(error.kind(), AIError::Kind::failed);
        // Only the start of the detail is pinned; the failure text is printed when it does not
        // match.
        QVERIFY2(error.detail().startsWith(detailStart), qPrintable(error.detail()));
        // The password from the credentials row must not appear anywhere in the detail.
        QVERIFY(!error.detail().contains("pw"));
        // Every refusal has to happen before any request reaches the server.
        QVERIFY(m_server->requests.isEmpty());
    }

    void silentServiceTimesOut()
    {
        // The server never answers, so the 500 ms chat limit from context() ends the call with the
        // time-out detail.
        m_server->handler = [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply { 200, {}, {}, true }; };
        QCOMPARE(failureOf(ExternalAI::respond(context(), "input", "i", AIEngine::api())),
            AIError::failed("API에 연결하지 못했습니다: 응답을 기다리다 시간이 지났습니다."));
    }

    // The whole road through a local server: a line polished and a commit subject translated while
    // the on-device model is unavailable, and the connection test.
    void polishesAndTranslatesThroughTheService()
    {
        // Chooses the answer from the user message: input starting with "Add" gets the
        // translation, anything else the polished line.
        m_server->handler = [](const FakeHttpServer::Request& request) {
            // messages[1] is the user message, as sendsOneCompletionRequest checks.
            const QString input = QJsonDocument::fromJson(request.body)
                                      .object()["messages"]
                                      .toArray()[1]
                                      .toObject()["content"]
                                      .toString();
            const QString answer = input.startsWith("Add") ? "장바구니 수량 조절 추가" : "결제 화면 QA 버그 수정 중";
            return FakeHttpServer::Reply { 200, completion(answer), {}, false };
        };
        // The "[shop] " tag stays in front of the polished line.
        QCOMPARE(await(AIPolish::polish(context(), { "[shop] 결제 화면 QA 버그 수정하고 있음" })),
            QStringList { "[shop] 결제 화면 QA 버그 수정 중" });
        // The handler only gives the "Add" answer if the user message starts with "Add", so the
        // tag must be gone from what is sent; the tag and the trailing text come back around the
        // translation.
        QCOMPARE(await(AIPolish::translate(
                     context(), { "[shop] Add cart quantity stepper 외 2건" }, ReportLanguage::korean)),
            QStringList { "[shop] 장바구니 수량 조절 추가 외 2건" });
        // The expected sample is the handler's "Add" answer, so the check's own input also starts
        // with "Add".
        QCOMPARE(await(ExternalAI::check(context(), AIEngine::api())),
            QStringLiteral("연결됨 · 예: 장바구니 수량 조절 추가"));
        // No structured prompt reached the on-device model, so every answer came from the service.
        QVERIFY(m_model.structuredPrompts.isEmpty());
    }
};

TALLYDAY_TEST(ChatEngineTest)
#include "ChatEngineTest.moc"

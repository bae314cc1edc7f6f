#pragma once

#include "Await.h"
#include "FakeHttpServer.h"

#include "accounts/NetworkGate.h"
#include "accounts/TokenStore.h"
#include "accounts/WebAccount.h"
#include "accounts/WebSignIn.h"

#include <QTimeZone>
#include <QTimer>
#include <QUrlQuery>

#include <ctime>

// A web account's surroundings in one process: fake service hosts on 127.0.0.1 behind the
// production gate, an in-memory secret store, a clock the test sets, and a fake browser that
// answers the authorization page with `answer` (the sent state filled in) through deliver(), as
// the running copy does when the desktop hands it the redirect.
struct AccountFixture {
    FakeHttpServer tokenServer;
    FakeHttpServer apiServer;
    RoutingTransport transport;
    NetworkGate gate { {}, &transport };
    MemorySecretBackend secrets;
    TokenStore tokens { secrets };
    WebSignIn web;
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone("Asia/Seoul")).toUTC();
    QUrl opened; // the authorization URL the browser got
    QString answer = QStringLiteral("code=the-code&state=STATE");

    AccountFixture(const QString& tokenHost, const QString& apiHost)
    {
        qputenv("TZ", "Asia/Seoul");
        tzset();
        transport.routes.insert(tokenHost, tokenServer.port());
        transport.routes.insert(apiHost, apiServer.port());
        web.setOpener([this](const QUrl& url) {
            opened = url;
            const QString state = QUrlQuery(url).queryItemValue(QStringLiteral("state"));
            const QString redirect = QUrlQuery(url).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
            QTimer::singleShot(0, &web, [this, state, redirect] {
                QString query = answer;
                query.replace(QStringLiteral("STATE"), state);
                web.deliver(QUrl(redirect + QStringLiteral("?") + query));
            });
            return true;
        });
    }

    WebAccount::Environment environment(const QString& clientID)
    {
        WebAccount::Environment environment;
        environment.gate = &gate;
        environment.tokens = &tokens;
        environment.web = &web;
        environment.clock = [this] { return now; };
        environment.clientID = clientID;
        return environment;
    }

    static FakeHttpServer::Reply json(const QByteArray& body, int status = 200)
    {
        return FakeHttpServer::Reply { status, body, { { "Content-Type", "application/json" } } };
    }

    // The form fields of a request body.
    static QHash<QString, QString> form(const QByteArray& body)
    {
        QHash<QString, QString> fields;
        for (const auto& [name, value] : QUrlQuery(QString::fromLatin1(body)).queryItems(QUrl::FullyDecoded))
            fields.insert(name, value);
        return fields;
    }
};

#pragma once

#include "accounts/OAuth.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

// The browser step of a web sign-in. The authorization page opens in the user's default browser;
// the service then redirects to a URL of our own scheme, which the desktop hands to a new launch
// of the program (`tallyday <URL>`), and that launch passes it to the running copy, which gives it
// to deliver(). A callback is taken only while a sign-in with its scheme waits, one sign-in per
// scheme at a time; the wait can be cancelled and gives up after `timeout`.
class WebSignIn : public QObject {
    Q_OBJECT
public:
    // Opens the URL in the browser; false when nothing could be opened.
    using Opener = std::function<bool(const QUrl&)>;
    // Makes the desktop hand URLs of the scheme to this program, before the browser opens; what it
    // throws ends the sign-in with that error.
    using Registrar = std::function<void(const QString& scheme)>;

    explicit WebSignIn(Opener opener = {}, Registrar registrar = {}, QObject* parent = nullptr);
    ~WebSignIn() override;

    void setOpener(Opener opener) { m_opener = std::move(opener); }
    void setRegistrar(Registrar registrar) { m_registrar = std::move(registrar); }

    std::chrono::milliseconds timeout = std::chrono::minutes(10);

    // Opens `url` and waits for the callback URL of `scheme`. A sign-in already waiting on the same
    // scheme ends as cancelled. Throws AccountCancelled when cancelled, OAuthFailure::noCode when
    // the browser cannot be opened or the time runs out.
    QCoro::Task<QUrl> callback(QUrl url, QString scheme);

    // Hands a callback URL to the sign-in waiting on its scheme; false (and nothing happens) when
    // none waits.
    bool deliver(const QUrl& url);
    bool isWaiting(const QString& scheme) const;
    // Ends the wait on the scheme as cancelled; nothing when none waits.
    void cancel(const QString& scheme);

Q_SIGNALS:
    void waitingChanged(const QString& scheme, bool waiting);

private:
    class Wait;
    void finish(const QString& scheme, std::optional<QUrl> url, std::exception_ptr error);

    Opener m_opener;
    Registrar m_registrar;
    QHash<QString, QPointer<Wait>> m_waits;
};

struct SignInResult {
    QString code;
    QString verifier; // whose challenge was sent, for the code exchange
};

// The authorization code flow with PKCE in the browser: opens `authorize` with the extra query
// items first and then client_id, redirect_uri, response_type, state, code_challenge and
// code_challenge_method (any query it had is dropped), and reads the code from the callback.
// Throws OAuthFailure::state when the callback's state is missing or differs, OAuthFailure::noCode
// when it carries no code, and whatever WebSignIn::callback throws.
QCoro::Task<SignInResult> signIn(WebSignIn& web, QUrl authorize, QString clientID, QString redirectURI, QString scheme,
    QList<QPair<QString, QString>> extra);

// The authorization URL that signIn opens (exposed for tests and the developer probes).
QUrl authorizationUrl(const QUrl& authorize, const QString& clientID, const QString& redirectURI,
    const QList<QPair<QString, QString>>& extra, const QString& state, const QString& challenge);

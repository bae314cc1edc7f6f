/*
 * Waits for a browser redirect per URL scheme, and builds and checks the authorization-code
 * request with PKCE around that wait. callback() files a Wait under the lower-cased scheme, starts
 * its timer, runs the registrar and opens the browser. deliver(), cancel() and the timer each end
 * the wait through finish(), which removes the entry and wakes the waiting coroutine. signIn()
 * then checks the state and reads the code from the returned URL.
 */
#include "accounts/WebSignIn.h"

#include "accounts/PKCE.h"

#include <QCoro/QCoroSignal>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

// One waiting sign-in: holds its time limit and, once it ends, the URL or the error.
class WebSignIn::Wait : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QTimer timer;
    std::optional<QUrl> url;
    std::exception_ptr error;
    // Set by the first finish. Later finishes are ignored, and callback does not await a Wait that
    // is already done.
    bool done = false;
Q_SIGNALS:
    void finished();
};

WebSignIn::WebSignIn(Opener opener, Registrar registrar, QObject* parent)
    : QObject(parent)
    , m_opener(std::move(opener))
    , m_registrar(std::move(registrar))
{
    if (!m_opener)
        m_opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

WebSignIn::~WebSignIn()
{
    // Iterates a copy of the keys because each cancel removes its own entry from m_waits.
    const auto schemes = m_waits.keys();
    for (const QString& scheme : schemes)
        cancel(scheme);
}

bool WebSignIn::isWaiting(const QString& scheme) const
{
    // A scheme with no entry and a Wait deleted elsewhere both read as a null pointer, so neither
    // counts as waiting.
    return !m_waits.value(scheme.toLower()).isNull();
}

void WebSignIn::finish(const QString& scheme, std::optional<QUrl> url, std::exception_ptr error)
{
    // Taking the entry first turns a second finish for the scheme into a no-op; the scheme must
    // already be lower-case. The result is stored before finished is emitted, so the resumed
    // coroutine can read it.
    QPointer<Wait> wait = m_waits.take(scheme);
    if (!wait || wait->done)
        return;
    wait->done = true;
    wait->timer.stop();
    wait->url = std::move(url);
    wait->error = std::move(error);
    Q_EMIT waitingChanged(scheme, false);
    Q_EMIT wait->finished();
}

void WebSignIn::cancel(const QString& scheme)
{
    finish(scheme.toLower(), std::nullopt, std::make_exception_ptr(AccountCancelled()));
}

bool WebSignIn::deliver(const QUrl& url)
{
    // A callback with scheme "App" matches the wait stored as "app"; a URL without a scheme is
    // refused.
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty() || !isWaiting(scheme))
        return false;
    finish(scheme, url, nullptr);
    return true;
}

QCoro::Task<QUrl> WebSignIn::callback(QUrl url, QString scheme)
{
    scheme = scheme.toLower();
    // Only one sign-in can own a scheme: the redirect would not tell two apart.
    cancel(scheme);

    QPointer<Wait> wait = new Wait(this);
    m_waits.insert(scheme, wait);
    wait->timer.setSingleShot(true);
    wait->timer.setInterval(timeout);
    // The scheme is captured by value. finish stops this timer, so a Wait that ended earlier never
    // times out afterwards.
    connect(&wait->timer, &QTimer::timeout, this, [this, scheme] {
        finish(scheme, std::nullopt, std::make_exception_ptr(OAuthFailure::noCode(QStringLiteral("시간 초과"))));
    });
    wait->timer.start();
    Q_EMIT waitingChanged(scheme, true);

    // A registration that fails ends the sign-in at once: the browser's redirect could never
    // come back to this program.
    bool registered = true;
    // When registration fails, finish has already stored its error and the browser is not opened.
    if (m_registrar) {
        try {
            m_registrar(scheme);
        } catch (...) {
            registered = false;
            finish(scheme, std::nullopt, std::current_exception());
        }
    }
    if (registered && !m_opener(url)) {
        qCWarning(accountsLog, "no browser opened the sign-in page");
        finish(scheme, std::nullopt,
            std::make_exception_ptr(OAuthFailure::noCode(QStringLiteral("브라우저를 열지 못함"))));
    }

    // A Wait already ended by the registrar or the opener has emitted finished already, so
    // awaiting it would never resume.
    if (wait && !wait->done)
        co_await qCoro(wait.data(), &Wait::finished);
    // The Wait is a child of this object, so it is gone once the WebSignIn is destroyed; that case
    // reads as cancelled.
    if (!wait)
        throw AccountCancelled();
    // Copied before deleteLater; the Wait stays valid until the event loop deletes it.
    const std::exception_ptr error = wait->error;
    const std::optional<QUrl> result = wait->url;
    wait->deleteLater();
    if (error)
        std::rethrow_exception(error);
    co_return *result;
}

QUrl authorizationUrl(const QUrl& authorize, const QString& clientID, const QString& redirectURI,
    const QList<QPair<QString, QString>>& extra, const QString& state, const QString& challenge)
{
    // The extra items come first and the standard ones follow; a name repeated in extra stays in
    // the query as well.
    QList<QPair<QString, QString>> items = extra;
    items.append({ QStringLiteral("client_id"), clientID });
    items.append({ QStringLiteral("redirect_uri"), redirectURI });
    items.append({ QStringLiteral("response_type"), QStringLiteral("code") });
    items.append({ QStringLiteral("state"), state });
    items.append({ QStringLiteral("code_challenge"), challenge });
    items.append({ QStringLiteral("code_challenge_method"), PKCE::method() });
    QUrl url = authorize;
    // Setting the query replaces any query the authorize URL had, and the fragment is cleared as
    // well.
    url.setQuery(QString::fromLatin1(formBody(items)), QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

QCoro::Task<SignInResult> signIn(WebSignIn& web, QUrl authorize, QString clientID, QString redirectURI, QString scheme,
    QList<QPair<QString, QString>> extra)
{
    const QString verifier = PKCE::makeVerifier();
    // The state is a fresh UUID, upper-case and without braces, and it is compared exactly against
    // the callback's state.
    const QString state = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QUrl url = authorizationUrl(authorize, clientID, redirectURI, extra, state, PKCE::challenge(verifier));

    auto browser = web.callback(url, scheme);
    const QUrl callback = co_await browser;

    const QUrlQuery query(callback);
    // Returns the first item with that name, so a repeated state or code counts by its first
    // occurrence; values are fully decoded.
    const auto first = [&query](const QString& name) -> std::optional<QString> {
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
            if (key == name)
                return value;
        return std::nullopt;
    };
    // The state proves the answer belongs to this sign-in; without it nothing in the answer counts.
    const std::optional<QString> returnedState = first(QStringLiteral("state"));
    // A missing or empty state fails the sign-in even when a code came back.
    if (!returnedState || returnedState->isEmpty() || *returnedState != state)
        throw OAuthFailure::state();
    if (const auto code = first(QStringLiteral("code")); code && !code->isEmpty())
        co_return SignInResult { *code, verifier };
    // The service's error text, when there is one, becomes the noCode message; otherwise a fixed
    // text is used.
    const std::optional<QString> error = first(QStringLiteral("error"));
    throw OAuthFailure::noCode(error && !error->isEmpty() ? *error : QStringLiteral("취소"));
}

#include "WebSignIn.moc"

/*
 * Holds the settings page's view of the Atlassian sign-in: the connected site, whether a sign-in
 * runs, and the last error. connectAccount starts the injected connect function as a coroutine
 * that nothing awaits, and refreshSite reads the stored site through connectedSite. A counter of
 * site changes lets a stored-site read that finishes after a newer change drop its result.
 */
#include "accounts/AtlassianSignInState.h"

#include "core/Notifying.h"

#include <QPointer>

AtlassianSignInState::AtlassianSignInState(AtlassianSignInFunctions functions, QObject* parent)
    : QObject(parent)
    , m_functions(std::move(functions))
{
    refreshSite();
}

void AtlassianSignInState::connectAccount()
{
    if (!m_functions.connect)
        return;
    setConnecting(true);
    setConnectError(std::nullopt);
    runSignIn();
}

QCoro::Task<> AtlassianSignInState::runSignIn()
{
    QPointer<AtlassianSignInState> self(this);
    try {
        auto signIn = m_functions.connect();
        // An absent site means the sign-in was cancelled, so the site stays as it was and no error
        // is shown.
        const std::optional<QString> site = co_await signIn;
        // A cancelled sign-in leaves no message.
        if (self && site) {
            self->setSite(site);
            Q_EMIT self->connected();
        }
    } catch (const std::exception& error) {
        // Our error types carry their Korean sentence as what().
        if (self)
            self->setConnectError(QStringLiteral("연결하지 못했습니다: ") + QString::fromUtf8(error.what()));
    }
    // Reached after success, cancellation and error alike, unless the object was destroyed
    // meanwhile.
    if (self)
        self->setConnecting(false);
}

void AtlassianSignInState::setSite(const std::optional<QString>& site)
{
    // Each change bumps the counter, so a refreshSite read started before it finds a different
    // version and is discarded.
    ++m_siteVersion;
    setNotifying(this, m_site, site, &AtlassianSignInState::siteChanged);
}

QCoro::Task<> AtlassianSignInState::refreshSite()
{
    if (!m_functions.connectedSite)
        co_return;
    QPointer<AtlassianSignInState> self(this);
    const quint64 version = ++m_siteVersion;
    auto reading = m_functions.connectedSite();
    const std::optional<QString> site = co_await reading;
    if (self && self->m_siteVersion == version)
        self->setSite(site);
}

void AtlassianSignInState::setConnecting(bool value)
{
    setNotifying(this, m_connecting, value, &AtlassianSignInState::connectingChanged);
}

void AtlassianSignInState::setConnectError(const std::optional<QString>& value)
{
    setNotifying(this, m_connectError, value, &AtlassianSignInState::connectErrorChanged);
}

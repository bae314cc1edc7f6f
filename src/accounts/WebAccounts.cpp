#include "accounts/WebAccounts.h"

#include "accounts/GoogleDrive.h"
#include "accounts/NetworkGate.h"
#include "accounts/OAuth.h"
#include "accounts/Slack.h"
#include "accounts/TokenStore.h"
#include "accounts/WebSignIn.h"
#include "platform/DesktopEntry.h"

#include <QCoreApplication>

namespace WebAccounts {

NetworkGate& gate()
{
    static NetworkGate* shared = new NetworkGate();
    return *shared;
}

QStringList schemes()
{
    QStringList list { Slack::scheme() };
    if (GoogleDrive::isUsable(GoogleDrive::buildClientID()))
        list.append(GoogleDrive::reversedClientID(GoogleDrive::buildClientID()).toLower());
    return list;
}

WebAccount::Environment environment(const QString& clientID)
{
    WebSignIn& web = WebSignIn::shared();
    static const bool registered = [&web] {
        // The handler is registered just before the browser opens, so that it names this program
        // as it runs now (its installed entry, when it runs from one) and every scheme of this build.
        web.setRegistrar([](const QString&) {
            QString error;
            if (!DesktopEntry::registerHandler(QCoreApplication::applicationFilePath(), schemes(), &error)) {
                qCWarning(accountsLog, "cannot register the sign-in schemes: %s", qUtf8Printable(error));
                throw OAuthFailure::noCode(QStringLiteral("로그인 주소 처리기를 등록하지 못함: ") + error);
            }
        });
        return true;
    }();
    Q_UNUSED(registered);
    WebAccount::Environment environment;
    environment.gate = &gate();
    environment.tokens = &TokenStore::system();
    environment.web = &web;
    environment.clock = systemClock();
    environment.clientID = clientID;
    return environment;
}

} // namespace WebAccounts

#include "accounts/WebAccounts.h"

#include "accounts/AtlassianAccount.h"
#include "accounts/GoogleDrive.h"
#include "accounts/NetworkGate.h"
#include "accounts/OAuth.h"
#include "accounts/Slack.h"
#include "accounts/TokenStore.h"
#include "accounts/WebSignIn.h"
#include "platform/DesktopEntry.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>
#include <utility>

namespace {

// The accounts are deleted before the sign-in and the gate they use.
class Owned : public QObject {
public:
    std::unique_ptr<NetworkGate> gate;
    std::unique_ptr<WebSignIn> signIn;
    std::unique_ptr<GoogleDrive> google;
    std::unique_ptr<Slack> slack;
    std::unique_ptr<AtlassianAccount> atlassian;
    bool registersHandler = false; // the sign-in registers the desktop's handler (for the web accounts)
};

Owned& owned()
{
    static QPointer<Owned> owner;
    if (!owner) {
        QCoreApplication* application = QCoreApplication::instance();
        owner = new Owned;
        if (application) {
            owner->setParent(application);
            QObject::connect(application, &QCoreApplication::aboutToQuit, owner, &QObject::deleteLater);
        }
    }
    return *owner;
}

template <typename T, typename Make> T& made(std::unique_ptr<T>& slot, Make make)
{
    if (!slot)
        slot = make();
    return *slot;
}

} // namespace

namespace WebAccounts {

NetworkGate& gate()
{
    return made(owned().gate, [] { return std::make_unique<NetworkGate>(); });
}

WebSignIn& signIn()
{
    return made(owned().signIn, [] { return std::make_unique<WebSignIn>(); });
}

GoogleDrive& google()
{
    return made(
        owned().google, [] { return std::make_unique<GoogleDrive>(environment(GoogleDrive::buildClientID())); });
}

Slack& slack()
{
    return made(owned().slack, [] { return std::make_unique<Slack>(environment(Slack::buildClientID())); });
}

AtlassianAccount& atlassian()
{
    return made(owned().atlassian, [] { return std::make_unique<AtlassianAccount>(); });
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
    WebSignIn& web = signIn();
    if (!std::exchange(owned().registersHandler, true)) {
        // The handler is registered just before the browser opens, so that it names this program
        // as it runs now (its installed entry, when it runs from one) and every scheme of this build.
        web.setRegistrar([](const QString&) {
            QString error;
            if (!DesktopEntry::registerHandler(QCoreApplication::applicationFilePath(), schemes(), &error)) {
                qCWarning(accountsLog, "cannot register the sign-in schemes: %s", qUtf8Printable(error));
                throw OAuthFailure::noCode(QStringLiteral("로그인 주소 처리기를 등록하지 못함: ") + error);
            }
        });
    }
    WebAccount::Environment environment;
    environment.gate = &gate();
    environment.tokens = &TokenStore::system();
    environment.web = &web;
    environment.clock = systemClock();
    environment.clientID = clientID;
    return environment;
}

} // namespace WebAccounts

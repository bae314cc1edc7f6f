#include "OnlineAccounts.h"

#include "accounts/AccountServices.h"
#include "accounts/AtlassianAccount.h"
#include "accounts/GoogleDrive.h"
#include "accounts/Slack.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace OnlineAccounts {

CaptureAccountSource atlassianSource(AtlassianAccount& account)
{
    return { QStringLiteral("Jira·Confluence"),
        [account = QPointer<AtlassianAccount>(&account)](QDateTime now) -> QCoro::Task<QList<ActivityEvent>> {
            if (!account)
                return []() -> QCoro::Task<QList<ActivityEvent>> { co_return QList<ActivityEvent>(); }();
            return account->todayTasks(now);
        } };
}

QList<CaptureAccountSource> captureSources()
{
    return {
        atlassianSource(AtlassianAccount::shared()),
        { QStringLiteral("Google Drive"), [](QDateTime now) { return GoogleDrive::shared().todayTasks(now); } },
        { QStringLiteral("Slack"), [](QDateTime now) { return Slack::shared().todayTasks(now); } },
    };
}

namespace {

// A cancelled sign-in is no failure: it is logged and answers no site.
QCoro::Task<std::optional<QString>> connectAtlassian(QPointer<AtlassianAccount> account)
{
    if (!account)
        co_return std::nullopt;
    try {
        auto signIn = account->connect();
        co_return co_await signIn;
    } catch (const AccountCancelled&) {
        qCInfo(atlassianLog, "취소됨");
        co_return std::nullopt;
    } catch (const std::exception& error) {
        qCWarning(atlassianLog, "실패: %s", error.what());
        throw;
    }
}

// When the browser comes back with a code, the program's window comes to the front again.
void bringWindowForward()
{
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        for (QWidget* candidate : QApplication::topLevelWidgets()) {
            if (candidate->isVisible()) {
                window = candidate;
                break;
            }
        }
    }
    if (window) {
        window->raise();
        window->activateWindow();
    }
}

} // namespace

AtlassianSignInFunctions atlassianSignIn(AtlassianAccount& account)
{
    static QList<AtlassianAccount*> wired;
    if (!wired.contains(&account)) {
        wired.append(&account);
        QObject::connect(&account, &AtlassianAccount::activateRequested, &account, &bringWindowForward);
        QObject::connect(&account, &QObject::destroyed, [pointer = &account] { wired.removeAll(pointer); });
    }
    AtlassianSignInFunctions signIn;
    const QPointer<AtlassianAccount> pointer(&account);
    signIn.connectedSite = [pointer]() -> QCoro::Task<std::optional<QString>> {
        if (!pointer)
            co_return std::nullopt;
        auto reading = pointer->readConnection();
        if (auto connection = co_await reading)
            co_return connection->siteName;
        co_return std::nullopt;
    };
    signIn.connect = [pointer] { return connectAtlassian(pointer); };
    return signIn;
}

AtlassianSignInFunctions atlassianSignIn()
{
    return atlassianSignIn(AtlassianAccount::shared());
}

AtlassianSignInState& atlassianState()
{
    static AtlassianSignInState* state = [] {
        auto* made = new AtlassianSignInState(atlassianSignIn(), &AtlassianAccount::shared());
        // The settings page connects and disconnects the account itself: the site follows.
        QObject::connect(&AtlassianAccount::shared(), &AtlassianAccount::connectionChanged, made,
            &AtlassianSignInState::refreshSite);
        return made;
    }();
    return *state;
}

} // namespace OnlineAccounts

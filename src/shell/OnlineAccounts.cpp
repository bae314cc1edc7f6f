/*
 * Gives the capture controller one reader of today's tasks per online account (Atlassian, Google
 * Drive, Slack) and builds the Atlassian sign-in functions over an account. The Atlassian account
 * is held through QPointer, so a deleted account answers an empty list or no site instead of being
 * called. Each account's activateRequested is wired once to bring the program's window forward.
 * atlassianState lazily makes one state per process, parented to the account and refreshed
 * whenever its connection changes.
 */
#include "OnlineAccounts.h"

#include "accounts/AccountServices.h"
#include "accounts/AtlassianAccount.h"
#include "accounts/GoogleDrive.h"
#include "accounts/Slack.h"
#include "accounts/WebAccounts.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace OnlineAccounts {

CaptureAccountSource atlassianSource(AtlassianAccount& account)
{
    return { QStringLiteral("Jira·Confluence"),
        [account = QPointer<AtlassianAccount>(&account)](QDateTime now) -> QCoro::Task<QList<ActivityEvent>> {
            // A deleted account yields an already-finished task with an empty list, so the caller
            // still has a task to await.
            if (!account)
                return []() -> QCoro::Task<QList<ActivityEvent>> { co_return QList<ActivityEvent>(); }();
            return account->todayTasks(now);
        } };
}

QList<CaptureAccountSource> captureSources()
{
    return {
        atlassianSource(WebAccounts::atlassian()),
        { QStringLiteral("Google Drive"), [](QDateTime now) { return WebAccounts::google().todayTasks(now); } },
        { QStringLiteral("Slack"), [](QDateTime now) { return WebAccounts::slack().todayTasks(now); } },
    };
}

namespace {

// A cancelled sign-in is no failure: it is logged and answers no site.
QCoro::Task<std::optional<QString>> connectAtlassian(QPointer<AtlassianAccount> account)
{
    if (!account)
        co_return std::nullopt;
    try {
        // The sign-in is started and awaited inside the try, so an AccountCancelled thrown while
        // it runs is caught here.
        auto signIn = account->connect();
        co_return co_await signIn;
    } catch (const AccountCancelled&) {
        qCInfo(atlassianLog, "취소됨");
        co_return std::nullopt;
    } catch (const std::exception& error) {
        qCWarning(atlassianLog, "실패: %s", error.what());
        // Any other failure is logged and then rethrown, so the caller still sees it.
        throw;
    }
}

// When the browser comes back with a code, the program's window comes to the front again.
void bringWindowForward()
{
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        // With no active window, the first visible top-level widget is raised instead; with none
        // visible nothing happens.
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
    // Keeps each account wired once however often the functions are asked for; the destroyed hook
    // drops the pointer, so a later account at the same address is wired again.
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
    return atlassianSignIn(WebAccounts::atlassian());
}

AtlassianSignInState& atlassianState()
{
    // A child of the account, so it goes when the application deletes the account.
    static QPointer<AtlassianSignInState> state;
    if (!state) {
        state = new AtlassianSignInState(atlassianSignIn(), &WebAccounts::atlassian());
        // The settings page connects and disconnects the account itself: the site follows.
        QObject::connect(&WebAccounts::atlassian(), &AtlassianAccount::connectionChanged, state.data(),
            &AtlassianSignInState::refreshSite);
    }
    return *state;
}

} // namespace OnlineAccounts

/*
 * Assembles what the settings pages can reach of the running program into one SettingsEnvironment,
 * starting from the desktop defaults and overwriting fields one by one. The notifier, updater and
 * capture controller are held through QPointer inside the callbacks, so a page that outlives them
 * gets false, nothing or no journal instead of touching a destroyed object. The language model and
 * request gate are owned by a shared block kept in the environment itself, while the environment's
 * AI fields point into it. Account rows are callback sets over the process-wide sign-ins, looked
 * up when each callback runs or captured by address.
 */
#include "shell/SettingsPages.h"

#include "accounts/AtlassianAccount.h"
#include "accounts/GoogleDrive.h"
#include "accounts/NetworkGate.h"
#include "accounts/Slack.h"
#include "accounts/TokenStore.h"
#include "accounts/WebAccounts.h"
#include "ai/AIEngine.h"
#include "capture/Capture.h"
#include "capture/CaptureJournal.h"
#include "platform/LanguageModel.h"
#include "screens/StyleProfileForm.h"
#include "shell/Notifier.h"
#include "shell/OnlineAccounts.h"
#include "shell/Updater.h"

#include <QPointer>
#include <QSettings>

namespace SettingsPages {

QWidget* styleProfileForm(std::optional<StyleProfile> current, std::function<void(const StyleProfile&)> onSave,
    std::function<void()> onCancel)
{
    // No parent is passed here, so whoever shows the returned widget places it and takes it over.
    return new StyleProfileForm(std::move(current), std::move(onSave), std::move(onCancel));
}

SettingsEnvironment environment(
    QSettings& settings, Capture* capture, Notifier* notifier, Updater* updater, Clipboard* clipboard)
{
    // Everything below replaces single fields, so a field not set here keeps the desktop value.
    SettingsEnvironment environment = SettingsEnvironment::desktop();
    // With no capture, the file-change and commit lists stay as the desktop defaults left them.
    if (capture) {
        environment.fileChanges = &capture->fileChanges();
        environment.commits = &capture->commits();
    }
    // The journal the controller holds at the moment of asking: it may open after the page was
    // built, or be closed and gone while the page stays.
    environment.journal = [controller = QPointer<Capture>(capture)]() -> std::optional<EventStore> {
        // Read anew on every call, so a journal opened after the page was built is seen, and one
        // whose controller is destroyed reads as none.
        return controller ? controller->store() : std::nullopt;
    };
    environment.policy.read = capturePolicy(capture);
    // One guard shared by the three reminder callbacks: once the notifier is gone, both permission
    // questions answer false and scheduling does nothing.
    QPointer<Notifier> reminders(notifier);
    environment.notificationsAuthorized = [reminders]() -> QCoro::Task<bool> {
        if (!reminders)
            co_return false;
        co_return co_await reminders->isAuthorized();
    };
    environment.requestNotifications = [reminders]() -> QCoro::Task<bool> {
        if (!reminders)
            co_return false;
        co_return co_await reminders->requestPermission();
    };
    environment.scheduleReminders = [reminders](const QSet<int>& workDays) {
        if (reminders)
            reminders->schedule(workDays);
    };
    // Without an updater, the updates field keeps its desktop value.
    if (updater) {
        QPointer<Updater> service(updater);
        // Whether updates are configured is asked of the class, not the instance, so it still
        // answers after the service is gone; the other two check the guard first.
        environment.updates = SettingsEnvironment::Updates {
            [] { return Updater::isConfigured(); },
            [service] { return service && service->canCheckForUpdates(); },
            [service] {
                if (service)
                    service->checkForUpdates();
            },
        };
    }
    environment.clipboard = clipboard;
    environment.styleProfileForm = styleProfileForm;
    environment.atlassian = &OnlineAccounts::atlassianState();
    environment.version = QStringLiteral(TALLYDAY_VERSION);

    // The connection test and the tool probe run with the application's settings, its secret store
    // and a request gate of the page's own.
    struct Resources {
        SystemLanguageModel model;
        std::unique_ptr<NetworkGate> gate;
    };
    auto resources = std::make_shared<Resources>();
    // The gate takes the rule the settings hold now, not later changes.
    resources->gate = std::make_unique<NetworkGate>(APIConfig::gateRule(settings));
    // Held by address: the caller's QSettings must outlive the environment.
    environment.ai.settings = &settings;
    environment.ai.model = &resources->model;
    environment.ai.tokens = &TokenStore::system();
    environment.ai.gate = resources->gate.get();
    environment.resources = resources;

    // The Atlassian sign-in is looked up each time the callback runs.
    environment.cancelAtlassian = [] { WebAccounts::atlassian().cancel(); };
    environment.forgetAtlassian = [] { WebAccounts::atlassian().disconnect(); };
    // The Google Drive and Slack sign-ins of the process; without a client id in the build their
    // rows say they are not ready.
    const auto web = [](WebAccount* account, const QString& title, const QString& detail) {
        SettingsEnvironment::WebAccount row;
        row.title = title;
        row.detail = detail;
        row.isAvailable = [account] { return account->isAvailable(); };
        row.connectedName = [account]() -> QCoro::Task<std::optional<QString>> {
            // The task is kept in a local before it is awaited.
            auto reading = account->readConnection();
            const auto connection = co_await reading;
            // Only the connection's name reaches the page; no connection gives none.
            co_return connection ? std::optional<QString>(connection->name) : std::nullopt;
        };
        row.connect = [account] { return account->connect(); };
        row.disconnect = [account] { account->disconnect(); };
        row.cancel = [account] { account->cancel(); };
        return row;
    };
    // Rows appear in this order: Google Drive, then Slack.
    environment.webAccounts = {
        web(&WebAccounts::google(), QStringLiteral("Google Drive"),
            QStringLiteral("내가 만들고·편집하고·댓글 단 문서")),
        web(&WebAccounts::slack(), QStringLiteral("Slack"),
            QStringLiteral("내가 메시지를 보낸 채널(본문은 읽지 않음)")),
    };
    return environment;
}

} // namespace SettingsPages

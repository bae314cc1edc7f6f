/*
 * Holds the defaults and the desktop implementation of `SettingsEnvironment`'s callbacks.
 * `PolicyReading` falls back to a default policy when it has no reader. The notification helpers
 * turn a missing callback or a thrown error into a refusal. `readNotificationPermission` hands its
 * answer to the page only if the page still exists. `desktop` fills every callback with real
 * dialogs, URL opening, folder picking and application lookups. It computes the autostart file,
 * program, home and data folder paths once, when it is called.
 */
#include "SettingsEnvironment.h"

#include "LaunchAtLogin.h"
#include "ai/AIEngine.h"
#include "ai/ExternalAI.h"
#include "capture/RecordingPolicy.h"
#include "core/EventStore.h"
#include "platform/ApplicationIdentity.h"
#include "platform/RunningApplications.h"
#include "ui/FolderDialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>

#include <memory>

RecordingPolicy PolicyReading::operator()() const
{
    // With no reader set, the default-constructed policy is returned.
    return read ? read() : RecordingPolicy();
}

QCoro::Task<bool> SettingsEnvironment::askForNotifications() const
{
    // With no requester set, the answer is a refusal without asking.
    if (!requestNotifications)
        co_return false;
    try {
        co_return co_await requestNotifications();
    } catch (...) {
        co_return false; // a failed request is a refusal
    }
}

QCoro::Task<> SettingsEnvironment::readNotificationPermission(
    QPointer<QObject> page, std::function<void(bool allowed)> apply) const
{
    // Nothing of the environment is touched after the wait: it belongs to the page.
    bool allowed = false;
    // With no reader set, `allowed` stays false and is still applied.
    if (notificationsAuthorized)
        allowed = co_await notificationsAuthorized();
    if (page)
        apply(allowed);
}

SettingsEnvironment SettingsEnvironment::desktop()
{
    SettingsEnvironment environment;
    environment.saveFileName = [](QWidget* parent, const QString& proposedName) {
        // The parent's window is activated first, so the dialog opens over it.
        if (parent && parent->window())
            parent->window()->activateWindow();
        // The dialog starts in the home folder, with the proposed name filled in.
        return QFileDialog::getSaveFileName(parent, QString(), QDir::home().filePath(proposedName));
    };
    environment.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    environment.pickFolders = [](QWidget* parent) { return FolderDialog::pickGitFolders(parent); };
    // One reading of the installed applications serves the page; a new page reads them again.
    auto index = std::make_shared<DesktopEntryIndex>();
    environment.runningApps = [index] {
        QList<RunningApp> apps;
        for (const auto& app : RunningApplications::list(*index))
            apps.append({ app.bundleID, app.name, app.ownProcess });
        return apps;
    };
    environment.installedName = [index](const QString& bundleID) -> std::optional<QString> {
        // A bundle ID with no desktop entry in the index gives `nullopt`.
        if (const auto entry = ApplicationIdentity::entry(bundleID, *index))
            return entry->name;
        return std::nullopt;
    };
    // The autostart file and program paths are fixed here, when `desktop` is called.
    environment.autostartFile = LaunchAtLogin::entryPath();
    environment.program = LaunchAtLogin::program();
    environment.home = QDir::homePath();
    environment.dataFolder = EventStore::directory();
    return environment;
}

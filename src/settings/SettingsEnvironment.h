#pragma once

#include "ai/AIContext.h"
#include "core/EventStore.h"
#include "core/WeeklyReport.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class Clipboard;
class CommitSource;
struct RecordingPolicy;
class FileChangeSource;
class QWidget;

// The recording policy in force, read whenever a row shows it or a reminder needs the work days;
// the shell hands it where it builds the page. Without a reader, the default policy.
struct PolicyReading {
    std::function<RecordingPolicy()> read;
    RecordingPolicy operator()() const;
};

// An application running now, as the "앱 추가" menu offers it.
struct RunningApp {
    QString bundleID;
    QString name;
    bool ownProcess = false;
    bool operator==(const RunningApp&) const = default;
};

// What the settings page and the first-run window reach beyond the capture controller: the
// reminders and the update service (which the shell owns), the desktop's dialogs and lists, and
// where the autostart entry lives. `desktop()` fills the desktop parts; the shell adds its services,
// and tests replace whatever they drive.
class AtlassianSignInState;

struct SettingsEnvironment {
    // Reminders. Without a notifier the switches change the setting and nothing else.
    std::function<QCoro::Task<bool>()> notificationsAuthorized;
    std::function<QCoro::Task<bool>()> requestNotifications; // may throw: then taken as a refusal
    // Asks for notifications; false without a notifier and when the request fails.
    QCoro::Task<bool> askForNotifications() const;
    // Reads whether notifications are allowed (false without a notifier) and hands the answer to
    // `apply`, unless `page` was closed while the desktop answered. The settings page and the
    // first-run window both do this when they are first shown.
    QCoro::Task<> readNotificationPermission(QPointer<QObject> page, std::function<void(bool allowed)> apply) const;
    std::function<void(const QSet<int>& workDays)> scheduleReminders;

    // The update service; absent in the self-test and in builds without a signing key.
    struct Updates {
        std::function<bool()> isConfigured;
        std::function<bool()> canCheck;
        std::function<void()> check;
    };
    std::optional<Updates> updates;

    // The journal as it stands when a data action needs it (the export, the statistics copy,
    // deleting everything); none while it is not open. Asked each time: the journal may open after
    // the page was built, or go (removed, and not made again) while the page stays.
    std::function<std::optional<EventStore>()> journal;
    // The capture's recording policy as it stands when asked.
    PolicyReading policy;

    // Where the beta statistics are copied; nothing is copied without one.
    Clipboard* clipboard = nullptr;

    // The form in which the user teaches the report style from a past report, the weekly page's
    // own: shows `current` while nothing is pasted, hands the profile to `onSave` and offers to
    // cancel. None: the pages offer no such form.
    std::function<QWidget*(std::optional<StyleProfile> current, std::function<void(const StyleProfile&)> onSave,
        std::function<void()> onCancel)>
        styleProfileForm;
    QString version;

    // What a connection test of the AI engines reaches (settings, token store, request gate).
    AIContext ai;
    // Keeps whatever `ai` points to alive as long as a copy of the environment exists.
    std::shared_ptr<void> resources;

    // Desktop parts.
    std::function<QString(QWidget* parent, const QString& proposedName)> saveFileName; // empty: cancelled
    std::function<void(const QUrl&)> openUrl;
    std::function<QStringList(QWidget* parent)> pickFolders;
    std::function<QList<RunningApp>()> runningApps;
    // The display name of an installed application; absent when it is not installed here.
    std::function<std::optional<QString>(const QString& bundleID)> installedName;
    // The probe of the AI command-line tools (the ids found, each with its program's path); empty
    // answer when none.
    std::function<QCoro::Task<QHash<QString, QString>>()> installedTools;
    // The connection test of an engine (answers the result line).
    std::function<QCoro::Task<QString>(QString engineRaw)> checkEngine;
    // The web sign-ins of the accounts list (Google Drive, Slack), in that order. A service whose
    // sign-in is not available here has no `connect`.
    struct WebAccount {
        QString title;
        QString detail;
        std::function<bool()> isAvailable;
        // The stored connection's name, read without blocking the page.
        std::function<QCoro::Task<std::optional<QString>>()> connectedName;
        std::function<QCoro::Task<QString>()> connect; // throws on failure; AccountCancelled when cancelled
        std::function<void()> disconnect;
        // Ends a sign-in that waits for the browser (its `connect` then throws AccountCancelled);
        // none: the sign-in cannot be cancelled from the row.
        std::function<void()> cancel;
    };
    QList<WebAccount> webAccounts;
    // The Atlassian sign-in's site, progress and last failure; none: the row cannot connect.
    AtlassianSignInState* atlassian = nullptr;
    // Ends a running Atlassian sign-in that waits for the browser; forgets the stored connection.
    std::function<void()> cancelAtlassian;
    std::function<void()> forgetAtlassian;

    // What the capture controller found in the work folders, noted on their rows: the folders only
    // partly watched for file changes, and what git refused or could not read. Both live as long
    // as the controller; none: the rows note nothing.
    const FileChangeSource* fileChanges = nullptr;
    const CommitSource* commits = nullptr;

    QString autostartFile;
    QString program;
    QString home;
    QString dataFolder;

    // The desktop's dialogs, application list and autostart folder; no reminders, no updates.
    static SettingsEnvironment desktop();
};

#pragma once

#include "settings/SettingsEnvironment.h"

class Capture;
class Notifier;
class Clipboard;
class QSettings;
class Updater;

// What the settings page and the first-run window reach of the application: the desktop's
// dialogs and lists, the notifier's reminders, the update service, the AI engines' resources and
// the account sign-ins.
namespace SettingsPages {

// `capture` (none: the folders list notes nothing and no journal is open) lends the pages what it
// found in the work folders, and its journal as it stands whenever a page asks.
SettingsEnvironment environment(
    QSettings& settings, Capture* capture, Notifier* notifier, Updater* updater, Clipboard* clipboard);
// The weekly page's style-profile form, for the settings page and the first-run window.
QWidget* styleProfileForm(std::optional<StyleProfile> current, std::function<void(const StyleProfile&)> onSave,
    std::function<void()> onCancel);

} // namespace SettingsPages

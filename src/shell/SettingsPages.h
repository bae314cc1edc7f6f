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

SettingsEnvironment environment(QSettings& settings, Notifier* notifier, Updater* updater, Clipboard* clipboard);

} // namespace SettingsPages

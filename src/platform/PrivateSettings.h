#pragma once

#include <QString>

// The settings file holds the work folders, the calendars and the recording policy: like the rest
// of the user's journal it is for the user's eyes alone. Settings are rewritten through a temporary
// file that takes over the mode of the file it replaces, so making the file 0600 (and its own
// folder 0700) once, before the first write, keeps it so for good.
namespace PrivateSettings {

// Creates the file (empty) when it is missing and sets the modes; false when that failed.
bool secure(const QString& settingsFile);

} // namespace PrivateSettings

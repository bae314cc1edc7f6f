#pragma once

#include "capture/RecordingPolicy.h"
#include "capture/WorkFolders.h"

#include <QDateTime>

#include <optional>

class QSettings;

// What the capture keeps in the settings file: the recording policy, the pause and the work
// folders. A value that cannot be read falls back with one log line, never silently, and never
// takes the user's other choices with it.
namespace PolicySettings {

// The stored policy, each field on its own. A policy that cannot be read at all (or is found only
// under a key a damaged file mangled) is saved aside in the settings as it was, so that the first
// change the user makes, which stores the whole policy, does not lose it for good.
RecordingPolicy loadPolicy(QSettings& settings);
void savePolicy(QSettings& settings, const RecordingPolicy& policy);

std::optional<QDateTime> loadPause(QSettings& settings);
void savePause(QSettings& settings, const std::optional<QDateTime>& until);

// The work folders, with the older plain list of folders as the fall-back.
WorkFolders loadWorkFolders(QSettings& settings);
void saveWorkFolders(QSettings& settings, const WorkFolders& folders);

} // namespace PolicySettings

#pragma once

#include "core/WeeklyReport.h"

#include <QString>

// Texts and small values the settings page and the first-run window share.
namespace SettingsTexts {

// Shown under the window-title permission while titles cannot be read.
QString titleHint();
// A profile's section headers in order, joined by " · ".
QString profileName(const StyleProfile& profile);
// What the report-style row shows without a registered profile.
QString standardProfileName();

} // namespace SettingsTexts

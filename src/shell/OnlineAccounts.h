#pragma once

#include "capture/Capture.h"

class AtlassianAccount;

// The online accounts as the capture controller receives them: the readers of each account's
// tasks of the day and the Atlassian sign-in.
namespace OnlineAccounts {

QList<CaptureAccountSource> captureSources();
CaptureAtlassianSignIn atlassianSignIn();

// The same over a given Atlassian account (the program's own in the two above).
CaptureAccountSource atlassianSource(AtlassianAccount& account);
CaptureAtlassianSignIn atlassianSignIn(AtlassianAccount& account);

} // namespace OnlineAccounts

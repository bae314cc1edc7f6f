#pragma once

#include "capture/Capture.h"

// The online accounts as the capture controller receives them: the readers of each account's
// tasks of the day and the Atlassian sign-in.
namespace OnlineAccounts {

QList<CaptureAccountSource> captureSources();
CaptureAtlassianSignIn atlassianSignIn();

} // namespace OnlineAccounts

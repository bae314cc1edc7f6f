#pragma once

#include "accounts/AtlassianSignInState.h"
#include "capture/Capture.h"

class AtlassianAccount;

// The online accounts as the capture controller and the accounts list receive them: the readers of
// each account's tasks of the day and the Atlassian sign-in.
namespace OnlineAccounts {

QList<CaptureAccountSource> captureSources();
AtlassianSignInFunctions atlassianSignIn();
// The program's Atlassian sign-in state, over its own account, for the life of the process.
AtlassianSignInState& atlassianState();

// The same over a given Atlassian account (the program's own in the two above).
CaptureAccountSource atlassianSource(AtlassianAccount& account);
AtlassianSignInFunctions atlassianSignIn(AtlassianAccount& account);

} // namespace OnlineAccounts

#pragma once

#include "accounts/WebAccount.h"

#include <QStringList>

class AtlassianAccount;
class GoogleDrive;
class NetworkGate;
class Slack;
class WebSignIn;

// The process's online accounts and what the Google and Slack accounts share: the request gate
// (the fixed service hosts only), the secret store, and the browser sign-in whose redirects the
// desktop hands to this program. Each is made on first use and belongs to the application, which
// deletes them all when it quits, after the controller's shutdown and while the pages still exist:
// a sign-in still waiting then ends as cancelled.
namespace WebAccounts {

NetworkGate& gate();
WebSignIn& signIn();
GoogleDrive& google();
Slack& slack();
AtlassianAccount& atlassian();

WebAccount::Environment environment(const QString& clientID);
// The callback schemes of the accounts this build can connect.
QStringList schemes();

} // namespace WebAccounts

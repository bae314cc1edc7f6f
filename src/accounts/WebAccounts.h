#pragma once

#include "accounts/WebAccount.h"

#include <QStringList>

class NetworkGate;

// What the process's Google and Slack accounts share: the request gate (the fixed service hosts
// only), the secret store, and the browser sign-in whose redirects the desktop hands to this
// program.
namespace WebAccounts {

NetworkGate& gate();
WebAccount::Environment environment(const QString& clientID);
// The callback schemes of the accounts this build can connect.
QStringList schemes();

} // namespace WebAccounts

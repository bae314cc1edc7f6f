#pragma once

#include <QByteArray>

// Without a session bus in the environment, the D-Bus library would start one of its own through
// "autolaunch" (dbus-launch and a dbus-daemon that outlive the program). The program instead runs
// without a session bus: notifications and the desktop's D-Bus services are then simply absent.
namespace SessionBus {

// The bus address the program should use, given the environment's address and runtime folder:
// the environment's own when set; the runtime folder's "bus" socket when there is one; else the
// address that means no bus at all.
QByteArray address(const QByteArray& environmentAddress, const QByteArray& runtimeFolder);

// Sets DBUS_SESSION_BUS_ADDRESS accordingly; called before anything touches D-Bus.
void preventAutolaunch();

} // namespace SessionBus

#pragma once

#include "ApplicationIdentity.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The applications with an ordinary window on the desktop now, read from the window manager's
// client list (_NET_CLIENT_LIST) and named through the application-identity table. Panels, docks,
// the desktop, dialogs of no application and windows that skip the task bar are left out, as are
// windows that name no application. Without a display the list is empty.
namespace RunningApplications {

struct Application {
    QString bundleID;
    QString name;
    qint64 pid = 0; // 0 when the window does not tell
    bool ownProcess = false; // a window of this very process

    bool operator==(const Application&) const = default;
};

// One entry per application identifier, in the window manager's order (oldest window first).
QList<Application> list(const DesktopEntryIndex& index, const QByteArray& display = {});

} // namespace RunningApplications

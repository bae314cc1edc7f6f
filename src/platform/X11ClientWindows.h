#pragma once

#include "ApplicationIdentity.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The top-level windows that the window manager lists (_NET_CLIENT_LIST, oldest first), each with
// its process, its application and its title: what a survey of other applications' titles reads.
namespace X11ClientWindows {

struct Window {
    qint64 pid = 0; // 0 when the window does not say
    ApplicationIdentity::Application application;
    std::optional<QString> title; // _NET_WM_NAME, else WM_NAME
};

// The listed windows that belong to an application; none without a display or an EWMH window
// manager (window titles cannot be read then).
std::optional<QList<Window>> list(const DesktopEntryIndex& index, const QByteArray& display = {});

} // namespace X11ClientWindows

#pragma once

#include <qwindowdefs.h>

// Window manager hints that Qt has no flag for.
namespace X11WindowHints {

// Asks the window manager to show the native window (a widget's winId()) on every workspace. Call
// before the window is first shown; does nothing outside an X11 session.
void showOnAllDesktops(WId window);

} // namespace X11WindowHints

#pragma once

class QWidget;

// Window manager hints that Qt has no flag for.
namespace X11WindowHints {

// Asks the window manager to show the window on every workspace. Call before the window is first
// shown; does nothing outside an X11 session.
void showOnAllDesktops(QWidget* window);

} // namespace X11WindowHints

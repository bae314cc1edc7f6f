#pragma once

#include <QHash>
#include <QMargins>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

class QMainWindow;
class QWidget;

// Every window apart from the popover is opened here: one window per identifier while it is open,
// its content rebuilt on every show.
namespace Windows {

// Creates the window when none is open (a closed one is discarded) and keeps it while it is open;
// sets the title, replaces the content with a fresh `content()`, keeps the frame of a visible window
// (a new one gets `size` and is centred), restores a minimized one, and brings it to the front. `sidebar` gives the
// content the whole window, edge to edge; once a window got that it keeps it.
void show(const QString& identifier, const QString& title, QSizeF size, bool sidebar,
    const std::function<QWidget*()>& content);

// The window shown under this identifier, or nullptr when there is none (never shown, or
// discarded). Never creates one.
QMainWindow* window(const QString& identifier);

// Lets the window shown under this identifier go (deleted from the event loop, with its content and
// its native window); the next `show` creates a new one. Nothing when there is none. `now` deletes
// it at once: for the end of what its content refers to, so that nothing the content scheduled
// runs after that.
void discard(const QString& identifier, bool now = false);

// Whether the window was ever shown with a sidebar (content edge to edge).
bool hasFullSizeContent(const QMainWindow* window);

// Where a window's content goes so that the window, with its frame, lies inside `available` (the
// screen less its panels): made smaller when it does not fit (never below `minimum`), then moved in
// by as little as it takes.
QRect fitted(const QRect& content, const QMargins& frame, const QRect& available, const QSize& minimum = {});

// Keeps a top-level window inside its screen's available geometry: now, and again once the window
// manager has put its frame around it (the frame's size is known only then).
void keepInside(QWidget* window);

} // namespace Windows

// Frames of labelled controls, recorded only while the UI self-test runs so that it can click them.
struct UITestFrames {
    static inline bool enabled = false;
    // Tag -> frame in the coordinates of the control's window; the latest frame of any control with
    // that tag wins.
    static inline QHash<QString, QRectF> frames;
};

// Labels a control: while `UITestFrames::enabled` is set, its frame is recorded under `tag` when it is
// laid out and whenever its place or size in the window changes. Returns `widget`.
QWidget* uiTestTag(QWidget* widget, const QString& tag);

#pragma once

#include <QString>

#include <functional>

class QHBoxLayout;
class QWidget;

// Puts a page's title and its navigation control (a DateStepper, or nothing) in a bar above the page.
// Returns the new container, which owns `page` and `navigation`; pass nullptr for no navigation.
// `trailing` (a page's own control, such as a picker) goes to the far end of the bar after a
// flexible space.
QWidget* pageToolbar(QWidget* page, const QString& title, QWidget* navigation, QWidget* trailing = nullptr);

// Pins a row of actions to the bottom of a page, under a divider, on the window background. The page
// keeps the space above the bar, so the end of a scrolling page can be brought into view above it.
// `actions` fills the row (buttons, stretches). Returns the new container, which owns `page`.
QWidget* actionBar(QWidget* page, const std::function<void(QHBoxLayout* row)>& actions);

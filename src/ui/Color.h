#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// Colours shared by the pages, the sidebar and the popover.
struct Color {
    // Secondary text: a light grey on a dark palette, a bluish grey on a light one.
    static QColor secondaryText(const QPalette& palette);
    // The same for the application's current palette.
    static QColor secondaryText();

    // Whether a palette is a dark appearance (its window background is dark).
    static bool isDark(const QPalette& palette);

    // The dark appearance the showcase renders with (and the tests render against).
    static QPalette darkPalette();

    // Gives a label (or any widget's window text) its own text colour.
    static void setTextColour(QWidget* widget, const QColor& colour);
};

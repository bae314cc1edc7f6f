#pragma once

#include <QColor>
#include <QPalette>

#include <utility>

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

    // The WCAG contrast ratio of two colours, from 1 (same) to 21 (black on white).
    static double contrast(const QColor& a, const QColor& b);
    // The colours of the default action (background, label): the palette's accent with its
    // highlighted text, the accent darkened until the label reaches `minimumContrast` against it.
    // Kept a little above the 4.5:1 the label needs, because styles shade a button's face.
    static std::pair<QColor, QColor> prominent(const QPalette& palette, double minimumContrast = 5.0);

    // `wanted` moved in lightness, keeping its hue, until it reads at `minimumContrast` against
    // `background`: lighter on a dark background, darker on a light one.
    static QColor readable(const QColor& wanted, const QColor& background, double minimumContrast = 4.5);
    // A shape's fill (a bar, a segment) that stands out at `minimumContrast` against `background`
    // (3:1, what graphics need to be seen): `wanted`, its transparency laid over the background, then
    // moved in lightness as `readable` does.
    static QColor visible(const QColor& wanted, const QColor& background, double minimumContrast = 3.0);
    // The red of destructive actions, readable on `background`.
    static QColor destructive(const QColor& background);

    // Gives a label (or any widget's window text) its own text colour.
    static void setTextColour(QWidget* widget, const QColor& colour);
};

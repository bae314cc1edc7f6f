#pragma once

#include <QFont>

// The few text styles the pages share. The design gives them in pixels for a 13-pixel body text;
// the program draws them in proportion to the desktop's body text, so a user who enlarges the
// desktop's font gets larger text here too, and titles, captions and body keep their ratios.
namespace TextStyle {

QFont body();
QFont title2(); // page titles, bold by the caller's choice
QFont title3(); // toolbar titles, sidebar product name
QFont subheadline(); // meta and status lines
QFont caption(); // small notes under a line, times

// The program's font at the design's pixel size (scaled to the desktop), bold when asked. Its
// family is a Korean-capable one: the desktop's own when it has Hangul, else Noto Sans CJK KR where
// installed.
QFont sized(int designPixels, bool bold = false);
QString family();

// A length of the design, in pixels, in proportion to the text: room that text has to fit in.
int scaled(int designPixels);
// Desktop body size over the design's 13 pixels; 1 until the desktop is followed.
qreal scale();

// Takes `desktop`, the desktop's body font, as the measure of the design's body text, at
// `dotsPerInch` for a size in points. Qt's own stand-in when no desktop theme names a font (Sans
// Serif, 9 pt) is no choice of the user's and keeps the design's sizes, so that renders made
// without a desktop stay the same everywhere.
void followDesktop(const QFont& desktop, qreal dotsPerInch);
// Back to the design's own sizes and family.
void followDesign();

// From now on every widget whose font would come from the application (none set on it or on an
// ancestor in its window) gets the body font when it is first polished. A desktop Qt theme
// (qt6ct and the like) sets the application font after start-up; widgets holding a font of their
// own keep it, so the pages look the same under any theme.
void keepOwnFonts();

} // namespace TextStyle

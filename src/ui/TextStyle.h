#pragma once

#include <QFont>

// The few text styles the pages share, as pixel sizes on the application's font family so that they
// keep their proportions whatever point size the desktop chose for body text.
namespace TextStyle {

QFont body();
QFont title2(); // page titles, bold by the caller's choice
QFont title3(); // toolbar titles, sidebar product name
QFont subheadline(); // meta and status lines
QFont caption(); // small notes under a line, times

// The program's font at a pixel size, bold when asked. Its family is the program's own (Noto Sans
// CJK KR where installed), not whatever a desktop theme made the application font.
QFont sized(int pixels, bool bold = false);
QString family();

// From now on every widget whose font would come from the application (none set on it or on an
// ancestor in its window) gets the body font when it is first polished. A desktop Qt theme
// (qt6ct and the like) sets the application font after start-up; widgets holding a font of their
// own keep it, so the pages look the same under any theme.
void keepOwnFonts();

} // namespace TextStyle

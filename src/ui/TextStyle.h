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

// The application's font at a pixel size, bold when asked.
QFont sized(int pixels, bool bold = false);

} // namespace TextStyle

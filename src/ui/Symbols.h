#pragma once

#include <QColor>
#include <QIcon>
#include <QSize>
#include <QString>
#include <QStringList>

class QStyle;

// The symbol names the pages use ("gearshape", "chevron.left", ...) resolved to freedesktop icon-theme
// names, with a standard style icon where the theme has none.
namespace Symbols {

// Theme names to try for a symbol, best first; empty for a symbol we do not know.
QStringList themeNames(const QString& symbol);

// The icon of a symbol: the first theme icon found, else the style's stand-in, else a null icon.
// With a valid `tint` every pixel keeps its alpha and takes that colour, so monochrome theme symbols
// read on dark and light backgrounds alike and a symbol can be drawn in an accent colour.
QIcon icon(const QString& symbol, const QColor& tint = {}, QStyle* style = nullptr);

// An application's icon from the Icon its desktop entry names (a file, or a name in the icon
// theme), else a neutral icon: the theme's executable icon, else the style's file icon.
QIcon applicationIcon(const QString& entryIcon);

// `icon` at `size` with `room` more on its trailing side. A push button puts only a few fixed pixels
// between its icon and its text, which reads as touching; a button showing this icon takes
// `size` widened by `room` as its icon size.
QIcon withRoomAfter(const QIcon& icon, QSize size, int room);

} // namespace Symbols

#pragma once

#include <QRect>
#include <QSize>

class MenuView;

// Where the popover goes beside the tray icon, inside what the screen leaves free.
namespace PopoverPlacement {

// Where the popover goes beside the tray icon `anchor`, inside `available` (the screen less its
// panels and docks), for the height it wants and the least it can be: below an icon in the upper
// half, above one in the lower half (the other side when only that has the room), never over
// the icon while its least fits beside it, and no higher than the room there is.
QRect geometry(const QRect& anchor, const QSize& wanted, int least, const QRect& available);
// Sizes and places the popover beside `anchor` inside `available`, now and whenever its content
// changes while it is open.
void placeBeside(MenuView& popover, const QRect& anchor, const QRect& available);

} // namespace PopoverPlacement

// Where the popover goes beside the tray icon, inside what the screen leaves free.
#include "shell/TallydayApp.h"

#include <algorithm>

QRect TallydayApp::popoverGeometry(const QRect& anchor, const QSize& wanted, int least, const QRect& available)
{
    constexpr int gap = 4;
    const int width = std::min(wanted.width(), available.width());
    const int belowTop = std::max(anchor.bottom() + 1 + gap, available.top());
    const int aboveBottom = std::min(anchor.top() - gap, available.bottom() + 1);
    const int roomBelow = available.bottom() + 1 - belowTop;
    const int roomAbove = aboveBottom - available.top();
    // Below an icon in the upper half of the screen, above one in the lower half; on the other side
    // when the popover does not fit whole and that side has more room.
    bool below = anchor.center().y() < available.center().y();
    const int preferred = below ? roomBelow : roomAbove;
    const int other = below ? roomAbove : roomBelow;
    if (preferred < wanted.height() && other > preferred)
        below = !below;
    const int room = below ? roomBelow : roomAbove;
    QRect geometry(0, 0, width, 0);
    if (room >= wanted.height() || room >= least) {
        // Beside the icon, never over it: as high as it wants, or as the room there is.
        geometry.setHeight(std::min(wanted.height(), room));
        geometry.moveTop(below ? belowTop : aboveBottom - geometry.height());
    } else {
        // Not even its least fits beside the icon: over it, inside the screen.
        geometry.setHeight(std::min(wanted.height(), available.height()));
        geometry.moveTop(std::clamp(
            anchor.center().y() - geometry.height() / 2, available.top(), available.bottom() + 1 - geometry.height()));
    }
    // Centred on the icon as far as the screen allows.
    geometry.moveLeft(std::clamp(anchor.center().x() - width / 2, available.left(), available.right() + 1 - width));
    return geometry;
}

void TallydayApp::placeBeside(MenuView& popover, const QRect& anchor, const QRect& available)
{
    popover.setPlacement([anchor, available](const QSize& wanted, int least) -> std::optional<QRect> {
        return popoverGeometry(anchor, wanted, least, available);
    });
    popover.fitToContent();
}

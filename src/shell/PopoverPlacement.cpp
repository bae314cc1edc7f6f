#include "shell/PopoverPlacement.h"

#include "shell/MenuView.h"

#include <algorithm>

namespace PopoverPlacement {

QRect geometry(const QRect& anchor, const QSize& wanted, int least, const QRect& available)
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
    QRect placed(0, 0, width, 0);
    if (room >= wanted.height() || room >= least) {
        // Beside the icon, never over it: as high as it wants, or as the room there is.
        placed.setHeight(std::min(wanted.height(), room));
        placed.moveTop(below ? belowTop : aboveBottom - placed.height());
    } else {
        // Not even its least fits beside the icon: over it, inside the screen.
        placed.setHeight(std::min(wanted.height(), available.height()));
        placed.moveTop(std::clamp(
            anchor.center().y() - placed.height() / 2, available.top(), available.bottom() + 1 - placed.height()));
    }
    // Centred on the icon as far as the screen allows.
    placed.moveLeft(std::clamp(anchor.center().x() - width / 2, available.left(), available.right() + 1 - width));
    return placed;
}

void placeBeside(MenuView& popover, const QRect& anchor, const QRect& available)
{
    popover.setPlacement([anchor, available](const QSize& wanted, int least) -> std::optional<QRect> {
        return geometry(anchor, wanted, least, available);
    });
    popover.fitToContent();
}

} // namespace PopoverPlacement

#pragma once

#include "ui/Color.h"

#include <QHash>
#include <QImage>
#include <QRect>

// The strongest contrast drawn in `area` of `image` against the colour most of the area has: what a
// text or a symbol drawn there reads at against its background (its strokes reach their full colour
// somewhere, even anti-aliased).
inline double drawnContrast(const QImage& image, const QRect& area)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRect inside = area.intersected(rgb.rect());
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[rgb.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, Color::contrast(QColor(it.key()), QColor(background)));
    return best;
}

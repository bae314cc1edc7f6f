#pragma once

// The palettes the bar charts are checked against: the toolkit's light and the program's dark
// appearance, and for each a desktop accent that sits near the edge of being seen (a pale accent on
// a light window, a deep one on a dark window).

#include "ui/Color.h"

#include <QList>
#include <QPair>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

inline QList<QPair<QString, QPalette>> barPalettes()
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette light = fusion->standardPalette();
    QPalette paleAccent = light;
    paleAccent.setColor(QPalette::Window, QColor(0xef, 0xf0, 0xf1));
    paleAccent.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    QPalette dark = Color::darkPalette();
    QPalette deepAccent = dark;
    deepAccent.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    deepAccent.setColor(QPalette::Highlight, QColor(0x1c, 0x71, 0xd8));
    return { { QStringLiteral("light"), light }, { QStringLiteral("light, pale accent"), paleAccent },
        { QStringLiteral("dark"), dark }, { QStringLiteral("dark, deep accent"), deepAccent } };
}

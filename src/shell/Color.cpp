/*
 * Chooses text colours to suit a palette, which counts as dark when its active window background
 * is less light than its window text; secondary text follows that test.
 */
#include "shell/Color.h"

#include <QGuiApplication>
#include <QWidget>

bool Color::isDark(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    return window.lightnessF() < text.lightnessF();
}

QColor Color::secondaryText(const QPalette& palette)
{
    if (isDark(palette))
        return QColor::fromRgbF(0.66f, 0.66f, 0.66f, 1.0f);
    return QColor(107, 107, 112);
}

QColor Color::secondaryText()
{
    return secondaryText(QGuiApplication::palette());
}

void Color::setTextColour(QWidget* widget, const QColor& colour)
{
    // Only the WindowText role is replaced; the widget's other colours stay as they were.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

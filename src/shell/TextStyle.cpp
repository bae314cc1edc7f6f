/*
 * Each named text style is the application's default font at a fixed pixel size, from 11
 * (subheadline) to 17 (title2).
 */
#include "shell/TextStyle.h"

#include <QGuiApplication>

namespace {

QFont sized(int pixels)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    return font;
}

} // namespace

namespace TextStyle {

QFont body()
{
    return sized(13);
}
QFont title2()
{
    return sized(17);
}
QFont title3()
{
    return sized(15);
}
QFont subheadline()
{
    return sized(11);
}

} // namespace TextStyle

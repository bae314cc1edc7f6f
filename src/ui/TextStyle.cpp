#include "ui/TextStyle.h"

#include <QGuiApplication>

namespace TextStyle {

QFont sized(int pixels, bool bold)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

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
QFont caption()
{
    return sized(10);
}

} // namespace TextStyle

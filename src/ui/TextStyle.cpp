#include "ui/TextStyle.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QWidget>

namespace {

// Sets the body font on the widgets that would otherwise follow the application font.
class FontKeeper : public QObject {
public:
    using QObject::QObject;

    static bool followsApplicationFont(const QWidget* widget)
    {
        for (const QWidget* w = widget; w; w = w->parentWidget()) {
            if (w->testAttribute(Qt::WA_SetFont))
                return false;
            if (w->isWindow())
                break;
        }
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (followsApplicationFont(widget))
                widget->setFont(TextStyle::body());
        }
        return false;
    }
};

} // namespace

namespace TextStyle {

QString family()
{
    static const QString chosen = [] {
        const QString own = QStringLiteral("Noto Sans CJK KR");
        return QFontDatabase::hasFamily(own) ? own : QGuiApplication::font().family();
    }();
    return chosen;
}

QFont sized(int pixels, bool bold)
{
    QFont font(family());
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void keepOwnFonts()
{
    static FontKeeper* keeper = nullptr;
    if (keeper || !qApp)
        return;
    keeper = new FontKeeper(qApp);
    qApp->installEventFilter(keeper);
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

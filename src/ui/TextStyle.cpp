#include "ui/TextStyle.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

constexpr int kDesignBody = 13;

// Sets the body font on the widgets that would otherwise follow the application font.
class FontKeeper : public QObject {
public:
    using QObject::QObject;

    // The font a widget should be given, or none when it inherits one of the program's. Style
    // sheets break the inheritance: a widget with one, and the widgets right inside it, take the
    // application font instead of their parent's. Those get the font they would otherwise have
    // inherited.
    static std::optional<QFont> ownFontFor(const QWidget* widget)
    {
        bool styled = !qApp->styleSheet().isEmpty();
        for (const QWidget* w = widget; w && !styled; w = w->parentWidget()) {
            styled = !w->styleSheet().isEmpty();
            if (w->isWindow())
                break;
        }
        for (const QWidget* w = widget; w; w = w->parentWidget()) {
            if (w->testAttribute(Qt::WA_SetFont))
                return styled && w != widget ? std::optional<QFont>(w->font()) : std::nullopt;
            if (w->isWindow())
                break;
        }
        return TextStyle::body();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (const auto font = ownFontFor(widget))
                widget->setFont(*font);
        }
        return false;
    }
};

QString designFamily()
{
    const QString own = QStringLiteral("Noto Sans CJK KR");
    return QFontDatabase::hasFamily(own) ? own : QGuiApplication::font().family();
}

struct Measure {
    qreal scale = 1;
    QString family;
};

Measure& measure()
{
    static Measure current;
    return current;
}

} // namespace

namespace TextStyle {

QString family()
{
    Measure& m = measure();
    if (m.family.isEmpty())
        m.family = designFamily();
    return m.family;
}

qreal scale()
{
    return measure().scale;
}

int scaled(int designPixels)
{
    return int(std::lround(designPixels * scale()));
}

void followDesktop(const QFont& desktop, qreal dotsPerInch)
{
    const bool qtStandIn = desktop.family() == QLatin1String("Sans Serif") && desktop.pixelSize() <= 0
        && qFuzzyCompare(desktop.pointSizeF(), 9.0);
    if (qtStandIn) {
        followDesign();
        return;
    }
    const qreal pixels = desktop.pixelSize() > 0 ? qreal(desktop.pixelSize())
                                                 : desktop.pointSizeF() * (dotsPerInch > 0 ? dotsPerInch : 96) / 72;
    // Outside these bounds the desktop's figure is a mistake rather than a choice.
    measure().scale = pixels > 0 ? std::clamp(pixels / kDesignBody, 0.75, 3.0) : 1.0;
    // The desktop's family where it writes Korean; most Latin desktop fonts have no Hangul, and
    // a fallback picked letter by letter would mix faces within one word.
    const bool korean = QFontDatabase::writingSystems(desktop.family()).contains(QFontDatabase::Korean);
    measure().family = korean ? desktop.family() : designFamily();
}

void followDesign()
{
    measure() = Measure();
}

QFont sized(int designPixels, bool bold)
{
    QFont font(family());
    font.setPixelSize(std::max(1, scaled(designPixels)));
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
    return sized(kDesignBody);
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

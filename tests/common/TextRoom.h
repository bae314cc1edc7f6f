#pragma once

// Whether a window's texts get the room they need: every widget at least as large as the least it
// asks for, and every text it paints whole (not cut at the side of the widget or of the box it was
// drawn into). The painted texts are caught on their way to the screen, so a text a widget paints
// itself (a chart's figures, a list's column) is held to the same rule as a label's.

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QStringList>
#include <QTextItem>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace TextRoom {

namespace detail {

inline QString describe(const QObject* object)
{
    if (!object)
        return QStringLiteral("?");
    QString name = QString::fromLatin1(object->metaObject()->className());
    if (!object->objectName().isEmpty())
        name += QLatin1Char(' ') + object->objectName();
    else if (object->parent())
        name += QStringLiteral(" in ") + describe(object->parent());
    if (const auto* label = qobject_cast<const QLabel*>(object))
        name += QStringLiteral(" \"%1\"").arg(label->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(object))
        name += QStringLiteral(" \"%1\"").arg(button->text());
    return name;
}

// A one-line field scrolls a text longer than itself: showing a part of it is its design, as long
// as a field the user is not typing in shows the text's start.
inline bool scrollsByDesign(const QWidget* painted, bool cutAtTheStart)
{
    const auto* field = qobject_cast<const QLineEdit*>(painted);
    return field && field->fontMetrics().horizontalAdvance(field->text()) > field->contentsRect().width()
        && (!cutAtTheStart || field->hasFocus());
}

// Draws nothing: notes each text with the part of it that the clip leaves visible.
class Engine final : public QPaintEngine {
public:
    Engine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    { }

    QStringList cut;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override { }
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { }
    void drawPath(const QPainterPath&) override { }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override { }
    void drawRects(const QRectF*, int) override { }
    void drawRects(const QRect*, int) override { }
    void drawLines(const QLineF*, int) override { }
    void drawLines(const QLine*, int) override { }
    void drawEllipse(const QRectF&) override { }
    void drawEllipse(const QRect&) override { }
    void drawPoints(const QPointF*, int) override { }
    void drawPoints(const QPoint*, int) override { }

    void drawTextItem(const QPointF& origin, const QTextItem& item) override
    {
        if (item.width() <= 0)
            return;
        const QTransform toDevice = state->transform();
        const QRectF drawn = toDevice.mapRect(
            QRectF(origin.x(), origin.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        // What is left visible: the widget's own part of the window, and the painter's clip.
        QRegion visible = systemClip();
        if (visible.isEmpty())
            visible = QRegion(-1000000, -1000000, 2000000, 2000000);
        QPainter* painter = this->painter();
        if (painter && painter->hasClipping())
            visible &= toDevice.map(painter->clipRegion());
        // Only the sides count: a row that a scrolled list shows in part is cut at the top or
        // the bottom on purpose.
        const int middle = int(std::floor(drawn.center().y()));
        const QRect band(int(std::floor(drawn.left())), middle, std::max(1, int(std::ceil(drawn.width()))), 1);
        const QRegion shown = visible & band;
        if (shown.isEmpty())
            return; // wholly outside: scrolled away, not cut
        const int missing = band.width() - shown.boundingRect().width();
        if (missing <= 1)
            return;
        const QWidget* painted = painter ? dynamic_cast<const QWidget*>(painter->device()) : nullptr;
        if (scrollsByDesign(painted, shown.boundingRect().left() > band.left() + 1))
            return;
        cut.append(QStringLiteral("%1: \"%2\" needs %3 px, %4 px shown")
                       .arg(describe(painted), item.text())
                       .arg(band.width())
                       .arg(shown.boundingRect().width()));
    }
};

// A device of the window's size at the screen's resolution, so that every text is laid out
// exactly as on screen.
class Device final : public QPaintDevice {
public:
    explicit Device(QSize size)
        : m_size(size)
    { }

    Engine engine;

    QPaintEngine* paintEngine() const override { return const_cast<Engine*>(&engine); }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int dpi = screen ? qRound(screen->logicalDotsPerInch()) : 96;
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return qRound(m_size.width() * 25.4 / dpi);
        case PdmHeightMM:
            return qRound(m_size.height() * 25.4 / dpi);
        case PdmNumColors:
            return std::numeric_limits<int>::max();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
};

} // namespace detail

// The texts that `window` paints cut at a side, each with who painted it and how much of it shows.
// What its scroll areas hold is looked at whole, the part scrolled out of view too.
inline QStringList cutTexts(QWidget* window)
{
    QStringList found;
    QList<QWidget*> roots { window };
    for (auto* scroll : window->findChildren<QScrollArea*>())
        if (scroll->isVisible() && scroll->widget())
            roots.append(scroll->widget());
    for (QWidget* root : roots) {
        detail::Device device(root->size());
        root->render(&device);
        found += device.engine.cut;
    }
    found.removeDuplicates();
    return found;
}

// The widgets inside `root` that got less width or height than the least they ask for.
inline QStringList squeezed(QWidget* root)
{
    QStringList found;
    for (auto* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible() || qobject_cast<QScrollArea*>(widget->parentWidget()))
            continue;
        const QSizePolicy policy = widget->sizePolicy();
        const QSize least = widget->minimumSizeHint();
        if (policy.horizontalPolicy() != QSizePolicy::Ignored
            && widget->width() < std::min(least.width(), widget->maximumWidth()))
            found.append(QStringLiteral("%1: width %2 < %3")
                             .arg(detail::describe(widget))
                             .arg(widget->width())
                             .arg(least.width()));
        if (policy.verticalPolicy() != QSizePolicy::Ignored
            && widget->height() < std::min(least.height(), widget->maximumHeight()))
            found.append(QStringLiteral("%1: height %2 < %3")
                             .arg(detail::describe(widget))
                             .arg(widget->height())
                             .arg(least.height()));
    }
    return found;
}

// Both of the above: empty when every text of the window has its room.
inline QStringList problems(QWidget* window)
{
    return squeezed(window) + cutTexts(window);
}

} // namespace TextRoom

#include "ui/ListScrollArea.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QFrame>
#include <QLayout>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// Keeps the focused widget of a scroll area's content in view. A field that takes the focus as it
// is added has no place yet: the list lays it out, and the window around grows, a moment later. So
// the focus is revealed once the events of the moment are through, and again whenever the content
// or the view changes size while the focus is inside.
class FocusInView : public QObject {
public:
    explicit FocusInView(QScrollArea* area)
        : QObject(area)
        , m_area(area)
    {
        area->viewport()->installEventFilter(this);
        if (area->widget())
            area->widget()->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (holds(now))
                revealLater();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            // The content the area is given later.
            if (watched == m_area->viewport())
                if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
                    child->installEventFilter(this);
            break;
        case QEvent::Resize:
        case QEvent::LayoutRequest:
            if (holds(QApplication::focusWidget()))
                revealLater();
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool holds(const QWidget* widget) const
    {
        return widget && m_area->widget() && m_area->widget()->isAncestorOf(widget);
    }

    void revealLater()
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            if (QWidget* focus = QApplication::focusWidget(); holds(focus))
                ListScrollArea::reveal(focus);
        });
    }

    QScrollArea* m_area;
    bool m_pending = false;
};

} // namespace

ListScrollArea::ListScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    keepFocusInView(this);
}

void ListScrollArea::keepFocusInView(QScrollArea* area)
{
    new FocusInView(area);
}

void ListScrollArea::reveal(QWidget* widget, int margin)
{
    // The innermost area first: the areas around it then see the widget where it now shows.
    for (QWidget* holder = widget->parentWidget(); holder; holder = holder->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(holder);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(widget))
            continue;
        // Whatever was laid out since the last turn of the event loop takes its place first.
        if (QLayout* layout = area->widget()->layout())
            layout->activate();
        // The whole widget, not only a field's caret, which is what ensureWidgetVisible would show:
        // its bottom edge, then its top, which wins where the widget is higher than the view.
        const QRect rect(widget->mapTo(area->widget(), QPoint(0, 0)), widget->size());
        area->ensureVisible(rect.left(), rect.bottom() + 1, 0, margin);
        area->ensureVisible(rect.left(), rect.top(), 0, margin);
    }
}

void ListScrollArea::setHeights(int full, int least)
{
    setMaximumHeight(full);
    setMinimumHeight(std::min(full, least));
}

QSize ListScrollArea::sizeHint() const
{
    // Until its owner sets the heights, the list asks what a plain scroll area would (its content,
    // up to a couple of dozen lines): the unset maximum would ask for a window higher than any
    // screen at a layout pass that comes first.
    if (maximumHeight() >= QWIDGETSIZE_MAX)
        return QScrollArea::sizeHint();
    return { QScrollArea::sizeHint().width(), maximumHeight() };
}

QSize ListScrollArea::minimumSizeHint() const
{
    return { QScrollArea::minimumSizeHint().width(), minimumHeight() };
}

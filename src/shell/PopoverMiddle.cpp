#include "shell/PopoverMiddle.h"

#include "ui/ListScrollArea.h"
#include "ui/TextStyle.h"

#include <QEvent>
#include <QFrame>
#include <QLayout>

#include <algorithm>

PopoverMiddle::PopoverMiddle(QWidget* content, int width)
    : m_width(width)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The content is sized here, not by the scroll area: it may be made lower than it wants, so
    // its lists shrink, but never lower than its least, below which it scrolls.
    setWidgetResizable(false);
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    // A field or button reached with the keyboard (or a line just added) is scrolled into view,
    // in the middle and in the list that holds it.
    ListScrollArea::keepFocusInView(this);
}

void PopoverMiddle::watch(QWidget* inside)
{
    inside->installEventFilter(this);
    m_watched.append(inside);
}

void PopoverMiddle::remeasure(QWidget* changed)
{
    for (QWidget* holder = changed; holder && holder != viewport(); holder = holder->parentWidget()) {
        if (holder != changed && holder->layout())
            holder->layout()->invalidate();
        if (holder != widget())
            holder->updateGeometry();
    }
    updateGeometry();
}

QSize PopoverMiddle::sizeHint() const
{
    return { m_width, wanted(m_width) };
}

QSize PopoverMiddle::minimumSizeHint() const
{
    return { m_width, std::min(wanted(m_width), TextStyle::scaled(40)) };
}

bool PopoverMiddle::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize)
        fitContent();
    return QScrollArea::viewportEvent(event);
}

bool PopoverMiddle::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()) {
        // What changed inside (a line added to the editor) may not reach the holders around it,
        // which keep the height they last computed: they are measured again, up to the middle.
        remeasure(static_cast<QWidget*>(watched));
        fitContent();
    }
    return QScrollArea::eventFilter(watched, event);
}

int PopoverMiddle::wanted(int width) const
{
    const QLayout* layout = widget()->layout();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

int PopoverMiddle::least(int width) const
{
    const QLayout* layout = widget()->layout();
    return layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(width)
                                       : layout->totalMinimumSize().height();
}

void PopoverMiddle::fitContent()
{
    const int width = viewport()->width();
    const QSize size(width, std::max(viewport()->height(), least(width)));
    if (widget()->size() != size)
        widget()->resize(size);
    // A layout that was not laid out since it last changed tells nobody of its next change: the
    // watched parts are laid out now, so their next change arrives here.
    m_watched.removeAll(nullptr);
    for (QWidget* inside : std::as_const(m_watched))
        if (inside->layout() && inside->isVisible())
            inside->layout()->activate();
}

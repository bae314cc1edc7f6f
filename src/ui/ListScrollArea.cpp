#include "ui/ListScrollArea.h"

#include <QFrame>

#include <algorithm>

ListScrollArea::ListScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ListScrollArea::setHeights(int full, int least)
{
    setMaximumHeight(full);
    setMinimumHeight(std::min(full, least));
}

QSize ListScrollArea::sizeHint() const
{
    return { QScrollArea::sizeHint().width(), maximumHeight() };
}

QSize ListScrollArea::minimumSizeHint() const
{
    return { QScrollArea::minimumSizeHint().width(), minimumHeight() };
}

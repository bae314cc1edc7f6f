/*
 * A fixed 7×7 widget painted as a filled circle in the colour of the current capture status. It
 * starts in the recording colour, and setStatus repaints only when the colour changes.
 */
#include "shell/StatusDot.h"

#include <QPainter>

StatusDot::StatusDot(QWidget* parent)
    : QWidget(parent)
    , m_colour(colour(CaptureStatus::recording()))
{
    setFixedSize(7, 7);
}

QColor StatusDot::colour(const CaptureStatus& status)
{
    // Failing has a colour of its own; idle, excluded-app and off-hours, and any value outside the
    // switch, fall to the grey below.
    switch (status.kind) {
    case CaptureStatus::Case::paused:
        return QColor(255, 149, 0);
    case CaptureStatus::Case::recording:
        return QColor(52, 199, 89);
    case CaptureStatus::Case::failing:
        return QColor(255, 59, 48);
    case CaptureStatus::Case::idle:
    case CaptureStatus::Case::excludedApp:
    case CaptureStatus::Case::offHours:
        break;
    }
    return QColor(142, 142, 147);
}

void StatusDot::setStatus(const CaptureStatus& status)
{
    const QColor next = colour(status);
    // Idle to off-hours keeps the same grey, so no repaint is asked for.
    if (next == m_colour)
        return;
    m_colour = next;
    update();
}

void StatusDot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_colour);
    // No pen, so the fill covers the whole 7×7 rectangle.
    painter.drawEllipse(rect());
}

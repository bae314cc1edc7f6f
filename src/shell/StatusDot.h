#pragma once

#include "capture/CaptureStatus.h"

#include <QColor>
#include <QWidget>

// The small filled circle before a status line: orange while paused, green while recording, grey
// otherwise.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(QWidget* parent = nullptr);

    static QColor colour(const CaptureStatus& status);

    void setStatus(const CaptureStatus& status);
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
};

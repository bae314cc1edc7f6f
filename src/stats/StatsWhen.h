#pragma once

#include "stats/UsageStats.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

// When the user worked: for a period of two days or more a heat map of days × hours, each cell
// coloured by the minutes recorded in that hour; for one day the ribbon of the day's
// applications from the first to the last recorded moment. Draws everything from its two values.
class StatsWhen : public QWidget {
    Q_OBJECT
public:
    StatsWhen(const UsageStats& stats, const QList<QDateTime>& days, QWidget* parent = nullptr);

    // The hours the heat map shows: from the smaller of 9 and the first recorded hour to the larger
    // of 18 and the last one.
    static std::pair<int, int> hours(const UsageStats& stats);
    // The colour of a cell of `minutes`.
    static QColor heatColour(double minutes, const QPalette& palette);
    // "월요일 9시 · 42분".
    static QString cellHelp(const QDateTime& day, int hour, double minutes);

    bool showsHeatmap() const { return m_days.size() >= 2; }
    // The number of day lines the heat map draws.
    int dayLines() const;
    // Where the heat map draws the cell of day `line` and `hour`, in the widget's coordinates.
    QRect cellRect(int line, int hour) const;
    // The ribbon's bar and every segment's stretch on it (unclipped), in the day's order.
    QRectF ribbonRect() const;
    QList<QRectF> segmentRects() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    int titleHeight() const;
    int headerHeight() const;
    // The weekday column: as wide as its widest name in the font it is drawn in. Asked for every
    // cell drawn, so worked out once for each font.
    int labelWidth() const;
    static QString dayLabel(const QDateTime& day);
    void paintHeatmap(QPainter& painter);
    void paintRibbon(QPainter& painter);

    UsageStats m_stats;
    QList<QDateTime> m_days;
    QStringList m_dayLabels; // dayLabel of each of m_days, read once: the time zone is read from disk
    mutable QFont m_labelFont;
    mutable int m_labelWidth = -1; // in m_labelFont
};

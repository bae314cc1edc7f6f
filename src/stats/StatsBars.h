#pragma once

#include "stats/UsageStats.h"

#include <QWidget>

// A titled list of ranked rows, one bar per row with the row's name and time and, for
// applications, its icon. Holds only the values it was given and draws everything from them.
class StatsBars : public QWidget {
    Q_OBJECT
public:
    StatsBars(const QString& title, const QList<UsageStats::Row>& rows, const UsageStats& stats, bool showsIcons,
        QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    const QList<UsageStats::Row>& rows() const { return m_rows; }
    bool showsIcons() const { return m_showsIcons; }

    // The largest seconds among the rows, at least 1.
    static double scale(const QList<UsageStats::Row>& rows);
    // The bar's length in a track: track × seconds ÷ scale, at least 4.
    static double barLength(double track, double seconds, double scale);
    // The width of the name field, in proportion to the text (a longer name is cut in the middle).
    int nameWidth() const;
    // The width of the time column: the widest of the rows' times, and of a two-digit hour, in the
    // font they are drawn in, so the lists of one page line up and no figure loses a digit.
    int timeWidth() const;
    // The bar's fill: "기타" the faint text colour; applications their tint; projects the accent at
    // strength 0.7. Every fill stands out at 3:1 against the window.
    QColor barColour(const QString& name) const;
    // Where row `index` draws its bar, in the widget's coordinates.
    QRectF barRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int titleHeight() const;
    int lineHeight() const;
    QRect lineRect(int index) const;

    QString m_title;
    QList<UsageStats::Row> m_rows;
    UsageStats m_stats;
    bool m_showsIcons;
};

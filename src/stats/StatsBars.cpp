/*
 * Draws a titled list of rows. A title band sits on top. Below it, each row shows an optional
 * icon, its name cut in the middle, a rounded bar and its time aligned right. Each row's place
 * comes from lineRect, and barRect builds on it, so the bar geometry that callers query is the
 * same one paintEvent fills. Bars are scaled to the largest row's seconds. The time column is
 * sized from every row's text, so it lines up across lists.
 */
#include "stats/StatsBars.h"

#include "stats/StatsStyle.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// One gap, used between rows, between the columns and below the title.
constexpr int kLineGap = 10;
constexpr int kLineHeight = 22;
constexpr int kIconSide = 22;
constexpr double kBarHeight = 10;

} // namespace

StatsBars::StatsBars(
    const QString& title, const QList<UsageStats::Row>& rows, const UsageStats& stats, bool showsIcons, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_rows(rows)
    , m_stats(stats)
    , m_showsIcons(showsIcons)
{
    // The height is fixed because sizeHint gives exactly the height the rows need, which depends
    // only on the row count.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double StatsBars::scale(const QList<UsageStats::Row>& rows)
{
    // Starting at 1 means an empty list, or one where every row has zero seconds, still gives a
    // divisor of 1 and never zero.
    double largest = 1;
    for (const auto& row : rows)
        largest = std::max(largest, row.seconds);
    return largest;
}

double StatsBars::barLength(double track, double seconds, double scale)
{
    // Zero-second rows still show a 4-pixel stub. Example: a 300-pixel track, 600 seconds and a
    // scale of 1800 give 100 pixels; 0 seconds gives 4.
    return std::max(track * seconds / scale, 4.0);
}

QColor StatsBars::barColour(const QString& name) const
{
    // The folded "기타" row is checked before the icon flag, so it gets the faint fill in either
    // kind of list.
    if (name == QLatin1String("기타"))
        return StatsStyle::rest(palette());
    if (m_showsIcons)
        return StatsStyle::tint(name, m_stats, palette());
    return StatsStyle::shade(palette(), 0.7);
}

int StatsBars::titleHeight() const
{
    return QFontMetrics(StatsStyle::headline()).height();
}

int StatsBars::lineHeight() const
{
    return std::max(kLineHeight, QFontMetrics(TextStyle::body()).height());
}

int StatsBars::nameWidth() const
{
    // At unit scale, 130 + 22 icon + 10 gap equals 162, so the track starts at the same x whether
    // or not icons are shown.
    return TextStyle::scaled(m_showsIcons ? 130 : 162);
}

int StatsBars::timeWidth() const
{
    const QFontMetrics metrics(TextStyle::body());
    // The 99-hour-59-minute reference sets a floor, so lists with only short times still get a
    // column as wide as a two-digit hour.
    int widest = metrics.horizontalAdvance(StatsStyle::duration(99 * 3600 + 59 * 60));
    for (const auto& row : m_rows)
        widest = std::max(widest, metrics.horizontalAdvance(StatsStyle::duration(row.seconds)));
    return widest + 1;
}

QRect StatsBars::lineRect(int index) const
{
    // Row i starts below the title and one gap, then steps by a line and a gap. With a title of 17
    // and lines of 22, row 0 is at 27 and row 1 at 59.
    return QRect(0, titleHeight() + kLineGap + index * (lineHeight() + kLineGap), width(), lineHeight());
}

QRectF StatsBars::barRect(int index) const
{
    const QRect line = lineRect(index);
    const int trackLeft = (m_showsIcons ? kIconSide + kLineGap : 0) + nameWidth() + kLineGap;
    // This is clamped at zero on a narrow widget; barLength still returns its 4-pixel minimum.
    const int trackWidth = std::max(0, line.width() - trackLeft - kLineGap - timeWidth());
    // An index past the rows counts as zero seconds.
    const double length = barLength(trackWidth, index < m_rows.size() ? m_rows[index].seconds : 0, scale(m_rows));
    // The bar is centred on the row's middle; the half pixel offsets the integer centre.
    return QRectF(trackLeft, line.center().y() + 0.5 - kBarHeight / 2, length, kBarHeight);
}

QSize StatsBars::sizeHint() const
{
    const int lines = int(m_rows.size());
    // This equals the bottom of the last lineRect: title + gap + (n−1)(line + gap) + line.
    return { 480, titleHeight() + lines * (lineHeight() + kLineGap) };
}

QSize StatsBars::minimumSizeHint() const
{
    // The minimum width is the icon column, the name column, three gaps, a 40-pixel track and the
    // time column.
    return { (m_showsIcons ? kIconSide + kLineGap : 0) + nameWidth() + 3 * kLineGap + 40 + timeWidth(),
        sizeHint().height() };
}

void StatsBars::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor secondary = StatsStyle::secondary(palette());

    painter.setFont(StatsStyle::headline());
    painter.setPen(text);
    painter.drawText(QRect(0, 0, width(), titleHeight()), Qt::AlignLeft | Qt::AlignVCenter, m_title);

    const QFont body = TextStyle::body();
    // The time width is computed once per paint, since it scans every row.
    const int timeColumn = timeWidth();
    for (int i = 0; i < m_rows.size(); ++i) {
        const UsageStats::Row& row = m_rows[i];
        const QRect line = lineRect(i);
        int x = 0;
        if (m_showsIcons) {
            const QRect iconRect(x, line.center().y() + 1 - kIconSide / 2, kIconSide, kIconSide);
            // Without a desktop icon, a generic symbol is drawn inset by 2 pixels on each side.
            if (const auto icon = StatsStyle::icon(row.name, m_stats))
                icon->paint(&painter, iconRect);
            else
                Symbols::icon(QStringLiteral("app"), secondary).paint(&painter, iconRect.adjusted(2, 2, -2, -2));
            x += kIconSide + kLineGap;
        }
        painter.setFont(body);
        painter.setPen(text);
        const QRect nameRect(x, line.top(), nameWidth(), line.height());
        painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(body).elidedText(row.name, Qt::ElideMiddle, nameRect.width()));

        QPainterPath bar;
        const QRectF barArea = barRect(i);
        bar.addRoundedRect(barArea, kBarHeight / 2, kBarHeight / 2);
        painter.fillPath(bar, barColour(row.name));

        painter.setPen(secondary);
        // The column's right edge is line.right() + 1, which is the widget's width, so times align
        // flush right.
        painter.drawText(QRect(line.right() + 1 - timeColumn, line.top(), timeColumn, line.height()),
            Qt::AlignRight | Qt::AlignVCenter, StatsStyle::duration(row.seconds));
    }
}

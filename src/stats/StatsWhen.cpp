/*
 * Draws the statistics page's "언제 일했나" card: a title, then either an hour-by-day heatmap or, when
 * showsHeatmap does not hold, one day's ribbon of application segments with its start and end
 * times. Every position comes from one stack: title height, kGap, then the chart. cellRect and
 * ribbonRect derive from it for painting and hit testing, and sizeHint adds up the same pieces, so
 * the drawn chart and the requested size agree. The hour columns come from hours(), which is
 * recomputed from the statistics on each use. Day labels are built once in the constructor, and
 * the label column's width is cached per caption font.
 */
#include "stats/StatsWhen.h"

#include "stats/StatsStyle.h"
#include "ui/TextStyle.h"

#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kGap = 8; // between the title and the chart, and the ribbon and its times
// Space between adjacent cells, both across and down, and under the hour header.
constexpr int kLineGap = 3;
constexpr int kLabelWidth = 26; // at the least; wider where the weekday's name needs it
// Side of a square heatmap cell; a row or column advances by kCell + kLineGap = 23.
constexpr int kCell = 20;
// Side of a square legend swatch.
constexpr int kSwatch = 11;
constexpr int kRibbonHeight = 24;

// The day's start is taken to the system time zone before its date is read, so labels name the
// local calendar day.
QDate localDate(const QDateTime& day)
{
    return day.toTimeZone(QTimeZone::systemTimeZone()).date();
}

} // namespace

StatsWhen::StatsWhen(const UsageStats& stats, const QList<QDateTime>& days, QWidget* parent)
    : QWidget(parent)
    , m_stats(stats)
    , m_days(days)
{
    // The height is fixed at sizeHint's height; only the width follows the page.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    // Labels are built here once; labelWidth measures these stored strings rather than formatting
    // again.
    for (const QDateTime& day : m_days)
        m_dayLabels.append(dayLabel(day));
}

// Starts from 9–18 and widens to any hour with minutes in any day. Activity at 7 and 21 gives {7,
// 21}; no activity keeps {9, 18}. Only the first 24 entries of a row are looked at.
std::pair<int, int> StatsWhen::hours(const UsageStats& stats)
{
    int first = 9;
    int last = 18;
    for (const auto& day : stats.minutesByDayHour) {
        for (int h = 0; h < std::min<qsizetype>(24, day.size()); ++h) {
            if (day[h] > 0) {
                first = std::min(first, h);
                last = std::max(last, h);
            }
        }
    }
    return { first, last };
}

QColor StatsWhen::heatColour(double minutes, const QPalette& palette)
{
    // Opacity grows with the minutes and caps at an hour: 30 minutes gives 0.5 × 0.8 + 0.2 = 0.6,
    // and 60 or more gives 1.0. An empty hour is a faint secondary tint.
    if (minutes > 0)
        return StatsStyle::withOpacity(StatsStyle::accent(palette), std::min(1.0, minutes / 60) * 0.8 + 0.2);
    return StatsStyle::withOpacity(StatsStyle::secondary(palette), 0.1);
}

QString StatsWhen::cellHelp(const QDateTime& day, int hour, double minutes)
{
    // The minutes are truncated, not rounded: hour 14 with 42.7 minutes reads "…14시 · 42분".
    return QLocale().toString(localDate(day), QStringLiteral("dddd")) + QLatin1Char(' ') + QString::number(hour)
        + QStringLiteral("시 · ") + QString::number(qint64(std::trunc(minutes))) + QStringLiteral("분");
}

int StatsWhen::dayLines() const
{
    // Bounds every row loop. m_dayLabels has one entry per day, so indexing it and
    // minutesByDayHour below this count stays in range.
    return int(std::min(m_days.size(), m_stats.minutesByDayHour.size()));
}

int StatsWhen::titleHeight() const
{
    return QFontMetrics(StatsStyle::headline()).height();
}

int StatsWhen::headerHeight() const
{
    return std::max(QFontMetrics(StatsStyle::smallCaption()).height(), 12);
}

int StatsWhen::labelWidth() const
{
    const QFont font = TextStyle::caption();
    // Recomputed only when the caption font differs from the one last measured.
    if (m_labelWidth >= 0 && font == m_labelFont)
        return m_labelWidth;
    const QFontMetrics metrics(font);
    int widest = 0;
    for (int line = 0; line < dayLines(); ++line)
        widest = std::max(widest, metrics.horizontalAdvance(m_dayLabels[line]));
    m_labelFont = font;
    // At least kLabelWidth, otherwise the widest label plus 4 pixels of slack.
    m_labelWidth = std::max(kLabelWidth, widest + 4);
    return m_labelWidth;
}

QString StatsWhen::dayLabel(const QDateTime& day)
{
    return QLocale().toString(localDate(day), QStringLiteral("ddd"));
}

QRect StatsWhen::cellRect(int line, int hour) const
{
    const int first = hours(m_stats).first;
    // The rows start under the title, the gap, the hour header and one line gap.
    const int top = titleHeight() + kGap + headerHeight() + kLineGap + line * (kCell + kLineGap);
    // With a 26-pixel label column, the cell one hour after `first` starts at 26 + 3 + 23 = 52.
    const int left = labelWidth() + kLineGap + (hour - first) * (kCell + kLineGap);
    return QRect(left, top, kCell, kCell);
}

QRectF StatsWhen::ribbonRect() const
{
    return QRectF(0, titleHeight() + kGap, width(), kRibbonHeight);
}

QList<QRectF> StatsWhen::segmentRects() const
{
    // Only the first day's segments are drawn; with none there is no ribbon.
    if (m_stats.segmentsByDay.isEmpty() || m_stats.segmentsByDay.first().isEmpty())
        return {};
    const QList<UsageStats::Segment>& segments = m_stats.segmentsByDay.first();
    const qint64 spanStart = segments.first().start.toMSecsSinceEpoch();
    // The span runs from the first segment's start to the last one's end, in seconds. Flooring it
    // at 1 keeps the scale finite when the span is zero.
    const double length = std::max(1.0, (segments.last().end.toMSecsSinceEpoch() - spanStart) / 1000.0);
    const QRectF bar = ribbonRect();
    const double scale = bar.width() / length;
    QList<QRectF> rects;
    rects.reserve(segments.size());
    for (const UsageStats::Segment& segment : segments) {
        const qint64 start = segment.start.toMSecsSinceEpoch();
        const double x = (start - spanStart) / 1000.0 * scale;
        // Each segment is at least one pixel wide. On an 8-hour span (28,800 s) over 576 pixels, a
        // 30-minute segment starting an hour in gets x = 72 and w = 36.
        const double w = std::max(1.0, (segment.end.toMSecsSinceEpoch() - start) / 1000.0 * scale);
        rects.append(QRectF(bar.left() + x, bar.top(), w, bar.height()));
    }
    return rects;
}

QSize StatsWhen::sizeHint() const
{
    const auto [first, last] = hours(m_stats);
    const int columns = last - first + 1;
    // The last cell ends at labelWidth + 3 + (columns − 1) × 23 + 20, which is exactly this width.
    const int width = labelWidth() + columns * (kCell + kLineGap);
    if (showsHeatmap()) {
        // The legend row is as tall as a swatch or a line of small caption, whichever is taller,
        // with 4 pixels above it. paintHeatmap adds the same 4.
        const int legend = 4 + std::max(kSwatch, QFontMetrics(StatsStyle::smallCaption()).height());
        return { width, titleHeight() + kGap + headerHeight() + kLineGap + dayLines() * (kCell + kLineGap) + legend };
    }
    // With neither a heatmap nor segments, only the title takes height.
    if (m_stats.segmentsByDay.isEmpty() || m_stats.segmentsByDay.first().isEmpty())
        return { width, titleHeight() };
    return { width, titleHeight() + kGap + kRibbonHeight + kGap + QFontMetrics(TextStyle::caption()).height() };
}

QSize StatsWhen::minimumSizeHint() const
{
    if (showsHeatmap())
        return sizeHint();
    // The ribbon scales to any width, so it may narrow to 120 pixels. The heatmap's cells have a
    // fixed size and need its full width.
    return { 120, sizeHint().height() };
}

void StatsWhen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(StatsStyle::headline());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(
        QRect(0, 0, width(), titleHeight()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("언제 일했나"));
    if (showsHeatmap())
        paintHeatmap(painter);
    else
        paintRibbon(painter);
}

void StatsWhen::paintHeatmap(QPainter& painter)
{
    const auto [first, last] = hours(m_stats);
    const QColor secondary = StatsStyle::secondary(palette());
    const QFont small = StatsStyle::smallCaption();

    painter.setFont(small);
    painter.setPen(secondary);
    const int headerTop = titleHeight() + kGap;
    for (int h = first; h <= last; ++h) {
        // Only every third hour is numbered, for example 9, 12 and 15. Each number's box reaches 4
        // pixels past its cell on both sides so two-digit hours fit.
        if (h % 3 != 0)
            continue;
        const QRect cell = cellRect(0, h);
        painter.drawText(
            QRect(cell.left() - 4, headerTop, cell.width() + 8, headerHeight()), Qt::AlignCenter, QString::number(h));
    }

    for (int line = 0; line < dayLines(); ++line) {
        const QRect firstCell = cellRect(line, first);
        painter.setFont(TextStyle::caption());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(
            QRect(0, firstCell.top(), labelWidth(), kCell), Qt::AlignLeft | Qt::AlignVCenter, m_dayLabels[line]);
        const auto& minutes = m_stats.minutesByDayHour[line];
        for (int h = first; h <= last; ++h) {
            QPainterPath cell;
            cell.addRoundedRect(QRectF(cellRect(line, h)), 4, 4);
            // A row shorter than the hour range counts the missing hours as zero minutes.
            painter.fillPath(cell, heatColour(h < minutes.size() ? minutes[h] : 0, palette()));
        }
    }

    // Legend: "적게", five swatches, "한 시간 내내".
    const QFontMetrics metrics(small);
    const int legendHeight = std::max(kSwatch, metrics.height());
    // The legend goes where a row after the last day would start.
    const int top = cellRect(dayLines(), first).top() - kLineGap + 4;
    int x = 29;
    painter.setFont(small);
    painter.setPen(secondary);
    const QString fewer = QStringLiteral("적게");
    painter.drawText(QRect(x, top, metrics.horizontalAdvance(fewer) + 1, legendHeight), Qt::AlignCenter, fewer);
    x += metrics.horizontalAdvance(fewer) + 1 + 5;
    // The swatches show the scale at 0, 15, 30, 45 and 60 minutes: opacities 0.1 (secondary), 0.4,
    // 0.6, 0.8 and 1.0.
    for (double minutes : { 0.0, 15.0, 30.0, 45.0, 60.0 }) {
        QPainterPath swatch;
        swatch.addRoundedRect(QRectF(x, top + (legendHeight - kSwatch) / 2.0, kSwatch, kSwatch), 3, 3);
        painter.fillPath(swatch, heatColour(minutes, palette()));
        x += kSwatch + 5;
    }
    const QString whole = QStringLiteral("한 시간 내내");
    painter.drawText(QRect(x, top, metrics.horizontalAdvance(whole) + 1, legendHeight), Qt::AlignCenter, whole);
}

void StatsWhen::paintRibbon(QPainter& painter)
{
    if (m_stats.segmentsByDay.isEmpty() || m_stats.segmentsByDay.first().isEmpty())
        return;
    const auto& segments = m_stats.segmentsByDay.first();
    const QRectF bar = ribbonRect();
    QPainterPath capsule;
    capsule.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    // The faint capsule shows the whole span, including gaps with no segment. The clip then rounds
    // the segments' ends to the capsule's shape.
    painter.fillPath(capsule, StatsStyle::withOpacity(StatsStyle::secondary(palette()), 0.12));
    painter.save();
    painter.setClipPath(capsule);
    // A pixel column shows the last segment that reaches into it, as each covers the ones before it.
    // Drawn column run by column run, a heavy day's tens of thousands of switches cost a few hundred
    // fills, not one each.
    const QList<QRectF> rects = segmentRects();
    const int left = int(std::floor(bar.left()));
    const int columns = std::max(0, int(std::ceil(bar.right())) - left);
    QList<qsizetype> shown(columns, -1);
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const int from = std::clamp(int(std::floor(rects[i].left())) - left, 0, columns);
        // A segment covers every pixel column it touches, at least partly. Clamping `to` at `from`
        // keeps the loop below from running backwards.
        const int to = std::clamp(int(std::ceil(rects[i].right())) - left, from, columns);
        for (int column = from; column < to; ++column)
            shown[column] = i;
    }
    for (int column = 0; column < columns;) {
        const qsizetype segment = shown[column];
        int end = column + 1;
        // A column no segment reached stays -1 and is left showing the capsule.
        if (segment < 0) {
            column = end;
            continue;
        }
        const QString& app = segments[segment].app;
        // Neighbouring columns of the same application are joined into one fill. Ten columns of
        // one application followed by one of another make two fills.
        while (end < columns && shown[end] >= 0 && segments[shown[end]].app == app)
            ++end;
        painter.fillRect(
            QRectF(left + column, bar.top(), end - column, bar.height()), StatsStyle::tint(app, m_stats, palette()));
        column = end;
    }
    painter.restore();

    painter.setFont(TextStyle::caption());
    painter.setPen(StatsStyle::secondary(palette()));
    // The span's start and end times are printed at the left and right ends of one line under the
    // ribbon.
    const int top = int(bar.bottom()) + kGap;
    const QRect times(0, top, width(), QFontMetrics(TextStyle::caption()).height());
    painter.drawText(times, Qt::AlignLeft | Qt::AlignVCenter, StatsStyle::time(segments.first().start));
    painter.drawText(times, Qt::AlignRight | Qt::AlignVCenter, StatsStyle::time(segments.last().end));
}

bool StatsWhen::event(QEvent* event)
{
    // Only heatmap cells have tooltips. The ribbon's tooltip events go to QWidget.
    if (event->type() == QEvent::ToolTip && showsHeatmap()) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto [first, last] = hours(m_stats);
        for (int line = 0; line < dayLines(); ++line) {
            for (int h = first; h <= last; ++h) {
                if (!cellRect(line, h).contains(help->pos()))
                    continue;
                const auto& minutes = m_stats.minutesByDayHour[line];
                // Passing the cell's rectangle hides the tooltip once the pointer leaves that
                // cell.
                QToolTip::showText(help->globalPos(), cellHelp(m_days[line], h, h < minutes.size() ? minutes[h] : 0),
                    this, cellRect(line, h));
                return true;
            }
        }
        // Outside every cell, any shown tooltip is hidden. Returning true keeps QWidget from
        // handling the event too.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

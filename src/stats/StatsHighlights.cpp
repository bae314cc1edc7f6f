/*
 * Turns a period's UsageStats into headline cards. cards() decides which cards appear, in a fixed
 * order; a card is left out when its figure is absent. The constructor lays the result out two to
 * a row. Each card is a CardView that paints its plate, title, symbol, value and caption itself.
 * The value shrinks before it is cut. shown() returns the same list the grid was built from.
 */
#include "stats/StatsHighlights.h"

#include "stats/StatsStyle.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QEvent>
#include <QGridLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>

#include <cmath>

namespace {

// One card, drawn whole: title and symbol, the value (shrinking to 0.6 of its size before it is
// cut) and the caption, on a faint rounded plate.
class CardView : public QWidget {
public:
    CardView(StatsHighlights::Card card, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_card(std::move(card))
    {
        // The minimum width of 10 lets the grid squeeze the columns freely; every text drawn is
        // elided to fit.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(10);
        // The height is fixed at the size hint, so every card in a row has the same height
        // whatever its text.
        setFixedHeight(sizeHint().height());
        setAccessibleName(m_card.title);
        setToolTip(QString());
    }

    QSize sizeHint() const override
    {
        const int title = QFontMetrics(TextStyle::subheadline()).height();
        const int value = QFontMetrics(valueFont(1.0)).height();
        // The height is 12 padding, the title, 4, the value at full size, 4, a caption as tall as
        // the title, then 12 padding. The 12s match the vertical inset paintEvent uses.
        return { 200, 12 + title + 4 + value + 4 + title + 12 };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(plate, StatsStyle::withOpacity(StatsStyle::secondary(palette()), 0.07));

        const QColor secondary = StatsStyle::secondary(palette());
        // Insets are 14 horizontally and 12 vertically, the same 12 that sizeHint reserves.
        const QRect inner = rect().adjusted(14, 12, -14, -12);
        const QFont small = TextStyle::subheadline();
        const int smallHeight = QFontMetrics(small).height();

        // Title row with the symbol at its end.
        const QRect symbolRect(inner.right() + 1 - 13, inner.top() + (smallHeight - 13) / 2, 13, 13);
        Symbols::icon(m_card.symbol, StatsStyle::accent(palette())).paint(&painter, symbolRect);
        painter.setFont(small);
        painter.setPen(secondary);
        // The title stops short of the 13-pixel symbol and a 6-pixel gap.
        const QRect titleRect(inner.left(), inner.top(), inner.width() - 13 - 6, smallHeight);
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(small).elidedText(m_card.title, Qt::ElideRight, titleRect.width()));

        // Value: the full size when it fits, else smaller down to 0.6, else cut.
        QFont value = valueFont(1.0);
        // The height is taken at full size, so the caption stays at the same y however far the
        // value shrinks.
        const int valueHeight = QFontMetrics(value).height();
        // Tries factors of 1.0, 0.95 and so on down to 0.6. The 1e-9 tolerance keeps rounding in
        // the repeated subtraction from skipping 0.6. If nothing fits, the last font tried is kept
        // and the elision below cuts the text.
        for (double factor = 1.0; factor >= 0.6 - 1e-9; factor -= 0.05) {
            value = valueFont(factor);
            if (QFontMetrics(value).horizontalAdvance(m_card.value) <= inner.width())
                break;
        }
        painter.setFont(value);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect valueRect(inner.left(), inner.top() + smallHeight + 4, inner.width(), valueHeight);
        painter.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(value).elidedText(m_card.value, Qt::ElideRight, inner.width()));

        painter.setFont(small);
        painter.setPen(secondary);
        const QRect captionRect(inner.left(), valueRect.bottom() + 1 + 4, inner.width(), smallHeight);
        painter.drawText(captionRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(small).elidedText(m_card.caption, Qt::ElideMiddle, inner.width()));
    }

private:
    static QFont valueFont(double factor)
    {
        QFont font = TextStyle::title2();
        // The size is 21 pixels × the scale × the factor, at least 1. At scale 1 and factor 0.6,
        // lround(12.6) gives 13.
        font.setPixelSize(std::max(1, int(std::lround(21 * factor * TextStyle::scale()))));
        font.setBold(true);
        return font;
    }

    StatsHighlights::Card m_card;
};

} // namespace

StatsHighlights::StatsHighlights(const UsageStats& stats, const QList<QDateTime>& days, QWidget* parent)
    : QWidget(parent)
    , m_cards(cards(stats, days))
{
    // The grid belongs to this widget and has two equally stretched columns. Card i goes to row
    // i/2, column i%2, so the fourth card (i = 3) lands at row 1, column 1.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < m_cards.size(); ++i) {
        const Card& c = m_cards[i];
        grid->addWidget(card(c.title, c.symbol, c.value, c.caption), i / 2, i % 2);
    }
}

QWidget* StatsHighlights::card(
    const QString& title, const QString& symbol, const QString& value, const QString& caption)
{
    return new CardView({ title, symbol, value, caption });
}

QString StatsHighlights::agentShare(double agent, double recorded)
{
    // With nothing recorded, the share is 0 and the result is "0%".
    const double share = recorded > 0 ? agent / recorded : 0;
    // From one time upward, the share shows one decimal: 5400 over 3600 gives "1.5배". Below that,
    // the percent is truncated, not rounded, so 0.999 shows 99%.
    if (share >= 1)
        return QStringLiteral("내 시간의 ") + QString::asprintf("%.1f", share) + QStringLiteral("배");
    return QStringLiteral("내 시간의 ") + QString::number(qint64(std::trunc(share * 100))) + QStringLiteral("%");
}

QList<StatsHighlights::Card> StatsHighlights::cards(const UsageStats& stats, const QList<QDateTime>& days)
{
    QList<Card> result;
    if (!stats.apps.isEmpty()) {
        // Uses whichever row comes first in stats.apps.
        const auto& first = stats.apps.first();
        result.append({ QStringLiteral("가장 오래 쓴 앱"), QStringLiteral("trophy"), first.name,
            StatsStyle::duration(first.seconds) });
    }
    // The value is the span's length in seconds. The caption is the app name and the start and end
    // times in local time.
    if (const auto& focus = stats.longestFocus) {
        result.append({ QStringLiteral("가장 길게 몰입"), QStringLiteral("scope"),
            StatsStyle::duration(focus->start.msecsTo(focus->end) / 1000.0),
            focus->name + QStringLiteral(" · ") + StatsStyle::time(focus->start) + QStringLiteral("–")
                + StatsStyle::time(focus->end) });
    }
    result.append({ QStringLiteral("앱 전환"), QStringLiteral("arrow.left.arrow.right"),
        QString::number(stats.switches) + QStringLiteral("번"),
        QStringLiteral("한 번에 평균 ") + StatsStyle::duration(stats.recorded / (stats.switches + 1)) });
    // This card and the switch card are always present, whatever the period held.
    result.append({ QStringLiteral("앞에 띄운 시간"), QStringLiteral("clock"), StatsStyle::duration(stats.recorded),
        QString::number(stats.apps.size()) + QStringLiteral("개 앱") });
    if (stats.agent > 0) {
        result.append({ QStringLiteral("에이전트가 일한 시간"), QStringLiteral("terminal"),
            StatsStyle::duration(stats.agent), agentShare(stats.agent, stats.recorded) });
    }
    if (stats.commits >= 1 && !stats.commitsByHour.isEmpty()) {
        int busiest = 0;
        // The strict comparison keeps the earliest hour on a tie.
        for (int h = 1; h < stats.commitsByHour.size(); ++h) {
            if (stats.commitsByHour[h] > stats.commitsByHour[busiest])
                busiest = h;
        }
        result.append({ QStringLiteral("커밋"), QStringLiteral("arrow.triangle.branch"),
            QString::number(stats.commits) + QStringLiteral("건"),
            QStringLiteral("가장 많이 남긴 시간 ") + QString::number(busiest) + QStringLiteral("시") });
    }
    if (stats.tasks >= 1) {
        result.append({ QStringLiteral("이슈·문서"), QStringLiteral("doc.text"),
            QString::number(stats.tasks) + QStringLiteral("건"), QStringLiteral("Jira·Confluence·Drive·Slack") });
    }
    // Needs a period of two days or more. The busiest index is checked against days.size because
    // the two lists are separate. The day is taken in the system zone, and the locale names its
    // weekday.
    if (days.size() >= 2 && !stats.recordedByDay.isEmpty()) {
        int busiest = 0;
        for (int i = 1; i < stats.recordedByDay.size(); ++i) {
            if (stats.recordedByDay[i] > stats.recordedByDay[busiest])
                busiest = i;
        }
        if (stats.recordedByDay[busiest] > 0 && busiest < days.size()) {
            const QDate day = days[busiest].toTimeZone(QTimeZone::systemTimeZone()).date();
            result.append({ QStringLiteral("가장 바빴던 날"), QStringLiteral("calendar"),
                QLocale().toString(day, QStringLiteral("dddd")), StatsStyle::duration(stats.recordedByDay[busiest]) });
        }
    }
    return result;
}

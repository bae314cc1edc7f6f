#pragma once

#include "stats/UsageStats.h"

#include <QWidget>

class QGridLayout;

// The highlight cards that open the statistics page: up to eight small cards, each one headline
// figure of the period, two to a row. A card whose figure the period lacks is left out.
class StatsHighlights : public QWidget {
    Q_OBJECT
public:
    struct Card {
        QString title;
        QString symbol;
        QString value;
        QString caption;
        bool operator==(const Card&) const = default;
    };

    StatsHighlights(const UsageStats& stats, const QList<QDateTime>& days, QWidget* parent = nullptr);

    // The cards of a period in their fixed order.
    static QList<Card> cards(const UsageStats& stats, const QList<QDateTime>& days);
    // "내 시간의 50%" or "내 시간의 1.5배".
    static QString agentShare(double agent, double recorded);

    const QList<Card>& shown() const { return m_cards; }
    // The view of one card.
    static QWidget* card(const QString& title, const QString& symbol, const QString& value, const QString& caption);

private:
    QList<Card> m_cards;
};

#pragma once

#include "core/ActivityEvent.h"

#include <QCalendar>
#include <QHash>
#include <QList>
#include <QString>

// The usage statistics of a list of days: foreground time per application, ranked.
struct UsageStats {
    enum class Period { today, thisWeek, lastWeek };

    // One ranked application; the name is also the row's identity.
    struct Row {
        QString name;
        double seconds = 0;
        bool operator==(const Row&) const = default;
    };

    // Applications with more than 0 seconds, most first; equal seconds by name, ascending.
    QList<Row> apps;
    // Application name -> identifier, the first identifier met for that name.
    QHash<QString, QString> bundleOfApp;

    bool operator==(const UsageStats&) const = default;

    // One list of events per day. Pure.
    static UsageStats make(const QList<QList<ActivityEvent>>& days, const QCalendar& calendar = QCalendar());

    // The stored word of a period ("today", "thisWeek", "lastWeek") and back; an unknown word gives today.
    static QString word(Period period);
    static Period periodFromWord(const QString& word);
};

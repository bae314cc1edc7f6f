#pragma once

#include "stats/UsageStats.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QIcon>
#include <QPalette>

#include <optional>

// The shared look of the statistics: an application's tint and icon, the clock text of a moment,
// the duration text of the statistics and the fonts their views share.
struct StatsStyle {
    // By the first row of that name in `stats.apps`: the first four rows the accent colour at
    // strength 1.0, 0.7, 0.5 and 0.35 (`shade`); later rows and unknown names `grey`. Every tint
    // stands out at 3:1 against the palette's window, light or dark, however far down it ranks, and
    // a higher rank stands out more than a lower one.
    static QColor tint(const QString& name, const UsageStats& stats, const QPalette& palette = QPalette());
    // The accent colour at a strength from 0 to 1: its colourfulness scaled by the strength, and its
    // contrast against the palette's window the strength's part of the way from 3:1 up to the first
    // rank's (the accent's own, at least 4.5:1), so the ranks fade from the accent towards grey.
    static QColor shade(const QPalette& palette, double strength);
    // The grey of the applications past the first four, at 3:1 against the palette's window.
    static QColor grey(const QPalette& palette);
    // The fill of the row into which the rest is folded: the text colour, faint, yet visible.
    static QColor rest(const QPalette& palette);
    // The icon of the application's desktop entry; none when the name has no identifier in the
    // statistics or no installed application has it.
    static std::optional<QIcon> icon(const QString& name, const UsageStats& stats);
    // The icon of the desktop entry of an application identifier; none for an empty identifier.
    static std::optional<QIcon> iconOfBundle(const QString& bundleID);
    // Hour and minute of a moment in the local zone and the current locale ("오전 9:58"); the
    // minute shown is the one the moment falls in.
    static QString time(const QDateTime& at);
    // "0분" for nothing, "1분 미만" under a minute, otherwise whole hours and minutes.
    static QString duration(double seconds);

    // The accent colour and the secondary colour of a palette.
    static QColor accent(const QPalette& palette);
    static QColor secondary(const QPalette& palette);
    // A colour at an opacity.
    static QColor withOpacity(QColor colour, double opacity);

    static QFont headline(); // section titles
    static QFont smallCaption(); // hour labels and the heat map's legend
};

#pragma once

#include "stats/UsageStats.h"

#include <QColor>
#include <QIcon>
#include <QPalette>

#include <optional>

// The shared look of the statistics: an application's tint and icon.
struct StatsStyle {
    // By the first row of that name in `stats.apps`: the first four rows the accent colour at
    // opacity 1.0, 0.7, 0.5 and 0.35; later rows and unknown names grey at 0.4.
    static QColor tint(const QString& name, const UsageStats& stats, const QPalette& palette = QPalette());
    // The icon of the application's desktop entry; none when the name has no identifier in the
    // statistics or no installed application has it.
    static std::optional<QIcon> icon(const QString& name, const UsageStats& stats);
};

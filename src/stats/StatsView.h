#pragma once

#include "stats/UsageStats.h"

#include <QWidget>

#include <optional>

class Capture;
class QSettings;
class QVBoxLayout;

// The statistics page. For now it shows today's ranked applications under the page's header; the
// chosen period is kept under "statsPeriod".
class StatsView : public QWidget {
    Q_OBJECT
public:
    // The period comes from `settings`.
    StatsView(Capture* capture, QSettings& settings, QWidget* parent = nullptr);

    UsageStats::Period period() const { return period_; }
    const std::optional<UsageStats>& stats() const { return stats_; }

private:
    void reload();

    Capture* capture_;
    UsageStats::Period period_;
    std::optional<UsageStats> stats_;
    QVBoxLayout* rows_ = nullptr;
};

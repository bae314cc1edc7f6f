#include "stats/StatsView.h"

#include "capture/Capture.h"
#include "core/DailyDraft.h"
#include "stats/StatsStyle.h"
#include "ui/Color.h"
#include "ui/PageChrome.h"
#include "ui/PageHeader.h"
#include "ui/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QVBoxLayout>

namespace {

QString periodLabel(UsageStats::Period period)
{
    switch (period) {
    case UsageStats::Period::today:
        return QStringLiteral("오늘");
    case UsageStats::Period::thisWeek:
        return QStringLiteral("이번 주");
    case UsageStats::Period::lastWeek:
        return QStringLiteral("지난주");
    }
    return {};
}

} // namespace

StatsView::StatsView(Capture* capture, QSettings& settings, QWidget* parent)
    : QWidget(parent)
    , capture_(capture)
    , period_(UsageStats::periodFromWord(settings.value(QStringLiteral("statsPeriod")).toString()))
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(16);
    auto* title = new QLabel(periodLabel(period_));
    column->addWidget(new PageHeader(QString(), std::nullopt, title));
    rows_ = new QVBoxLayout;
    rows_->setSpacing(6);
    column->addLayout(rows_);
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pageToolbar(scroll, QStringLiteral("앱 사용 통계"), nullptr));
    reload();
}

void StatsView::reload()
{
    // Only today's events are at hand here; the other periods read the store once they have a page.
    stats_ = UsageStats::make({ capture_->eventsSoFar() });
    for (const UsageStats::Row& row : stats_->apps) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* swatch = new QLabel;
        swatch->setFixedSize(10, 10);
        swatch->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;")
                                  .arg(StatsStyle::tint(row.name, *stats_, palette()).name(QColor::HexArgb)));
        auto* name = new QLabel(row.name);
        name->setTextFormat(Qt::PlainText);
        name->setFont(TextStyle::body());
        auto* time = new QLabel(DailyDraft::duration(row.seconds));
        time->setFont(TextStyle::subheadline());
        QPalette p = time->palette();
        p.setColor(QPalette::WindowText, Color::secondaryText(palette()));
        time->setPalette(p);
        line->addWidget(swatch);
        line->addWidget(name, 1);
        line->addWidget(time);
        rows_->addLayout(line);
    }
}

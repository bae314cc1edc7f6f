#include "shell/PageFactories.h"

#include "core/WeeklyReport.h"
#include "shell/PageChrome.h"
#include "shell/PageHeader.h"

#include <QDate>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QWidget* plainPage(const QString& toolbarTitle, const QString& headerTitle)
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 16, 24, 16);
    column->addWidget(new PageHeader(QString(), std::nullopt, new QLabel(headerTitle)));
    column->addStretch(1);
    return pageToolbar(page, toolbarTitle, nullptr);
}

QDateTime mondayOf(const QDateTime& now)
{
    const QDate day = now.toLocalTime().date();
    return day.addDays(1 - day.dayOfWeek()).startOfDay();
}

} // namespace

PageFactories PageFactories::standard()
{
    PageFactories factories;
    factories.daily = [](Capture&, const QDateTime& now) {
        return plainPage(QStringLiteral("업무일지"), QLocale().toString(now.toLocalTime().date(), QLocale::LongFormat));
    };
    factories.weekly = [](Capture&, const QDateTime& now, std::function<void()>) {
        return plainPage(QStringLiteral("주간보고"),
            WeeklyReport::titleFor(QStringLiteral("{month}월 {week}주차"), mondayOf(now).toUTC()));
    };
    factories.eveningEditor = [](Capture&, const QDateTime&, std::function<void()> openWindow) {
        auto* button = new QPushButton(QStringLiteral("창에서 고치기"));
        QObject::connect(button, &QPushButton::clicked, button, [openWindow] {
            if (openWindow)
                openWindow();
        });
        return static_cast<QWidget*>(button);
    };
    return factories;
}

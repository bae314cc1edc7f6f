/*
 * Wraps a page in a new column container that adds a bar either above the page or below it. The
 * bar above holds a bold title, optional navigation and an optional trailing control. The bar
 * below holds a divider and a row the caller fills with actions. Both functions move the given
 * widgets into new layouts and return the container for the caller to place. The page gets stretch
 * 1 so it takes all spare height, while each bar keeps its natural height.
 */
#include "ui/PageChrome.h"

#include "ui/TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

QWidget* pageToolbar(QWidget* page, const QString& title, QWidget* navigation, QWidget* trailing)
{
    auto* container = new QWidget;
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("pageToolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 6);
    row->setSpacing(12);
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("pageToolbarTitle"));
    // Plain text, so a title containing characters such as '<' is shown as typed and never read as
    // rich text.
    titleLabel->setTextFormat(Qt::PlainText);
    QFont font = TextStyle::title3();
    font.setBold(true);
    titleLabel->setFont(font);
    row->addWidget(titleLabel, 0, Qt::AlignVCenter);
    if (navigation)
        row->addWidget(navigation, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (trailing)
        row->addWidget(trailing, 0, Qt::AlignVCenter);

    column->addWidget(bar);
    column->addWidget(page, 1);
    return container;
}

QWidget* actionBar(QWidget* page, const std::function<void(QHBoxLayout* row)>& actions)
{
    auto* container = new QWidget;
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Stretch 1 here and stretch 0 for the bar below keep the bar at its natural height at the
    // bottom, while the page takes whatever height is left.
    column->addWidget(page, 1);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("actionBar"));
    bar->setBackgroundRole(QPalette::Window);
    bar->setAutoFillBackground(true);
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    divider->setForegroundRole(QPalette::Mid);
    barColumn->addWidget(divider);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(24, 14, 24, 14);
    row->setSpacing(8);
    if (actions)
        actions(row);
    barColumn->addLayout(row);

    // The bar is added after the page, so it sits under it and never scrolls with the page's
    // content.
    column->addWidget(bar, 0);
    return container;
}

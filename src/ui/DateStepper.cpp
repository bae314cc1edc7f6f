#include "ui/DateStepper.h"

#include "ui/Symbols.h"
#include "ui/TextStyle.h"
#include "ui/Windows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

DateStepper::DateStepper(const QString& label, bool canGoForward, const QString& backTag, const QString& forwardTag,
    std::function<void(int)> go, QWidget* parent)
    : QWidget(parent)
    , go_(std::move(go))
    , back_(new QPushButton)
    , label_(new QLabel(label))
    , forward_(new QPushButton)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);

    for (QPushButton* button : { back_, forward_ }) {
        button->setFocusPolicy(Qt::TabFocus);
        button->setFixedSize(28, 24);
        button->setIconSize(QSize(14, 14));
    }
    back_->setToolTip(backTag);
    back_->setAccessibleName(backTag);
    uiTestTag(back_, backTag);
    connect(back_, &QPushButton::clicked, this, [this] {
        if (go_)
            go_(-1);
    });

    QFont labelFont = TextStyle::body();
    labelFont.setWeight(QFont::Medium);
    label_->setFont(labelFont);
    label_->setTextFormat(Qt::PlainText);
    label_->setContentsMargins(4, 0, 4, 0);
    label_->setAlignment(Qt::AlignCenter);

    forward_->setToolTip(forwardTag);
    forward_->setAccessibleName(forwardTag);
    forward_->setEnabled(canGoForward);
    uiTestTag(forward_, forwardTag);
    connect(forward_, &QPushButton::clicked, this, [this] {
        if (go_)
            go_(1);
    });

    row->addWidget(back_);
    row->addWidget(label_);
    row->addWidget(forward_);
    applyIcons();
}

void DateStepper::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyIcons();
    QWidget::changeEvent(event);
}

void DateStepper::applyIcons()
{
    const QColor tint = palette().color(QPalette::Active, QPalette::ButtonText);
    back_->setIcon(Symbols::icon(QStringLiteral("chevron.left"), tint));
    // A disabled button draws its icon in the disabled mode, which greys the tinted one.
    forward_->setIcon(Symbols::icon(QStringLiteral("chevron.right"), tint));
}

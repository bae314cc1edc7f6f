#include "ui/PageHeader.h"

#include "ui/Color.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

PageHeader::PageHeader(const QString& meta, const std::optional<QString>& metaIcon, QWidget* title, QWidget* parent)
    : QWidget(parent)
    , metaIcon_(metaIcon)
    , title_(title ? title : new QLabel)
    , metaLabel_(new QLabel(meta))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    QFont titleFont = TextStyle::title2();
    titleFont.setBold(true);
    title_->setFont(titleFont);
    column->addWidget(title_);

    auto* metaRow = new QHBoxLayout;
    metaRow->setContentsMargins(0, 0, 0, 0);
    metaRow->setSpacing(5);
    if (metaIcon_) {
        metaIconLabel_ = new QLabel;
        metaRow->addWidget(metaIconLabel_, 0, Qt::AlignVCenter);
    }
    metaLabel_->setFont(TextStyle::subheadline());
    metaLabel_->setTextFormat(Qt::PlainText);
    metaRow->addWidget(metaLabel_, 0, Qt::AlignVCenter);
    metaRow->addStretch(1);
    column->addLayout(metaRow);

    applyColours();
}

QColor PageHeader::symbolGreen(const QPalette& palette)
{
    return Color::isDark(palette) ? QColor(48, 209, 88) : QColor(52, 199, 89);
}

void PageHeader::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColours();
    QWidget::changeEvent(event);
}

void PageHeader::applyColours()
{
    QPalette metaPalette = metaLabel_->palette();
    metaPalette.setColor(QPalette::WindowText, Color::secondaryText(palette()));
    metaLabel_->setPalette(metaPalette);
    if (metaIconLabel_) {
        const int side = QFontMetrics(TextStyle::subheadline()).height();
        metaIconLabel_->setPixmap(
            Symbols::icon(*metaIcon_, symbolGreen(palette())).pixmap(QSize(side, side), devicePixelRatioF()));
    }
}

/*
 * Builds a header column with a bold title widget over a meta row. The meta row holds an optional
 * symbol, a plain-text meta label and a trailing stretch. Colours for the meta label and the
 * symbol are applied once in the constructor and again on every palette change. A switch between
 * light and dark themes therefore recolours the text and redraws the symbol pixmap in the matching
 * green.
 */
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
    , m_metaIcon(metaIcon)
    , m_title(title ? title : new QLabel)
    , m_metaLabel(new QLabel(meta))
    , m_metaRow(new QHBoxLayout)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    QFont titleFont = TextStyle::title2();
    titleFont.setBold(true);
    // m_title is never null here, because a missing title was replaced by an empty label in the
    // initialiser list.
    m_title->setFont(titleFont);
    column->addWidget(m_title);

    m_metaRow->setContentsMargins(0, 0, 0, 0);
    m_metaRow->setSpacing(5);
    if (m_metaIcon) {
        m_metaIconLabel = new QLabel;
        m_metaRow->addWidget(m_metaIconLabel, 0, Qt::AlignVCenter);
    }
    m_metaLabel->setFont(TextStyle::subheadline());
    m_metaLabel->setTextFormat(Qt::PlainText);
    m_metaRow->addWidget(m_metaLabel, 0, Qt::AlignVCenter);
    m_metaRow->addStretch(1);
    column->addLayout(m_metaRow);

    applyColours();
}

void PageHeader::wrapMetaLine()
{
    m_metaLabel->setWordWrap(true);
    m_metaLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Stretch 1 for the label and 0 for every other item, including the trailing stretch, hands
    // the row's free width to the label so it can wrap.
    for (int i = 0; i < m_metaRow->count(); ++i)
        m_metaRow->setStretch(i, m_metaRow->itemAt(i)->widget() == m_metaLabel ? 1 : 0);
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
    QPalette metaPalette = m_metaLabel->palette();
    metaPalette.setColor(QPalette::WindowText, Color::secondaryText(palette()));
    m_metaLabel->setPalette(metaPalette);
    if (m_metaIconLabel) {
        // The symbol is one subheadline line high and drawn at the widget's device pixel ratio, so
        // it matches the text and stays sharp on high-density screens.
        const int side = QFontMetrics(TextStyle::subheadline()).height();
        m_metaIconLabel->setPixmap(
            Symbols::icon(*m_metaIcon, symbolGreen(palette())).pixmap(QSize(side, side), devicePixelRatioF()));
    }
}

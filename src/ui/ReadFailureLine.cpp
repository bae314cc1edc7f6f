/*
 * Builds a widget that shows a read-failure sentence in the destructive colour, with a reread
 * button placed beside the text or centred under it. setReason sets the label to the opening words
 * followed by the cause. The button's click is forwarded as rereadAsked. The colour is derived
 * from the window colour and recomputed on every palette change.
 */
#include "ui/ReadFailureLine.h"

#include "ui/Color.h"
#include "ui/Windows.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include <utility>

ReadFailureLine::ReadFailureLine(QString opening, Arrangement arrangement, const QString& tag, QWidget* parent)
    : QWidget(parent)
    , m_opening(std::move(opening))
    , m_label(new QLabel)
    , m_button(new QPushButton(QStringLiteral("다시 읽기")))
{
    // Plain text keeps a cause containing markup characters from being read as rich text, and word
    // wrap lets a long cause run over several lines.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    uiTestTag(m_button, tag);
    connect(m_button, &QPushButton::clicked, this, &ReadFailureLine::rereadAsked);
    if (arrangement == Arrangement::beside) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(m_label, 1);
        row->addWidget(m_button, 0, Qt::AlignTop);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        m_label->setAlignment(Qt::AlignHCenter);
        column->addWidget(m_label);
        column->addWidget(m_button, 0, Qt::AlignHCenter);
    }
    applyColour();
}

void ReadFailureLine::setReason(const QString& reason)
{
    m_label->setText(sentence(reason));
}

void ReadFailureLine::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColour();
    QWidget::changeEvent(event);
}

void ReadFailureLine::applyColour()
{
    Color::setTextColour(m_label, Color::destructive(palette().color(QPalette::Window)));
}

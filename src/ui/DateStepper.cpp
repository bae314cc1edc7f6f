/*
 * A row holding a back button, a centred label and a forward button. Each click calls the stored
 * `go` with -1 or +1. The button icons are tinted with the palette's ButtonText colour and rebuilt
 * whenever the palette changes.
 */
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
    , m_go(std::move(go))
    , m_back(new QPushButton)
    , m_label(new QLabel(label))
    , m_forward(new QPushButton)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);

    for (QPushButton* button : { m_back, m_forward }) {
        // Tab focus only: a mouse click does not take keyboard focus.
        button->setFocusPolicy(Qt::TabFocus);
        button->setFixedSize(28, 24);
        button->setIconSize(QSize(14, 14));
    }
    m_back->setToolTip(backTag);
    m_back->setAccessibleName(backTag);
    uiTestTag(m_back, backTag);
    connect(m_back, &QPushButton::clicked, this, [this] {
        // An empty `go` makes the buttons do nothing instead of calling an empty function.
        if (m_go)
            m_go(-1);
    });

    QFont labelFont = TextStyle::body();
    labelFont.setWeight(QFont::Medium);
    m_label->setFont(labelFont);
    // Plain text, so a label containing markup characters is shown as written.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setContentsMargins(4, 0, 4, 0);
    m_label->setAlignment(Qt::AlignCenter);

    m_forward->setToolTip(forwardTag);
    m_forward->setAccessibleName(forwardTag);
    // The forward button's enabled state is set here once, from `canGoForward`.
    m_forward->setEnabled(canGoForward);
    uiTestTag(m_forward, forwardTag);
    connect(m_forward, &QPushButton::clicked, this, [this] {
        if (m_go)
            m_go(1);
    });

    row->addWidget(m_back);
    row->addWidget(m_label);
    row->addWidget(m_forward);
    applyIcons();
}

void DateStepper::changeEvent(QEvent* event)
{
    // The icons are built in one colour, so a palette change has to rebuild them in the new
    // ButtonText colour.
    if (event->type() == QEvent::PaletteChange)
        applyIcons();
    QWidget::changeEvent(event);
}

void DateStepper::applyIcons()
{
    const QColor tint = palette().color(QPalette::Active, QPalette::ButtonText);
    m_back->setIcon(Symbols::icon(QStringLiteral("chevron.left"), tint));
    // A disabled button draws its icon in the disabled mode, which greys the tinted one.
    m_forward->setIcon(Symbols::icon(QStringLiteral("chevron.right"), tint));
}

/*
 * Provides the building blocks of the settings pages: a scrolling Page that stacks Sections, each
 * Section a rounded box of Rows with hairlines between them, plus helpers for notes, red error
 * lines and green checks. Colours are worked out again when the palette changes, so a switch
 * between light and dark restyles boxes, lines, footers and notes. A Section watches its rows
 * being shown and hidden and keeps separator lines only between rows that are shown.
 */
#include "Form.h"

#include "ui/Color.h"
#include "ui/PageHeader.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Form {

namespace {

// A line in the secondary colour of whatever appearance it is shown in: the colour is taken again
// when the palette around it changes (light to dark), not only when the label is made.
class SecondaryLabel : public QLabel {
public:
    using QLabel::QLabel;
    void recolour()
    {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, Color::secondaryText(p));
        // setPalette raises a PaletteChange of its own; the flag keeps changeEvent from calling
        // recolour again for it, which would recurse without end.
        m_recolouring = true;
        setPalette(p);
        m_recolouring = false;
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && !m_recolouring)
            recolour();
    }

private:
    bool m_recolouring = false;
};

} // namespace

QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new SecondaryLabel(text, parent);
    label->setFont(TextStyle::caption());
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->recolour();
    return label;
}

QLabel* errorLine(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(TextStyle::caption());
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Color::setTextColour(label, QColor(0xd7, 0x37, 0x2f));
    return label;
}

QColor green(const QPalette& palette)
{
    return PageHeader::symbolGreen(palette);
}

QWidget* greenCheck(const QString& text, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel;
    // The green is taken from the box's palette as it is when the check is made.
    const QColor colour = green(box->palette());
    icon->setPixmap(Symbols::icon(QStringLiteral("checkmark.circle.fill"), colour).pixmap(14, 14));
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    Color::setTextColour(label, colour);
    row->addWidget(icon);
    row->addWidget(label);
    box->setObjectName(QStringLiteral("greenCheck"));
    return box;
}

Row::Row(const QString& title, QWidget* value, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    m_labels = new QVBoxLayout;
    m_labels->setSpacing(2);
    m_title = new QLabel(title);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_labels->addWidget(m_title);
    // The title column gets the stretch and the value area keeps its natural width, until
    // expandValue swaps them.
    row->addLayout(m_labels, 1);
    m_values = new QHBoxLayout;
    m_values->setSpacing(6);
    row->addLayout(m_values);
    if (value)
        m_values->addWidget(value);
}

void Row::expandValue()
{
    // Item 0 of the row layout is the title column and item 1 the value area; the value then takes
    // the spare width while the title keeps its natural width, at least 72 pixels.
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->setStretch(0, 0);
    row->setStretch(1, 1);
    // Fields of one section start at one edge.
    m_title->setMinimumWidth(std::max(m_title->sizeHint().width(), 72));
}

QLabel* Row::addSubtitle(const QString& text)
{
    QLabel* label = note(text);
    label->setFont(TextStyle::subheadline());
    m_labels->addWidget(label);
    return label;
}

Section::Section(const std::optional<QString>& header, const std::optional<QString>& footer, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (header) {
        m_header = new QLabel(*header);
        m_header->setTextFormat(Qt::PlainText);
        QFont font = TextStyle::subheadline();
        font.setBold(true);
        m_header->setFont(font);
        column->addWidget(m_header);
    }
    m_box = new QFrame;
    m_box->setObjectName(QStringLiteral("formBox"));
    m_rows = new QVBoxLayout(m_box);
    m_rows->setContentsMargins(0, 4, 0, 4);
    m_rows->setSpacing(0);
    column->addWidget(m_box);
    if (footer) {
        m_footer = note(*footer);
        m_footer->setContentsMargins(4, 0, 4, 0);
        column->addWidget(m_footer);
    }
    applyLook();
}

void Section::add(QWidget* row)
{
    // Every row but the first gets a separator above it, kept paired with the row; placeLines
    // decides whether it shows.
    QWidget* line = nullptr;
    if (!m_entries.isEmpty()) {
        auto* frame = new QFrame;
        frame->setObjectName(QStringLiteral("formLine"));
        frame->setFixedHeight(1);
        m_rows->addWidget(frame);
        line = frame;
    }
    m_rows->addWidget(row);
    m_entries.append(qMakePair(line, row));
    // Watching the row lets showing or hiding it move the separators.
    row->installEventFilter(this);
    applyLook();
    placeLines();
}

bool Section::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
        placeLines();
    return QWidget::eventFilter(watched, event);
}

void Section::placeLines()
{
    // A line shows only above a shown row that has a shown row somewhere before it. Example: A
    // hidden, B shown, C shown gives no line above B and a line above C. isHidden reads the
    // explicit flag, so this also works before the section is on screen.
    bool shownBefore = false;
    for (const auto& [line, row] : m_entries) {
        const bool shown = !row->isHidden();
        if (line)
            line->setVisible(shown && shownBefore);
        shownBefore = shownBefore || shown;
    }
}

void Section::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyLook();
}

void Section::applyLook()
{
    const QPalette& p = palette();
    const bool dark = Color::isDark(p);
    // In dark appearance the box is the window colour lightened by 35%, in light it is the Base
    // colour.
    const QColor fill = dark ? p.color(QPalette::Window).lighter(135) : p.color(QPalette::Base);
    QColor line = p.color(QPalette::WindowText);
    // The text colour at 12% opacity gives a line that fits either appearance.
    line.setAlphaF(0.12);
    // One style sheet on the box styles the box and the separator frames inside it, which are its
    // descendants.
    m_box->setStyleSheet(QStringLiteral("QFrame#formBox { background: %1; border: 1px solid %2; border-radius: 8px; }"
                                        "QFrame#formLine { background: %2; border: none; margin: 0 12px; }")
                             .arg(fill.name(QColor::HexArgb), line.name(QColor::HexArgb)));
    if (m_footer)
        Color::setTextColour(m_footer, Color::secondaryText(p));
}

Page::Page(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(20, 16, 20, 20);
    m_column->setSpacing(18);
    m_column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll);
}

void Page::addSection(Section* section)
{
    // Inserting before the trailing stretch keeps the sections stacked at the top with the spare
    // space below them.
    m_column->insertWidget(m_column->count() - 1, section);
}

QVBoxLayout* listColumn(QWidget* list, QVBoxLayout*& rows)
{
    // The list gets a column whose first item is a box holding only the rows layout; the caller
    // adds further widgets below through the returned column and can clear the rows without
    // touching them.
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* rowsBox = new QWidget;
    rows = new QVBoxLayout(rowsBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    column->addWidget(rowsBox);
    return column;
}

} // namespace Form

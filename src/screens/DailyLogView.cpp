/*
 * Shows one day's log as editable rows over a DailyLogEditor, with a header, messages and an
 * action bar, and passes the user's edits back to that editor. Each editor signal calls the
 * refresh methods for the parts it affects, and those methods rebuild or patch widgets from the
 * editor's current state. Edits go back through lambdas that check m_updating, so widget changes
 * made by a refresh are not reported to the editor again. Every log change refreshes rows, header
 * and actions and then asks the editor to save. The view owns the editor only when the editor had
 * no parent when the view was built.
 */
#include "screens/DailyLogView.h"

#include "screens/DailyLogEditor.h"
#include "ui/Color.h"
#include "ui/DateStepper.h"
#include "ui/PageChrome.h"
#include "ui/PageHeader.h"
#include "ui/ReadFailureLine.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

// A line's text: grows from one to four lines, then scrolls. Return is left to the page (it
// confirms, as the default action); Shift+Return breaks the line.
class LineField : public QPlainTextEdit {
public:
    // Lines wrap at the widget's width and never scroll sideways, so only fit() decides the height
    // and every edit refits it.
    LineField()
    {
        setPlaceholderText(QStringLiteral("한 일"));
        setTabChangesFocus(true);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // A fixed vertical policy keeps layouts from stretching or squeezing the field: its height
        // comes only from setFixedHeight in fit().
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Its own font, so that its height (from that font's metrics) holds whatever font a desktop
        // theme gives the application.
        setFont(TextStyle::body());
        document()->setDocumentMargin(3);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fit(); });
        fit();
    }

    // Counts the visual lines the document's layout has made across all blocks, counting a block
    // with no layout yet as one line, and clamps the count to 1..4. It then converts that to
    // pixels: lines × line spacing, plus twice the document margin, the top and bottom contents
    // margins, both frame edges and 2. For example, 2 lines at spacing 17 with margin 3, zero
    // contents margins and a 1-pixel frame give 34 + 6 + 0 + 2 + 2 = 44. From the fifth line on,
    // the height stays at four lines and the vertical scroll bar appears.
    void fit()
    {
        int lines = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        lines = std::clamp(lines, 1, 4);
        const QMargins margins = contentsMargins();
        const int height = lines * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) + margins.top()
            + margins.bottom() + 2 * frameWidth() + 2;
        // The height is only set when it differs, so a refit that changes nothing triggers no new
        // resize.
        if (height != this->height())
            setFixedHeight(height);
    }

protected:
    // Plain Return is ignored so it travels up to the page, whose keyPressEvent clicks confirm.
    // Shift+Return is inserted by hand because the base class is never given it. Return with any
    // other modifiers goes to the base class.
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && event->modifiers() == Qt::NoModifier) {
            event->ignore();
            return;
        }
        if (enter && event->modifiers() == Qt::ShiftModifier) {
            insertPlainText(QStringLiteral("\n"));
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QPlainTextEdit::resizeEvent(event);
        // The height follows the lines the new width makes once this resize is over: a height set
        // from inside it has Qt skip laying the text out again for a narrower width that comes with
        // it, and the lines then run past the right edge.
        QMetaObject::invokeMethod(
            this, [this] { fit(); }, Qt::QueuedConnection);
    }

    // A new font or style changes the line spacing or frame width that fit() uses, so the height
    // is computed again.
    void changeEvent(QEvent* event) override
    {
        QPlainTextEdit::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            fit();
    }
};

// Chooses between the Korean date formats and the other formats in title() and stepperLabel().
bool isKorean()
{
    return QLocale().language() == QLocale::Korean;
}

// Converts the time to the system time zone before taking the date, so a timestamp stored in
// another zone near midnight still lands on the user's local day.
QDate localDate(const QDateTime& at)
{
    return at.toTimeZone(QTimeZone::systemTimeZone()).date();
}

// Plain text, so log lines, failure reasons and messages are shown as typed, even when they
// contain markup.
QLabel* plainLabel(const QString& text = {})
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Sets all three text roles, so the colour applies whether the widget draws as a label, a text
// field or a button.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// A lighter red on dark palettes and a deeper one on light palettes.
QColor errorRed(const QPalette& palette)
{
    return Color::isDark(palette) ? QColor(255, 105, 97) : QColor(215, 0, 21);
}

} // namespace

// Draws three four-pointed stars in a 16-unit square and scales that square to each pixmap size,
// so every size has the same shape.
QIcon sparklesIcon(const QColor& colour)
{
    // Each star is four quadratic curves between its tips, with control points at 0.28 of the
    // radius from the centre, which pinches the sides inward.
    const auto star = [](QPainterPath& path, QPointF centre, qreal radius) {
        const qreal waist = radius * 0.28;
        path.moveTo(centre.x(), centre.y() - radius);
        path.quadTo(centre.x() + waist, centre.y() - waist, centre.x() + radius, centre.y());
        path.quadTo(centre.x() + waist, centre.y() + waist, centre.x(), centre.y() + radius);
        path.quadTo(centre.x() - waist, centre.y() + waist, centre.x() - radius, centre.y());
        path.quadTo(centre.x() - waist, centre.y() - waist, centre.x(), centre.y() - radius);
        path.closeSubpath();
    };
    QIcon icon;
    for (int side : { 16, 24, 32, 48 }) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(side / 16.0, side / 16.0);
        QPainterPath path;
        star(path, { 6.5, 9.0 }, 6.0);
        star(path, { 12.5, 3.5 }, 3.2);
        star(path, { 13.0, 12.5 }, 2.3);
        painter.fillPath(path, colour);
        painter.end();
        icon.addPixmap(pixmap, QIcon::Normal);
        QColor faded = colour;
        // The disabled image keeps the star's coverage and takes the colour at 35% of its alpha.
        faded.setAlphaF(colour.alphaF() * 0.35f);
        QPixmap disabled = pixmap;
        QPainter fade(&disabled);
        // SourceIn paints the faded colour only where the pixmap is already opaque, so the
        // disabled pixmap keeps the star's antialiased edges.
        fade.setCompositionMode(QPainter::CompositionMode_SourceIn);
        fade.fillRect(disabled.rect(), faded);
        fade.end();
        icon.addPixmap(disabled, QIcon::Disabled);
    }
    return icon;
}

void makeProminent(QPushButton* button)
{
    QPalette palette = button->palette();
    // The accent colour, darkened where needed so that its label stays readable (4.5:1 at least).
    const auto [background, text] = Color::prominent(palette);
    // Only the Active and Inactive groups are changed; the Disabled colours are left to the style.
    for (auto group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Button, background);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    button->setPalette(palette);
    // Drawn in exactly these colours: a style's own shading of a button face (Fusion lightens and
    // pales a dark one) would undo the contrast.
    const QColor pressed = Color::isDark(palette) ? background.lighter(112) : background.darker(112);
    // The pressed face is lighter on a dark palette and darker on a light one, and the border is
    // always darker than the face.
    const QColor edge = background.darker(125);
    // Its own font where it has one, else the body text (not the application font, which a
    // desktop theme may have changed).
    QFont font = button->testAttribute(Qt::WA_SetFont) ? button->font() : TextStyle::body();
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    // At least as high as a Korean label in its font: the style sheet's height is also the least
    // its row may give it.
    const int textHeight
        = std::max(16, QFontMetrics(font).size(Qt::TextShowMnemonic, QStringLiteral("다시 확정")).height());
    // The first arg() fills %1–%5 with the five colour names in order, and the second fills the
    // remaining lowest placeholder, %6, with the text height. The focus border is a lightened
    // highlight colour.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 5px;"
                       " padding: 4px 16px; min-height: %6px; }"
                       "QPushButton:pressed { background: %4; }"
                       "QPushButton:focus { border: 2px solid %5; }")
            .arg(background.name(), text.name(), edge.name(), pressed.name(),
                palette.color(QPalette::Active, QPalette::Highlight).lighter(130).name())
            .arg(textHeight));
}

// One row per log item. id ties it to the editor's item, and the picker, field and remove button
// sit in widget's layout, so they are deleted with widget. The Row struct itself is freed
// separately.
struct DailyLogView::Row {
    QUuid id;
    QWidget* widget = nullptr;
    QComboBox* picker = nullptr;
    LineField* field = nullptr;
    QPushButton* remove = nullptr;
};

const QString DailyLogView::emptyText = QStringLiteral("이날은 기록이 없습니다. 한 일을 직접 적어 보세요.");
const QString DailyLogView::tooShortText
    = QStringLiteral("이날의 기록은 초안을 쓰기에 너무 짧습니다. 한 일을 직접 적어 보세요.");
const QString DailyLogView::loadingText = QStringLiteral("불러오는 중…");

QLabel* DailyLogView::readFailureLabel() const
{
    return m_readFailure->label();
}

QPushButton* DailyLogView::rereadButton() const
{
    return m_readFailure->button();
}

DailyLogView::DailyLogView(DailyLogEditor* editor, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
{
    Q_ASSERT(editor);
    // The view adopts a parentless editor, and the destructor deletes the editor only under that
    // ownership.
    if (!m_editor->parent())
        m_editor->setParent(this);
    setMinimumSize(560, 360);

    // The forward button is disabled on today. A step from the stepper goes straight to the
    // editor, which reports the new day through dayChanged.
    m_stepper = new DateStepper(stepperLabel(m_editor->day()), !m_editor->isToday(), QStringLiteral("전날"),
        QStringLiteral("다음 날"), [this](int step) { m_editor->go(step); });

    // buildActions fills the button row the action bar hands it. The page must be built first,
    // because the refresh methods below use widgets from both.
    QWidget* page = actionBar(buildPage(), [this](QHBoxLayout* row) { buildActions(row); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pageToolbar(page, QStringLiteral("업무일지"), m_stepper));

    connect(m_editor, &DailyLogEditor::logChanged, this, &DailyLogView::logChanged);
    connect(m_editor, &DailyLogEditor::dayChanged, this, [this] {
        refreshStepper();
        refreshHeader();
    });
    connect(m_editor, &DailyLogEditor::errorChanged, this, &DailyLogView::refreshMessages);
    connect(m_editor, &DailyLogEditor::waitingChanged, this, [this] {
        refreshHeader();
        refreshMessages();
    });
    connect(m_editor, &DailyLogEditor::aiMessageChanged, this, &DailyLogView::refreshMessages);
    connect(m_editor, &DailyLogEditor::polishingChanged, this, &DailyLogView::refreshActions);
    connect(m_editor, &DailyLogEditor::beforePolishChanged, this, &DailyLogView::refreshActions);
    connect(m_editor, &DailyLogEditor::loadingChanged, this, [this] {
        refreshRows();
        refreshActions();
    });
    connect(m_editor, &DailyLogEditor::readFailureChanged, this, [this] {
        refreshRows();
        refreshHeader();
        refreshMessages();
    });

    // One pass of every refresh brings the new widgets in line with the editor's state.
    // applyColours runs last because it needs the action buttons.
    refreshRows();
    refreshHeader();
    refreshMessages();
    refreshActions();
    applyColours();
}

DailyLogView::~DailyLogView()
{
    // Rows and fields go before the editor, so no field reports a change to it while it is deleted.
    m_updating = true;
    qDeleteAll(m_rows);
    m_rows.clear();
    // The editor is deleted only when the view owns it; an editor with another parent is left to
    // that parent.
    if (m_editor && m_editor->parent() == this)
        delete m_editor;
}

// The full heading, with weekday and date in the user's local day. stepperLabel below uses a
// shorter form of the same date.
QString DailyLogView::title(const QDateTime& day)
{
    const QDate date = localDate(day);
    if (isKorean())
        return QLocale().toString(date, QStringLiteral("M월 d일 dddd"));
    return QLocale().toString(date, QStringLiteral("dddd, MMM d"));
}

QString DailyLogView::stepperLabel(const QDateTime& day)
{
    const QDate date = localDate(day);
    if (isKorean())
        return QLocale().toString(date, QStringLiteral("M월 d일 (ddd)"));
    return QLocale().toString(date, QStringLiteral("ddd, MMM d"));
}

QString DailyLogView::shortTime(const QDateTime& at)
{
    return QLocale().toString(at.toTimeZone(QTimeZone::systemTimeZone()).time(), QLocale::ShortFormat);
}

// The cases are tested in order and the first that holds wins. An unreadable log that is not
// waiting shows either a failure phrase or how many lines were read. An unreadable but waiting log
// shows the count and whether confirming waits on a save. A waiting log shows unconfirmed, the
// count and that same save note. An empty unconfirmed day whose read failed shows that there is no
// draft. Any other unconfirmed day shows the count and a note that only confirmed logs go into the
// weekly report. A confirmed day shows its local confirm time and the count.
QString DailyLogView::meta(const DailyLog& log, bool waiting, bool confirmWaits, bool unreadable, bool unknown)
{
    const QString count = QString::number(log.items.size()) + QStringLiteral("줄");
    // The stored log may well be confirmed: nothing is said of it but what could be read of it.
    if (unreadable && !waiting)
        return log.items.isEmpty() ? QStringLiteral("저장된 업무일지를 읽지 못했습니다")
                                   : QStringLiteral("저장된 업무일지 중 읽은 ") + count;
    if (unreadable)
        return count
            + (confirmWaits ? QStringLiteral(" · 저장되면 확정됩니다") : QStringLiteral(" · 저장되지 않았습니다"));
    if (waiting)
        return QStringLiteral("확정 전 · ") + count
            + (confirmWaits ? QStringLiteral(" · 저장되면 확정됩니다") : QStringLiteral(" · 저장되지 않았습니다"));
    // Above the line that says why the day could not be read: nothing of an empty unconfirmed day.
    if (unknown && !log.confirmedAt && log.items.isEmpty())
        return QStringLiteral("초안 없음");
    if (!log.confirmedAt)
        return QStringLiteral("확정 전 · ") + count + QStringLiteral(" · 확정한 업무일지만 주간보고에 들어갑니다");
    return shortTime(*log.confirmedAt) + QStringLiteral("에 확정 · ") + count;
}

QWidget* DailyLogView::buildPage()
{
    // The content widget follows the scroll area's width, and horizontal scrolling is off, so text
    // wraps rather than overflowing.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dailyLogScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dailyLogContent"));
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->setSpacing(24);

    // The header is put in place by refreshHeader().
    auto* lines = new QWidget;
    auto* linesColumn = new QVBoxLayout(lines);
    linesColumn->setContentsMargins(0, 0, 0, 0);
    linesColumn->setSpacing(8);
    // A day that could not be read says so, and why, in place of the empty day's text; the user
    // reads it again once the journal is free.
    m_readFailure = new ReadFailureLine(QStringLiteral("이날의 기록을 읽지 못했습니다: "),
        ReadFailureLine::Arrangement::beside, QStringLiteral("다시 읽기"));
    m_readFailure->label()->setObjectName(QStringLiteral("dailyReadFailure"));
    m_readFailure->button()->setFont(TextStyle::sized(11));
    connect(m_readFailure, &ReadFailureLine::rereadAsked, this, [this] { m_editor->readAgain(); });
    m_readFailure->setVisible(false);
    linesColumn->addWidget(m_readFailure);
    // Before the first refreshRows, the empty label already shows the loading text when the editor
    // is still reading.
    m_empty = plainLabel(m_editor->loading() ? loadingText : emptyText);
    linesColumn->addWidget(m_empty);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    linesColumn->addLayout(m_rowsLayout);
    linesColumn->addSpacing(4);
    m_add = new QPushButton(QStringLiteral("한 줄 추가"));
    m_add->setFont(TextStyle::sized(11));
    uiTestTag(m_add, QStringLiteral("한 줄 추가"));
    // After addItem, focus moves to the last line only if there is one and it is empty. A click
    // that left no empty last line therefore keeps the focus where it was.
    connect(m_add, &QPushButton::clicked, this, [this] {
        m_editor->addItem();
        if (!m_rows.isEmpty() && m_rows.last()->field->toPlainText().isEmpty())
            m_rows.last()->field->setFocus();
    });
    linesColumn->addWidget(m_add, 0, Qt::AlignLeft);
    m_column->addWidget(lines);

    m_aiMessage = plainLabel();
    m_aiMessage->setFont(TextStyle::subheadline());
    m_column->addWidget(m_aiMessage);
    m_error = plainLabel();
    m_error->setFont(TextStyle::subheadline());
    m_column->addWidget(m_error);
    // Hidden until the editor offers to replace an unreadable stored log, and confirmed through
    // requestKeepMine's dialog.
    m_keepMine = new QPushButton(QStringLiteral("지금 쓴 줄로 바꾸기"));
    m_keepMine->setFont(TextStyle::sized(11));
    m_keepMine->setToolTip(QStringLiteral(
        "알아볼 수 없는 저장된 업무일지를 기록 파일 옆 replaced 폴더에 보관하고, 그 자리에 이 줄들을 저장합니다."));
    m_keepMine->setVisible(false);
    connect(m_keepMine, &QPushButton::clicked, this, &DailyLogView::requestKeepMine);
    m_column->addWidget(m_keepMine, 0, Qt::AlignLeft);
    m_column->addStretch(1);

    scroll->setWidget(content);
    return scroll;
}

void DailyLogView::buildActions(QHBoxLayout* row)
{
    m_redraft = new QPushButton(QStringLiteral("초안 다시 만들기"));
    m_redraft->setToolTip(QStringLiteral("그날 기록으로 초안을 새로 만듭니다."));
    connect(m_redraft, &QPushButton::clicked, this, &DailyLogView::requestRedraft);
    row->addWidget(m_redraft);

    // Undo and polish share one place in the row: refreshActions shows exactly one of them when AI
    // is offered.
    m_undo = new QPushButton(QStringLiteral("되돌리기"));
    connect(m_undo, &QPushButton::clicked, this, [this] { m_editor->undoPolish(); });
    row->addWidget(m_undo);
    m_polish = new QPushButton(QStringLiteral("다듬기"));
    connect(m_polish, &QPushButton::clicked, this, [this] { m_editor->polish(); });
    row->addWidget(m_polish);
    m_progress = new QProgressBar;
    // A 0..0 range makes the bar an indeterminate busy indicator while polishing runs.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 6);
    row->addWidget(m_progress, 0, Qt::AlignVCenter);

    row->addStretch(1);

    // Its text ("confirm" or "confirm again") is set in refreshActions. As the default button it
    // takes the prominent colours.
    m_confirm = new QPushButton;
    m_confirm->setDefault(true);
    makeProminent(m_confirm);
    uiTestTag(m_confirm, QStringLiteral("확정"));
    connect(m_confirm, &QPushButton::clicked, this, [this] { m_editor->confirm(); });
    row->addWidget(m_confirm);
}

DailyLogView::Row* DailyLogView::makeRow(const LogItem& item)
{
    auto* row = new Row;
    row->id = item.id;
    row->widget = new QWidget;
    auto* layout = new QHBoxLayout(row->widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // Each entry carries its status as int data, so the selection maps back to an ItemStatus and
    // findData can select a status. An unknown status leaves no entry selected.
    row->picker = new QComboBox;
    row->picker->setFixedWidth(TextStyle::scaled(96));
    row->picker->setAccessibleName(QStringLiteral("상태"));
    row->picker->setToolTip(QStringLiteral("주간보고의 어느 섹션에 들어갈지 정합니다."));
    for (ItemStatus status : ItemStatuses::all())
        row->picker->addItem(ItemStatuses::label(status), int(status));
    row->picker->setCurrentIndex(row->picker->findData(int(item.status)));
    const QUuid id = item.id;
    // The lambdas capture the item id rather than the Row, since rows are replaced on every
    // rebuild. activated fires only on user choice, yet the m_updating check still guards it.
    connect(row->picker, &QComboBox::activated, this, [this, picker = row->picker, id](int index) {
        if (!m_updating)
            m_editor->setStatus(id, ItemStatus(picker->itemData(index).toInt()));
    });
    layout->addWidget(row->picker, 0, Qt::AlignVCenter);

    row->field = new LineField;
    // The text is set before textChanged is connected, so the row's initial text is not reported
    // to the editor as an edit.
    row->field->setPlainText(item.text);
    connect(row->field, &QPlainTextEdit::textChanged, this, [this, field = row->field, id] {
        if (!m_updating)
            m_editor->setText(id, field->toPlainText());
    });
    layout->addWidget(row->field, 1);

    row->remove = new QPushButton;
    row->remove->setFlat(true);
    // Tab focus only, so clicking remove does not take focus from the line being typed.
    row->remove->setFocusPolicy(Qt::TabFocus);
    row->remove->setToolTip(QStringLiteral("이 줄 지우기"));
    row->remove->setAccessibleName(QStringLiteral("이 줄 지우기"));
    row->remove->setIcon(Symbols::icon(QStringLiteral("minus.circle"), Color::secondaryText(palette())));
    row->remove->setIconSize(QSize(16, 16));
    row->remove->setFixedSize(24, 24);
    connect(row->remove, &QPushButton::clicked, this, [this, id] { m_editor->remove(id); });
    layout->addWidget(row->remove, 0, Qt::AlignVCenter);
    return row;
}

void DailyLogView::logChanged()
{
    refreshRows();
    refreshHeader();
    refreshActions();
    // Every change is saved at once; the editor decides whether anything is written.
    m_editor->save();
}

// The failure line shows only once loading has finished. The empty label shows only when there are
// no items and the day is loading or was read without failure. For example, while loading with no
// items it shows the loading text and the failure line stays hidden.
void DailyLogView::refreshRows()
{
    const QList<LogItem>& items = m_editor->log().items;
    const auto& failure = m_editor->readFailure();
    m_readFailure->setReason(failure.value_or(QString()));
    m_readFailure->setVisible(failure.has_value() && !m_editor->loading());
    m_empty->setText(m_editor->loading() ? loadingText : m_editor->recordedTooLittle() ? tooShortText : emptyText);
    m_empty->setVisible(items.isEmpty() && (m_editor->loading() || !failure));

    // The rows are patched in place only when the ids match the editor's items one for one and in
    // the same order. Anything else, such as an added, removed or reordered line, rebuilds every
    // row.
    bool sameLines = items.size() == m_rows.size();
    for (qsizetype i = 0; sameLines && i < items.size(); ++i)
        sameLines = items[i].id == m_rows[i]->id;

    // m_updating keeps the setPlainText and setCurrentIndex calls below from being reported back
    // to the editor as user edits.
    m_updating = true;
    if (sameLines) {
        for (qsizetype i = 0; i < items.size(); ++i) {
            Row* row = m_rows[i];
            // Text is replaced only when it differs, because setPlainText resets the cursor and
            // undo history of the line being typed in.
            if (row->field->toPlainText() != items[i].text)
                row->field->setPlainText(items[i].text);
            const int index = row->picker->findData(int(items[i].status));
            if (row->picker->currentIndex() != index)
                row->picker->setCurrentIndex(index);
        }
        m_updating = false;
        return;
    }

    // Other lines: rebuild, keeping the focus on the line that had it.
    std::optional<QUuid> focused;
    for (Row* row : std::as_const(m_rows)) {
        if (row->widget->isAncestorOf(QApplication::focusWidget()))
            focused = row->id;
        // Hidden at once so the old row disappears from the layout now, while the widget itself is
        // freed later. delete row frees only the struct.
        row->widget->hide();
        // A row may be the sender of the change that brought us here.
        row->widget->deleteLater();
        delete row;
    }
    m_rows.clear();
    for (const LogItem& item : items) {
        Row* row = makeRow(item);
        m_rows.append(row);
        m_rowsLayout->addWidget(row->widget);
        // The line that had focus gets it back only if its id survives the rebuild.
        if (focused && *focused == item.id)
            row->field->setFocus();
    }
    m_updating = false;
}

void DailyLogView::refreshHeader()
{
    const DailyLog& log = m_editor->log();
    const QString heading = title(m_editor->day());
    const bool waiting = m_editor->waiting();
    const bool loaded = !m_editor->loading();
    // unreadable needs loading to be over. unknown is a read failure where the log itself is not
    // marked unreadable, which meta() treats as a day about which nothing is known.
    const QString metaText = meta(log, waiting, m_editor->confirmWaits().has_value(),
        m_editor->logUnreadable() && loaded, m_editor->readFailure() && !m_editor->logUnreadable() && loaded);
    const bool confirmed = log.confirmedAt.has_value() && !waiting;
    // The key holds the heading, the meta text and the confirmed mark, so the header is rebuilt
    // only when what it shows changes.
    const QString key = heading + QLatin1Char('\n') + metaText + (confirmed ? QStringLiteral("+") : QString());
    if (m_header && key == m_headerKey)
        return;
    m_headerKey = key;
    auto* titleLabel = plainLabel(heading);
    auto* header = new PageHeader(
        metaText, confirmed ? std::optional(QStringLiteral("checkmark.circle.fill")) : std::nullopt, titleLabel);
    if (m_header) {
        // replaceWidget keeps the new header in the old one's slot at the top of the column. The
        // old one is hidden now and freed later.
        m_column->replaceWidget(m_header, header);
        m_header->hide();
        m_header->deleteLater();
    } else {
        m_column->insertWidget(0, header);
    }
    m_header = header;
}

void DailyLogView::refreshStepper()
{
    m_stepper->label()->setText(stepperLabel(m_editor->day()));
    m_stepper->forwardButton()->setEnabled(!m_editor->isToday());
}

void DailyLogView::refreshMessages()
{
    const auto& aiMessage = m_editor->aiMessage();
    m_aiMessage->setText(aiMessage.value_or(QString()));
    m_aiMessage->setVisible(aiMessage.has_value());
    const auto& error = m_editor->error();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    // A merge is news, not a failure.
    setTextColour(m_error, m_editor->errorIsNotice() ? Color::secondaryText(palette()) : errorRed(palette()));
    // The keep-mine button follows the editor's offer on every message refresh.
    m_keepMine->setVisible(m_editor->replaceOffered());
}

void DailyLogView::refreshActions()
{
    // The on-device engine without its model cannot polish: the group is left out altogether.
    const bool offered = m_editor->aiOffered();
    // While a polish can be undone, undo replaces polish in the row. Polish also needs at least
    // one line and no polish already running.
    const bool undoable = m_editor->beforePolish().has_value();
    const bool polishing = m_editor->polishing();
    m_undo->setVisible(offered && undoable);
    m_polish->setVisible(offered && !undoable);
    m_polish->setEnabled(!polishing && !m_editor->log().items.isEmpty());
    // Nothing to act on while the day is read.
    const bool loaded = !m_editor->loading();
    m_add->setEnabled(loaded);
    m_redraft->setEnabled(loaded);
    m_confirm->setEnabled(loaded);
    m_polish->setToolTip(m_editor->polishHelp());
    m_progress->setVisible(offered && polishing);
    // The label depends on confirmedAt alone, so a confirmed day shows "confirm again" even while
    // a change is waiting.
    m_confirm->setText(m_editor->log().confirmedAt ? QStringLiteral("다시 확정") : QStringLiteral("확정"));
}

// Every colour and icon here is derived from the current palette, so all of them are built again
// on each palette change. That includes each row's remove icon and the prominent confirm button.
void DailyLogView::applyColours()
{
    const QColor secondary = Color::secondaryText(palette());
    setTextColour(m_empty, secondary);
    setTextColour(m_aiMessage, secondary);
    setTextColour(m_error, m_editor->errorIsNotice() ? secondary : errorRed(palette()));
    const QColor buttonText = palette().color(QPalette::Active, QPalette::ButtonText);
    // Each symbol keeps some room from its label, in proportion to the text.
    const auto spaced = [](QPushButton* button, const QIcon& icon, int side) {
        const QSize size(side, side);
        // The gap scales with the text size, and the icon size is widened by the same room, so the
        // symbol itself stays at side × side.
        const int room = TextStyle::scaled(4);
        button->setIcon(Symbols::withRoomAfter(icon, size, room));
        button->setIconSize(QSize(side + room, side));
    };
    spaced(m_add, Symbols::icon(QStringLiteral("plus"), buttonText), 12);
    spaced(m_redraft, Symbols::icon(QStringLiteral("arrow.clockwise"), buttonText), 16);
    spaced(m_undo, Symbols::icon(QStringLiteral("arrow.uturn.backward"), buttonText), 16);
    spaced(m_polish, sparklesIcon(buttonText), 16);
    makeProminent(m_confirm);
    for (Row* row : std::as_const(m_rows))
        row->remove->setIcon(Symbols::icon(QStringLiteral("minus.circle"), secondary));
}

void DailyLogView::changeEvent(QEvent* event)
{
    // These checks run only when the window becomes active, not when it loses activation.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        // A day that could not be read is read again whenever the user comes back to it.
        if (m_editor->readFailure() && !m_editor->loading())
            m_editor->reread();
        m_editor->reloadIfChangedElsewhere();
        // The engine may have been changed on the settings page meanwhile.
        refreshActions();
    }
    // Skipped until the confirm button exists, because applyColours uses the action buttons and a
    // palette change can arrive before they are built.
    if (event->type() == QEvent::PaletteChange && m_confirm)
        applyColours();
    QWidget::changeEvent(event);
}

void DailyLogView::keyPressEvent(QKeyEvent* event)
{
    // The confirm button is the page's default action.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        m_confirm->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DailyLogView::requestRedraft()
{
    // When the redraft loses no edits it runs at once, with no question asked.
    if (!m_editor->redraftLosesEdits()) {
        m_editor->redraft();
        return;
    }
    // While m_dialog is set, a second request is dropped, so repeated clicks do not stack dialogs.
    if (m_dialog)
        return;
    m_confirmingRedraft = true;
    auto* dialog = new QMessageBox(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setWindowTitle(QStringLiteral("고친 내용이 사라집니다"));
    dialog->setText(QStringLiteral("고친 내용이 사라집니다"));
    dialog->setInformativeText(QStringLiteral("그날 기록으로 초안을 새로 만들고 확정도 풀립니다."));
    QPushButton* redraft = dialog->addButton(QStringLiteral("초안 다시 만들기"), QMessageBox::DestructiveRole);
    QPushButton* cancel = dialog->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so Return or Escape never discards edits
    // by accident.
    dialog->setDefaultButton(cancel);
    dialog->setEscapeButton(cancel);
    // open() does not block. The choice is read when the dialog finishes, and the dialog then
    // deletes itself because of WA_DeleteOnClose.
    connect(dialog, &QMessageBox::finished, this, [this, dialog, redraft] {
        m_confirmingRedraft = false;
        if (dialog->clickedButton() == redraft)
            m_editor->redraft();
    });
    m_dialog = dialog;
    dialog->open();
}

void DailyLogView::requestKeepMine()
{
    // Works like requestRedraft's dialog: one dialog at a time, cancel as default and escape, and
    // keepMine runs only when the replace button is clicked.
    if (m_keepMineDialog)
        return;
    auto* dialog = new QMessageBox(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setWindowTitle(QStringLiteral("저장된 업무일지를 바꿉니다"));
    dialog->setText(QStringLiteral("저장된 업무일지를 지금 쓴 줄로 바꿀까요?"));
    dialog->setInformativeText(
        QStringLiteral("업무일지에는 이 페이지의 줄만 남습니다. 알아볼 수 없던 줄을 포함한 저장된 업무일지는 그대로 "
                       "기록 파일 옆 replaced 폴더에 파일로 보관되어, 필요하면 그 파일에서 되찾을 수 있습니다."));
    QPushButton* keep = dialog->addButton(QStringLiteral("바꾸기"), QMessageBox::DestructiveRole);
    QPushButton* cancel = dialog->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    dialog->setDefaultButton(cancel);
    dialog->setEscapeButton(cancel);
    connect(dialog, &QMessageBox::finished, this, [this, dialog, keep] {
        if (dialog->clickedButton() == keep)
            m_editor->keepMine();
    });
    m_keepMineDialog = dialog;
    dialog->open();
}

// The pickers in row order, which matches the order of the editor's items after the latest
// refreshRows.
QList<QComboBox*> DailyLogView::statusPickers() const
{
    QList<QComboBox*> result;
    for (Row* row : m_rows)
        result.append(row->picker);
    return result;
}

// The line fields in row order, exposed as plain QPlainTextEdit pointers.
QList<QPlainTextEdit*> DailyLogView::lineFields() const
{
    QList<QPlainTextEdit*> result;
    for (Row* row : m_rows)
        result.append(row->field);
    return result;
}

// The remove buttons in row order, one for each current row.
QList<QPushButton*> DailyLogView::removeButtons() const
{
    QList<QPushButton*> result;
    for (Row* row : m_rows)
        result.append(row->remove);
    return result;
}

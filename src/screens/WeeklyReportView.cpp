/*
 * Builds the weekly report page around a WeeklyReportEditor and keeps it in step with that editor
 * in both directions. Editor signals drive the refresh methods, which reset the title, meta line,
 * warning row, read-failure line, profile picker and section editors from the editor's state. The
 * user's typing goes back through setTitle and setSectionItems, and every reportChanged ends in
 * save(false). Section widgets are rebuilt only when the report's section count or headers change;
 * otherwise their text is updated in place, with m_updating keeping that update from echoing back.
 * A rewrite or profile switch over an edited report first asks through a window-modal message box.
 */
#include "WeeklyReportView.h"

#include "core/StyleProfileStore.h"
#include "screens/ReportStyle.h"
#include "screens/StyleProfileForm.h"
#include "screens/WeeklyReportEditor.h"
#include "ui/Color.h"
#include "ui/DateStepper.h"
#include "ui/PageChrome.h"
#include "ui/PageHeader.h"
#include "ui/ReadFailureLine.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"
#include "ui/Windows.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The title every box opened by confirm() carries.
const QString editsLostTitle = QStringLiteral("고친 내용이 사라집니다");

// Body font at DemiBold, used for each section's header label.
QFont headline()
{
    QFont font = TextStyle::body();
    font.setWeight(QFont::DemiBold);
    return font;
}

// A 12-point font for the warning label; applyColours also takes the warning icon's side from its
// height.
QFont callout()
{
    return TextStyle::sized(12);
}

// The same 12-point size, used for the picker, the register button, the read-failure button and
// the daily-log button.
QFont smallControl()
{
    return TextStyle::sized(12);
}

// A lighter orange on dark palettes and a darker one on light palettes, used for the warning text
// and its icon.
QColor orange(const QPalette& palette)
{
    return Color::isDark(palette) ? QColor(255, 159, 10) : QColor(230, 126, 0);
}

// A section's items, one per line; grows with its lines instead of scrolling, so the page scrolls
// as a whole.
class LinesEditor : public QTextEdit {
public:
    // Plain text only, and Tab moves focus instead of typing a tab into an item. Both scroll bars
    // are off and the vertical size policy is fixed, so fitHeight alone decides the height. The
    // documentSizeChanged hook refits whenever the text reflows.
    LinesEditor()
    {
        setAcceptRichText(false);
        setTabChangesFocus(true);
        setPlaceholderText(QStringLiteral("없음"));
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(TextStyle::body());
        document()->setDocumentMargin(4);
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
        applyColours(palette());
        fitHeight();
    }

    // The field style can change the frame and padding, and fitHeight reads frameWidth(), so the
    // height is fitted again afterwards.
    void applyColours(const QPalette& page)
    {
        // 5 points left and right, 6 above and below, with the document's own margin of 4.
        ReportStyle::field(this, "QTextEdit", page, 6, QStringLiteral("2px 1px"));
        fitHeight();
    }

protected:
    // A new width rewraps the lines and so changes the document's height.
    void resizeEvent(QResizeEvent* event) override
    {
        QTextEdit::resizeEvent(event);
        fitHeight();
    }

private:
    void fitHeight()
    {
        const int lines = int(std::ceil(document()->size().height()));
        const int chrome = frameWidth() * 2 + 4;
        const int least = fontMetrics().lineSpacing() + 8;
        const int height = std::max(lines, least) + chrome;
        // setFixedHeight raises a resize, which calls fitHeight again; this check ends that loop
        // once the height has settled. It also looks at minimumHeight so that a height already
        // matching still gets fixed.
        if (height != this->height() || minimumHeight() != height)
            setFixedHeight(height);
    }
};

// Plain text format, so a header or day text holding "<" or "&" shows literally instead of being
// read as rich text.
QLabel* plainLabel(const QString& text = {})
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The row of the page header that holds the meta line.
QBoxLayout* findMetaRow(PageHeader* header)
{
    // Searches every box layout under the header for the one that holds the meta label; null when
    // none does, and the caller then leaves the stretches alone.
    const auto rows = header->findChildren<QBoxLayout*>();
    for (QBoxLayout* row : rows)
        if (row->indexOf(header->metaLabel()) >= 0)
            return row;
    return nullptr;
}

} // namespace

// Shown in the meta line for as long as the editor is loading.
const QString WeeklyReportView::loadingText = QStringLiteral("불러오는 중…");

// The read-failure row, its label and its button are handed out as they are.
QWidget* WeeklyReportView::readFailureRow() const
{
    return m_readFailure;
}

QLabel* WeeklyReportView::readFailureLabel() const
{
    return m_readFailure->label();
}

QPushButton* WeeklyReportView::rereadButton() const
{
    return m_readFailure->button();
}

// The view builds the stepper, the scrollable content and the action bar, wires the editor's
// signals, then runs every refresh once so the widgets match the week the editor already holds.
WeeklyReportView::WeeklyReportView(WeeklyReportEditor* editor, std::function<void()> openDailyLog, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_openDailyLog(std::move(openDailyLog))
{
    // Reparenting makes the view own the editor, so the editor is destroyed with the page.
    m_editor->setParent(this);
    setMinimumSize(620, 520);

    // The stepper hands its step to go(), which refuses future weeks; the forward button starts
    // enabled by canGoForward and refreshWeek keeps it current.
    m_stepper = new DateStepper(weekLabel(m_editor->weekStart()), m_editor->canGoForward(), QStringLiteral("지난주"),
        QStringLiteral("다음 주"), [this](int step) { m_editor->go(step); });

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildContent());
    // Neither the viewport nor the content fills its background, so whatever lies behind the
    // scroll area shows through.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->widget()->setAutoFillBackground(false);

    // buildActions fills the action bar's row with the rewrite, other-format and copy buttons.
    QWidget* page = actionBar(scroll, [this](QHBoxLayout* row) { buildActions(row); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(pageToolbar(page, QStringLiteral("주간보고"), m_stepper));

    connect(m_editor, &WeeklyReportEditor::reportChanged, this, &WeeklyReportView::reportChanged);
    connect(m_editor, &WeeklyReportEditor::messageChanged, this, &WeeklyReportView::refreshMeta);
    connect(m_editor, &WeeklyReportEditor::unconfirmedDaysChanged, this, &WeeklyReportView::refreshWarning);
    connect(m_editor, &WeeklyReportEditor::weekStartChanged, this, &WeeklyReportView::refreshWeek);
    connect(m_editor, &WeeklyReportEditor::profileChanged, this, &WeeklyReportView::refreshProfileControls);
    // Loading and read-failure changes each reach two slots: refreshMeta disables editing and sets
    // the meta line, and refreshReadFailure shows or hides the failure line.
    connect(m_editor, &WeeklyReportEditor::loadingChanged, this, &WeeklyReportView::refreshMeta);
    connect(m_editor, &WeeklyReportEditor::loadingChanged, this, &WeeklyReportView::refreshReadFailure);
    connect(m_editor, &WeeklyReportEditor::readFailureChanged, this, &WeeklyReportView::refreshMeta);
    connect(m_editor, &WeeklyReportEditor::readFailureChanged, this, &WeeklyReportView::refreshReadFailure);

    refreshMeta();
    refreshWarning();
    refreshReadFailure();
    refreshProfileControls();
    rebuildSections();
    applyColours();
}

// Lays out the header row (title, meta line, profile controls), the unconfirmed-day warning, the
// read-failure line and the column that rebuildSections fills.
QWidget* WeeklyReportView::buildContent()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    // Header row: title and meta line, then the profile controls.
    m_titleField = new QLineEdit(m_editor->report().title);
    m_titleField->setPlaceholderText(QStringLiteral("제목"));
    m_titleField->setFrame(false);
    m_titleField->setAccessibleName(QStringLiteral("제목"));
    connect(m_titleField, &QLineEdit::textEdited, this, [this](const QString& text) { m_editor->setTitle(text); });
    m_header = new PageHeader(QString(), std::nullopt, m_titleField);
    // Long status lines wrap under the title instead of widening the page.
    m_header->metaLabel()->setWordWrap(true);
    m_header->metaLabel()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Gives the meta label the whole stretch of its row, so it takes the row's spare width and
    // wraps within it.
    if (auto* metaRow = findMetaRow(m_header)) {
        for (int i = 0; i < metaRow->count(); ++i)
            metaRow->setStretch(i, metaRow->itemAt(i)->widget() == m_header->metaLabel() ? 1 : 0);
    }

    auto* profileRow = new QHBoxLayout;
    profileRow->setSpacing(8);
    m_picker = new QComboBox;
    m_picker->setFont(smallControl());
    m_picker->setAccessibleName(QStringLiteral("양식"));
    m_picker->setToolTip(QStringLiteral("등록한 양식 중에서 고릅니다."));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // activated fires only on the user's choice, not on setCurrentIndex, so refreshProfileControls
    // never calls pickProfile.
    connect(m_picker, &QComboBox::activated, this, &WeeklyReportView::pickProfile);
    m_registerButton = new QPushButton;
    m_registerButton->setFont(smallControl());
    m_registerButton->setToolTip(QStringLiteral("지난 주간보고를 붙여넣으면 섹션 이름과 순서를 따라 씁니다."));
    uiTestTag(m_registerButton, QStringLiteral("양식 등록 열기"));
    connect(m_registerButton, &QPushButton::clicked, this, &WeeklyReportView::openProfileSheet);
    profileRow->addWidget(m_picker);
    profileRow->addWidget(m_registerButton);

    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(12);
    headerRow->addWidget(m_header, 1, Qt::AlignTop);
    headerRow->addLayout(profileRow);
    headerRow->setAlignment(profileRow, Qt::AlignTop);
    column->addLayout(headerRow);

    // Warning row for work days still without a confirmed log.
    m_warningRow = new QWidget;
    auto* warning = new QHBoxLayout(m_warningRow);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    m_warningIcon = new QLabel;
    m_warningLabel = plainLabel();
    m_warningLabel->setFont(callout());
    m_warningLabel->setWordWrap(true);
    m_openDailyLogButton = new QPushButton(QStringLiteral("업무일지 열기"));
    m_openDailyLogButton->setFont(smallControl());
    uiTestTag(m_openDailyLogButton, QStringLiteral("업무일지 열기"));
    // The callback may be empty, in which case the button does nothing.
    connect(m_openDailyLogButton, &QPushButton::clicked, this, [this] {
        if (m_openDailyLog)
            m_openDailyLog();
    });
    warning->addWidget(m_warningIcon, 0, Qt::AlignVCenter);
    warning->addWidget(m_warningLabel, 1, Qt::AlignVCenter);
    warning->addWidget(m_openDailyLogButton, 0, Qt::AlignVCenter);
    column->addWidget(m_warningRow);

    // A week whose records could not be read says so, and why, instead of an empty report; the user
    // reads it again once the journal is free.
    m_readFailure = new ReadFailureLine(QStringLiteral("이 주의 기록을 읽지 못했습니다: "),
        ReadFailureLine::Arrangement::beside, QStringLiteral("주간 다시 읽기"));
    m_readFailure->label()->setObjectName(QStringLiteral("weeklyReadFailure"));
    m_readFailure->button()->setFont(smallControl());
    // readAgain retries a journal that failed to open and then opens the week again.
    connect(m_readFailure, &ReadFailureLine::rereadAsked, this, [this] { m_editor->readAgain(); });
    // Stays hidden until refreshReadFailure finds a failure outside loading.
    m_readFailure->setVisible(false);
    column->addWidget(m_readFailure);

    m_sectionsColumn = new QVBoxLayout;
    m_sectionsColumn->setSpacing(16);
    column->addLayout(m_sectionsColumn);
    // The trailing stretch keeps the sections at the top when they are shorter than the page.
    column->addStretch(1);
    return content;
}

void WeeklyReportView::buildActions(QHBoxLayout* row)
{
    m_rewriteButton = new QPushButton(QStringLiteral("다시 쓰기"));
    m_rewriteButton->setToolTip(QStringLiteral("확정한 업무일지로 새로 씁니다. 업무일지를 더 확정했을 때 쓰세요."));
    uiTestTag(m_rewriteButton, QStringLiteral("다시 쓰기"));
    connect(m_rewriteButton, &QPushButton::clicked, this, &WeeklyReportView::askToRewrite);
    row->addWidget(m_rewriteButton);
    row->addStretch(1);

    m_otherFormatButton = new QPushButton(QStringLiteral("다른 형식"));
    m_otherFormatButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The menu is parented to the button, so it is deleted with it.
    auto* menu = new QMenu(m_otherFormatButton);
    menu->addAction(QStringLiteral("Markdown 복사"), this, [this] { m_editor->copyMarkdown(); });
    menu->addAction(QStringLiteral("텍스트 복사"), this, [this] { m_editor->copyText(); });
    m_otherFormatButton->setMenu(menu);
    row->addWidget(m_otherFormatButton);

    m_copyButton = new QPushButton(QStringLiteral("복사"));
    m_copyButton->setProperty("symbol", QStringLiteral("doc.on.doc"));
    m_copyButton->setToolTip(
        QStringLiteral("표 서식을 유지해 복사합니다. 그룹웨어·Confluence·Notion·메일에 붙여넣으세요."));
    // As the default button, the rich copy is what Return triggers.
    m_copyButton->setDefault(true);
    uiTestTag(m_copyButton, QStringLiteral("서식 유지 복사"));
    connect(m_copyButton, &QPushButton::clicked, this, [this] { m_editor->copyRich(); });
    row->addWidget(m_copyButton);
}

QString WeeklyReportView::weekLabel(const QDateTime& weekStart)
{
    // WeeklyReport::titleFor fills the month and week-of-month placeholders from the week's
    // Monday.
    return WeeklyReport::titleFor(QStringLiteral("{month}월 {week}주차"), weekStart);
}

// A Korean locale gets numeric month and day with the short weekday in parentheses; any other
// locale gets the abbreviated month name and day. For 3 March 2025, an English locale yields "Mar
// 3 (Mon)".
QString WeeklyReportView::dayText(const QDate& day, const QLocale& locale)
{
    const QString weekday = locale.dayName(day.dayOfWeek(), QLocale::ShortFormat);
    if (locale.language() == QLocale::Korean)
        return QStringLiteral("%1월 %2일 (%3)").arg(day.month()).arg(day.day()).arg(weekday);
    return locale.toString(day, QStringLiteral("MMM d")) + QStringLiteral(" (") + weekday + QStringLiteral(")");
}

// Days appear in the order the editor gives them, joined by commas.
QString WeeklyReportView::warningText(const QList<QDate>& days, const QLocale& locale)
{
    QStringList texts;
    for (const QDate& day : days)
        texts.append(dayText(day, locale));
    return QStringLiteral("확정 안 한 날: ") + texts.join(QStringLiteral(", "));
}

QLabel* WeeklyReportView::metaLabel() const
{
    return m_header->metaLabel();
}

QMessageBox* WeeklyReportView::confirmation() const
{
    return m_confirmation;
}

QDialog* WeeklyReportView::profileSheet() const
{
    return m_sheet;
}

StyleProfileForm* WeeklyReportView::profileForm() const
{
    return m_form;
}

// These three lists are in section order, so index i in each belongs to report section i.
QList<QTextEdit*> WeeklyReportView::sectionEditors() const
{
    QList<QTextEdit*> list;
    for (const auto& section : m_sections)
        list.append(section.editor);
    return list;
}

QList<QLabel*> WeeklyReportView::sectionHeaders() const
{
    QList<QLabel*> list;
    for (const auto& section : m_sections)
        list.append(section.header);
    return list;
}

QList<QLabel*> WeeklyReportView::sectionCounts() const
{
    QList<QLabel*> list;
    for (const auto& section : m_sections)
        list.append(section.count);
    return list;
}

void WeeklyReportView::reportChanged()
{
    // The title is set only when it differs, because setText would move the cursor of a user
    // typing in the field. setText does not emit textEdited, so no loop follows.
    if (m_titleField->text() != m_editor->report().title)
        m_titleField->setText(m_editor->report().title);
    refreshMeta();
    refreshProfileControls();
    refreshSections();
    // Every change is stored at once; the editor skips what would not change the stored week.
    m_editor->save(false);
}

void WeeklyReportView::refreshWeek()
{
    m_stepper->label()->setText(weekLabel(m_editor->weekStart()));
    m_stepper->forwardButton()->setEnabled(m_editor->canGoForward());
}

void WeeklyReportView::refreshMeta()
{
    // While the week is built the report is empty: nothing to edit or copy yet; nor when the week
    // could not be read.
    const bool loading = m_editor->loading() || m_editor->readFailure().has_value();
    m_titleField->setEnabled(!loading);
    for (const auto& section : m_sections)
        section.editor->setEnabled(!loading);
    m_rewriteButton->setEnabled(!loading);
    m_otherFormatButton->setEnabled(!loading);
    m_copyButton->setEnabled(!loading);
    if (m_editor->loading()) {
        metaLabel()->setText(loadingText);
        return;
    }
    // With a read failure the reason shows on the failure line, so the meta line stays empty.
    if (m_editor->readFailure()) {
        metaLabel()->clear();
        return;
    }
    const auto& message = m_editor->message();
    metaLabel()->setText(message
            ? *message
            : QStringLiteral("근거: ") + m_editor->report().evidence + QStringLiteral(" · 한 줄이 한 항목"));
}

void WeeklyReportView::refreshWarning()
{
    const auto& days = m_editor->unconfirmedDays();
    // The row hides when no day is unconfirmed; the text is still set and stays unseen.
    m_warningRow->setVisible(!days.isEmpty());
    m_warningLabel->setText(warningText(days));
}

void WeeklyReportView::refreshReadFailure()
{
    const auto& failure = m_editor->readFailure();
    m_readFailure->setReason(failure.value_or(QString()));
    // While loading, the line hides even if an earlier failure is still held, so a reread shows
    // its loading state rather than the old reason.
    m_readFailure->setVisible(failure.has_value() && !m_editor->loading());
}

void WeeklyReportView::refreshProfileControls()
{
    // Registered profiles are read from the settings again on each call, so a newly registered
    // profile appears.
    m_pickerProfiles = StyleProfileStore(m_editor->profileSettings()).registered();
    const bool any = !m_pickerProfiles.isEmpty();
    m_registerButton->setText(any ? QStringLiteral("양식 추가…") : QStringLiteral("회사 양식 등록…"));
    m_picker->setVisible(any);

    // The blocker keeps clear and addItem from emitting the picker's signals while it is refilled.
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    if (!any)
        return;
    // Index 0 is the standard profile and registered profile i sits at i + 1; pickProfile undoes
    // the same offset. Example: with registered [A, B] and the editor on B, the selection is 2. A
    // profile that is neither standard nor registered leaves the selection at -1.
    m_picker->addItem(QStringLiteral("기본 양식"));
    for (const auto& profile : std::as_const(m_pickerProfiles))
        m_picker->addItem(StyleProfiles::name(profile));
    int selected = -1;
    if (m_editor->profile() == StyleProfile::standard())
        selected = 0;
    else if (const auto at = m_pickerProfiles.indexOf(m_editor->profile()); at >= 0)
        selected = int(at) + 1;
    m_picker->setCurrentIndex(selected);
}

// Old entries are hidden at once and deleted later, so an editor whose signal led here is not
// destroyed inside its own handler.
void WeeklyReportView::rebuildSections()
{
    for (auto& section : m_sections) {
        QWidget* entry = section.header->parentWidget();
        entry->hide();
        entry->deleteLater();
    }
    m_sections.clear();
    // Deleting the taken layout items frees only the layout's wrappers; the widgets go through
    // deleteLater above.
    while (auto* item = m_sectionsColumn->takeAt(0))
        delete item;

    const auto& report = m_editor->report();
    for (int index = 0; index < report.sections.size(); ++index) {
        auto* entry = new QWidget;
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* header = plainLabel(report.sections[index].header);
        header->setFont(headline());
        auto* count = plainLabel();
        count->setFont(TextStyle::subheadline());
        row->addWidget(header, 0, Qt::AlignBaseline);
        row->addWidget(count, 0, Qt::AlignBaseline);
        row->addStretch(1);
        column->addLayout(row);
        auto* lines = new LinesEditor;
        column->addWidget(lines);
        // Sections are told apart by their place, so repeated headers stay separate sections.
        connect(lines, &QTextEdit::textChanged, this, [this, index] { sectionEdited(index); });
        m_sectionsColumn->addWidget(entry);
        m_sections.append({ header, count, lines });
    }
    // New editors and counts get the page colours, then refreshSections fills them in; the shapes
    // now match, so it does not rebuild again.
    applyColours();
    refreshSections();
}

void WeeklyReportView::refreshSections()
{
    const auto& report = m_editor->report();
    // The shape is the section count plus each header in order. A profile switch that renames or
    // reorders sections fails this check and rebuilds.
    bool sameShape = report.sections.size() == m_sections.size();
    for (int index = 0; sameShape && index < m_sections.size(); ++index)
        sameShape = m_sections[index].header->text() == report.sections[index].header;
    if (!sameShape) {
        rebuildSections();
        return;
    }
    // m_updating makes sectionEdited ignore the textChanged that setPlainText raises, so the
    // report is not written back to itself.
    m_updating = true;
    for (int index = 0; index < m_sections.size(); ++index) {
        const auto& items = report.sections[index].items;
        const QString text = items.join(QLatin1Char('\n'));
        // Text is replaced only when it differs, because setPlainText resets the cursor and undo
        // history of an editor the user is typing in.
        if (m_sections[index].editor->toPlainText() != text)
            m_sections[index].editor->setPlainText(text);
        // Only non-empty lines count as items: ["a", "", "b"] shows 2.
        const auto filled
            = std::count_if(items.begin(), items.end(), [](const QString& item) { return !item.isEmpty(); });
        m_sections[index].count->setText(QString::number(filled) + QStringLiteral("항목"));
    }
    m_updating = false;
}

void WeeklyReportView::sectionEdited(int index)
{
    if (m_updating || index >= m_sections.size())
        return;
    // Every newline splits, so empty lines stay as empty items: "a\n\nb" becomes three items and
    // the count shows 2.
    m_editor->setSectionItems(index, m_sections[index].editor->toPlainText().split(QLatin1Char('\n')));
}

// Opens a window-modal box over `over` that deletes itself on close. Cancel is both the default
// and the escape button, so Return or Esc never discards edits. Any other way of closing counts as
// dismissal.
void WeeklyReportView::confirm(QWidget* over, const QString& message, const QString& action,
    std::function<void()> confirmed, std::function<void()> dismissed)
{
    auto* box = new QMessageBox(QMessageBox::Warning, editsLostTitle, message, QMessageBox::NoButton, over);
    box->setInformativeText(QString());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* destructive = box->addButton(action, QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this,
        [box, destructive, confirmed = std::move(confirmed), dismissed = std::move(dismissed)] {
            if (box->clickedButton() == destructive) {
                if (confirmed)
                    confirmed();
            } else if (dismissed) {
                dismissed();
            }
        });
    // Kept for confirmation(), which returns the box opened last.
    m_confirmation = box;
    box->open();
}

void WeeklyReportView::askToRewrite()
{
    // With no edits there is nothing to lose, so the rewrite happens without asking.
    if (!m_editor->isEdited()) {
        m_editor->rewrite();
        return;
    }
    confirm(this, QStringLiteral("확정한 업무일지로 주간보고를 새로 씁니다."), QStringLiteral("다시 쓰기"),
        [this] { m_editor->rewrite(); });
}

void WeeklyReportView::pickProfile(int index)
{
    // Index 0 is the standard profile, so the last valid index equals the number of registered
    // profiles.
    if (index < 0 || index > m_pickerProfiles.size())
        return;
    const StyleProfile profile = index == 0 ? StyleProfile::standard() : m_pickerProfiles.at(index - 1);
    if (profile == m_editor->profile())
        return;
    if (!m_editor->isEdited()) {
        m_editor->choose(profile);
        return;
    }
    // The choice waits in a member until the box answers; both answers clear it.
    m_pendingProfile = profile;
    // Until it is confirmed the picker keeps showing the profile the report is written in.
    refreshProfileControls();
    confirm(
        this, QStringLiteral("고른 양식으로 주간보고를 새로 씁니다."), QStringLiteral("양식 바꾸고 다시 쓰기"),
        [this] {
            const auto profile = m_pendingProfile;
            m_pendingProfile.reset();
            if (profile)
                m_editor->choose(*profile);
        },
        [this] {
            m_pendingProfile.reset();
            refreshProfileControls();
        });
}

void WeeklyReportView::openProfileSheet()
{
    // Only one registration sheet opens at a time.
    if (m_sheet)
        return;
    auto* sheet = new QDialog(this);
    sheet->setWindowTitle(QStringLiteral("양식 등록"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    std::optional<StyleProfile> current;
    // The form gets the editor's profile only when the settings hold a current profile; otherwise
    // it gets none.
    if (StyleProfileStore(m_editor->profileSettings()).current())
        current = m_editor->profile();
    auto* form = new StyleProfileForm(
        current,
        [this](const StyleProfile& profile) {
            if (!m_editor->isEdited()) {
                registerProfile(profile);
                return;
            }
            // Registering rebuilds the report in the new profile, so edits are asked about first;
            // cancelling keeps the sheet and its pasted text.
            confirm(m_sheet, QStringLiteral("고른 양식으로 주간보고를 새로 씁니다."),
                QStringLiteral("양식 바꾸고 다시 쓰기"), [this, profile] { registerProfile(profile); });
        },
        [sheet] { sheet->close(); });
    layout->addWidget(form);
    m_sheet = sheet;
    m_form = form;
    sheet->open();
}

void WeeklyReportView::registerProfile(const StyleProfile& profile)
{
    // Said when the rebuild is done, as a choice from the list is; said now, a week read on a
    // worker would have it replaced by the rebuild's own message.
    m_editor->choose(profile, true);
    // The picker rereads the registered profiles so the new one appears and is selected.
    refreshProfileControls();
    if (m_sheet)
        m_sheet->close();
}

void WeeklyReportView::changeEvent(QEvent* event)
{
    // A palette change, such as a switch between light and dark, recolours the page.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
    QWidget::changeEvent(event);
}

void WeeklyReportView::applyColours()
{
    const QPalette current = palette();
    const QColor warn = orange(current);
    QPalette warningPalette = m_warningLabel->palette();
    warningPalette.setColor(QPalette::WindowText, warn);
    m_warningLabel->setPalette(warningPalette);
    // The warning icon is as tall as the callout font and is rendered at the screen's pixel ratio.
    const int side = QFontMetrics(callout()).height();
    m_warningIcon->setPixmap(
        Symbols::icon(QStringLiteral("exclamationmark.triangle"), warn).pixmap(QSize(side, side), devicePixelRatioF()));

    for (auto& section : m_sections) {
        QPalette countPalette = section.count->palette();
        countPalette.setColor(QPalette::WindowText, Color::secondaryText(current));
        section.count->setPalette(countPalette);
        // Every section editor is a LinesEditor created by rebuildSections, which makes this cast
        // hold.
        static_cast<LinesEditor*>(section.editor)->applyColours(current);
    }

    // The title is a plain field: no frame, the page's own background and text colour (a style sheet
    // would otherwise take the text colour of the application's palette, not the page's).
    m_titleField->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; color: %1; }")
            .arg(current.color(QPalette::WindowText).name()));
    if (m_rewriteButton) {
        // The symbol keeps some room from its label, in proportion to the text.
        const int room = TextStyle::scaled(4);
        m_rewriteButton->setIcon(Symbols::withRoomAfter(
            Symbols::icon(QStringLiteral("arrow.clockwise"), current.color(QPalette::ButtonText)), QSize(16, 16),
            room));
        // The icon size is widened by the added room, so the 16-point symbol is not scaled down to
        // fit.
        m_rewriteButton->setIconSize(QSize(16 + room, 16));
    }
    if (m_copyButton)
        ReportStyle::prominent(m_copyButton, current);
}

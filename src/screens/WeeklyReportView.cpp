#include "WeeklyReportView.h"

#include "screens/ReportStyle.h"
#include "screens/StyleProfileForm.h"
#include "screens/StyleProfileStore.h"
#include "screens/WeeklyReportEditor.h"
#include "ui/Color.h"
#include "ui/DateStepper.h"
#include "ui/PageChrome.h"
#include "ui/PageHeader.h"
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

const QString editsLostTitle = QStringLiteral("고친 내용이 사라집니다");

QFont headline()
{
    QFont font = TextStyle::body();
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont callout()
{
    QFont font = TextStyle::body();
    font.setPixelSize(12);
    return font;
}

QFont smallControl()
{
    QFont font = TextStyle::body();
    font.setPixelSize(12);
    return font;
}

QColor orange(const QPalette& palette)
{
    return Color::isDark(palette) ? QColor(255, 159, 10) : QColor(230, 126, 0);
}

// A section's items, one per line; grows with its lines instead of scrolling, so the page scrolls
// as a whole.
class LinesEditor : public QTextEdit {
public:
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

    void applyColours(const QPalette& page)
    {
        // 5 points left and right, 6 above and below, with the document's own margin of 4.
        ReportStyle::field(this, "QTextEdit", page, 6, QStringLiteral("2px 1px"));
        fitHeight();
    }

protected:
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
        if (height != this->height() || minimumHeight() != height)
            setFixedHeight(height);
    }
};

QLabel* plainLabel(const QString& text = {})
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The row of the page header that holds the meta line.
QBoxLayout* findMetaRow(PageHeader* header)
{
    const auto rows = header->findChildren<QBoxLayout*>();
    for (QBoxLayout* row : rows)
        if (row->indexOf(header->metaLabel()) >= 0)
            return row;
    return nullptr;
}

} // namespace

WeeklyReportView::WeeklyReportView(WeeklyReportEditor* editor, std::function<void()> openDailyLog, QWidget* parent)
    : QWidget(parent)
    , editor_(editor)
    , openDailyLog_(std::move(openDailyLog))
{
    editor_->setParent(this);
    setMinimumSize(620, 520);

    stepper_ = new DateStepper(weekLabel(editor_->weekStart()), editor_->canGoForward(), QStringLiteral("지난주"),
        QStringLiteral("다음 주"), [this](int step) { editor_->go(step); });

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildContent());
    scroll->viewport()->setAutoFillBackground(false);
    scroll->widget()->setAutoFillBackground(false);

    QWidget* page = actionBar(scroll, [this](QHBoxLayout* row) { buildActions(row); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(pageToolbar(page, QStringLiteral("주간보고"), stepper_));

    connect(editor_, &WeeklyReportEditor::reportChanged, this, &WeeklyReportView::reportChanged);
    connect(editor_, &WeeklyReportEditor::messageChanged, this, &WeeklyReportView::refreshMeta);
    connect(editor_, &WeeklyReportEditor::unconfirmedDaysChanged, this, &WeeklyReportView::refreshWarning);
    connect(editor_, &WeeklyReportEditor::weekStartChanged, this, &WeeklyReportView::refreshWeek);
    connect(editor_, &WeeklyReportEditor::profileChanged, this, &WeeklyReportView::refreshProfileControls);

    refreshMeta();
    refreshWarning();
    refreshProfileControls();
    rebuildSections();
    applyColours();
}

QWidget* WeeklyReportView::buildContent()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);

    // Header row: title and meta line, then the profile controls.
    titleField_ = new QLineEdit(editor_->report().title);
    titleField_->setPlaceholderText(QStringLiteral("제목"));
    titleField_->setFrame(false);
    titleField_->setAccessibleName(QStringLiteral("제목"));
    connect(titleField_, &QLineEdit::textEdited, this, [this](const QString& text) { editor_->setTitle(text); });
    header_ = new PageHeader(QString(), std::nullopt, titleField_);
    // Long status lines wrap under the title instead of widening the page.
    header_->metaLabel()->setWordWrap(true);
    header_->metaLabel()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (auto* metaRow = findMetaRow(header_)) {
        for (int i = 0; i < metaRow->count(); ++i)
            metaRow->setStretch(i, metaRow->itemAt(i)->widget() == header_->metaLabel() ? 1 : 0);
    }

    auto* profileRow = new QHBoxLayout;
    profileRow->setSpacing(8);
    picker_ = new QComboBox;
    picker_->setFont(smallControl());
    picker_->setAccessibleName(QStringLiteral("양식"));
    picker_->setToolTip(QStringLiteral("등록한 양식 중에서 고릅니다."));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(picker_, &QComboBox::activated, this, &WeeklyReportView::pickProfile);
    registerButton_ = new QPushButton;
    registerButton_->setFont(smallControl());
    registerButton_->setToolTip(QStringLiteral("지난 주간보고를 붙여넣으면 섹션 이름과 순서를 따라 씁니다."));
    uiTestTag(registerButton_, QStringLiteral("양식 등록 열기"));
    connect(registerButton_, &QPushButton::clicked, this, &WeeklyReportView::openProfileSheet);
    profileRow->addWidget(picker_);
    profileRow->addWidget(registerButton_);

    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(12);
    headerRow->addWidget(header_, 1, Qt::AlignTop);
    headerRow->addLayout(profileRow);
    headerRow->setAlignment(profileRow, Qt::AlignTop);
    column->addLayout(headerRow);

    // Warning row for work days still without a confirmed log.
    warningRow_ = new QWidget;
    auto* warning = new QHBoxLayout(warningRow_);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    warningIcon_ = new QLabel;
    warningLabel_ = plainLabel();
    warningLabel_->setFont(callout());
    warningLabel_->setWordWrap(true);
    openDailyLogButton_ = new QPushButton(QStringLiteral("업무일지 열기"));
    openDailyLogButton_->setFont(smallControl());
    uiTestTag(openDailyLogButton_, QStringLiteral("업무일지 열기"));
    connect(openDailyLogButton_, &QPushButton::clicked, this, [this] {
        if (openDailyLog_)
            openDailyLog_();
    });
    warning->addWidget(warningIcon_, 0, Qt::AlignVCenter);
    warning->addWidget(warningLabel_, 1, Qt::AlignVCenter);
    warning->addWidget(openDailyLogButton_, 0, Qt::AlignVCenter);
    column->addWidget(warningRow_);

    sectionsColumn_ = new QVBoxLayout;
    sectionsColumn_->setSpacing(16);
    column->addLayout(sectionsColumn_);
    column->addStretch(1);
    return content;
}

void WeeklyReportView::buildActions(QHBoxLayout* row)
{
    rewriteButton_ = new QPushButton(QStringLiteral("다시 쓰기"));
    rewriteButton_->setToolTip(QStringLiteral("확정한 업무일지로 새로 씁니다. 업무일지를 더 확정했을 때 쓰세요."));
    uiTestTag(rewriteButton_, QStringLiteral("다시 쓰기"));
    connect(rewriteButton_, &QPushButton::clicked, this, &WeeklyReportView::askToRewrite);
    row->addWidget(rewriteButton_);
    row->addStretch(1);

    otherFormatButton_ = new QPushButton(QStringLiteral("다른 형식"));
    otherFormatButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* menu = new QMenu(otherFormatButton_);
    menu->addAction(QStringLiteral("Markdown 복사"), this, [this] { editor_->copyMarkdown(); });
    menu->addAction(QStringLiteral("텍스트 복사"), this, [this] { editor_->copyText(); });
    otherFormatButton_->setMenu(menu);
    row->addWidget(otherFormatButton_);

    copyButton_ = new QPushButton(QStringLiteral("복사"));
    copyButton_->setProperty("symbol", QStringLiteral("doc.on.doc"));
    copyButton_->setToolTip(
        QStringLiteral("표 서식을 유지해 복사합니다. 그룹웨어·Confluence·Notion·메일에 붙여넣으세요."));
    copyButton_->setDefault(true);
    uiTestTag(copyButton_, QStringLiteral("서식 유지 복사"));
    connect(copyButton_, &QPushButton::clicked, this, [this] { editor_->copyRich(); });
    row->addWidget(copyButton_);
}

QString WeeklyReportView::weekLabel(const QDateTime& weekStart)
{
    return WeeklyReport::titleFor(QStringLiteral("{month}월 {week}주차"), weekStart);
}

QString WeeklyReportView::dayText(const QDate& day, const QLocale& locale)
{
    const QString weekday = locale.dayName(day.dayOfWeek(), QLocale::ShortFormat);
    if (locale.language() == QLocale::Korean)
        return QStringLiteral("%1월 %2일 (%3)").arg(day.month()).arg(day.day()).arg(weekday);
    return locale.toString(day, QStringLiteral("MMM d")) + QStringLiteral(" (") + weekday + QStringLiteral(")");
}

QString WeeklyReportView::warningText(const QList<QDate>& days, const QLocale& locale)
{
    QStringList texts;
    for (const QDate& day : days)
        texts.append(dayText(day, locale));
    return QStringLiteral("확정 안 한 날: ") + texts.join(QStringLiteral(", "));
}

QLabel* WeeklyReportView::metaLabel() const
{
    return header_->metaLabel();
}

QMessageBox* WeeklyReportView::confirmation() const
{
    return confirmation_;
}

QDialog* WeeklyReportView::profileSheet() const
{
    return sheet_;
}

StyleProfileForm* WeeklyReportView::profileForm() const
{
    return form_;
}

QList<QTextEdit*> WeeklyReportView::sectionEditors() const
{
    QList<QTextEdit*> list;
    for (const auto& section : sections_)
        list.append(section.editor);
    return list;
}

QList<QLabel*> WeeklyReportView::sectionHeaders() const
{
    QList<QLabel*> list;
    for (const auto& section : sections_)
        list.append(section.header);
    return list;
}

QList<QLabel*> WeeklyReportView::sectionCounts() const
{
    QList<QLabel*> list;
    for (const auto& section : sections_)
        list.append(section.count);
    return list;
}

void WeeklyReportView::reportChanged()
{
    if (titleField_->text() != editor_->report().title)
        titleField_->setText(editor_->report().title);
    refreshMeta();
    refreshProfileControls();
    refreshSections();
    // Every change is stored at once; the editor skips what would not change the stored week.
    editor_->save(false);
}

void WeeklyReportView::refreshWeek()
{
    stepper_->label()->setText(weekLabel(editor_->weekStart()));
    stepper_->forwardButton()->setEnabled(editor_->canGoForward());
}

void WeeklyReportView::refreshMeta()
{
    const auto& message = editor_->message();
    metaLabel()->setText(message
            ? *message
            : QStringLiteral("근거: ") + editor_->report().evidence + QStringLiteral(" · 한 줄이 한 항목"));
}

void WeeklyReportView::refreshWarning()
{
    const auto& days = editor_->unconfirmedDays();
    warningRow_->setVisible(!days.isEmpty());
    warningLabel_->setText(warningText(days));
}

void WeeklyReportView::refreshProfileControls()
{
    pickerProfiles_ = StyleProfileStore(editor_->profileSettings()).registered();
    const bool any = !pickerProfiles_.isEmpty();
    registerButton_->setText(any ? QStringLiteral("양식 추가…") : QStringLiteral("회사 양식 등록…"));
    picker_->setVisible(any);

    const QSignalBlocker blocker(picker_);
    picker_->clear();
    if (!any)
        return;
    picker_->addItem(QStringLiteral("기본 양식"));
    for (const auto& profile : std::as_const(pickerProfiles_))
        picker_->addItem(StyleProfiles::name(profile));
    int selected = -1;
    if (editor_->profile() == StyleProfile::standard())
        selected = 0;
    else if (const auto at = pickerProfiles_.indexOf(editor_->profile()); at >= 0)
        selected = int(at) + 1;
    picker_->setCurrentIndex(selected);
}

void WeeklyReportView::rebuildSections()
{
    for (auto& section : sections_) {
        QWidget* entry = section.header->parentWidget();
        entry->hide();
        entry->deleteLater();
    }
    sections_.clear();
    while (auto* item = sectionsColumn_->takeAt(0))
        delete item;

    const auto& report = editor_->report();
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
        sectionsColumn_->addWidget(entry);
        sections_.append({ header, count, lines });
    }
    applyColours();
    refreshSections();
}

void WeeklyReportView::refreshSections()
{
    const auto& report = editor_->report();
    bool sameShape = report.sections.size() == sections_.size();
    for (int index = 0; sameShape && index < sections_.size(); ++index)
        sameShape = sections_[index].header->text() == report.sections[index].header;
    if (!sameShape) {
        rebuildSections();
        return;
    }
    updating_ = true;
    for (int index = 0; index < sections_.size(); ++index) {
        const auto& items = report.sections[index].items;
        const QString text = items.join(QLatin1Char('\n'));
        if (sections_[index].editor->toPlainText() != text)
            sections_[index].editor->setPlainText(text);
        const auto filled
            = std::count_if(items.begin(), items.end(), [](const QString& item) { return !item.isEmpty(); });
        sections_[index].count->setText(QString::number(filled) + QStringLiteral("항목"));
    }
    updating_ = false;
}

void WeeklyReportView::sectionEdited(int index)
{
    if (updating_ || index >= sections_.size())
        return;
    editor_->setSectionItems(index, sections_[index].editor->toPlainText().split(QLatin1Char('\n')));
}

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
    confirmation_ = box;
    box->open();
}

void WeeklyReportView::askToRewrite()
{
    if (!editor_->isEdited()) {
        editor_->rewrite();
        return;
    }
    confirm(this, QStringLiteral("확정한 업무일지로 주간보고를 새로 씁니다."), QStringLiteral("다시 쓰기"),
        [this] { editor_->rewrite(); });
}

void WeeklyReportView::pickProfile(int index)
{
    if (index < 0 || index > pickerProfiles_.size())
        return;
    const StyleProfile profile = index == 0 ? StyleProfile::standard() : pickerProfiles_.at(index - 1);
    if (profile == editor_->profile())
        return;
    if (!editor_->isEdited()) {
        editor_->choose(profile);
        return;
    }
    pendingProfile_ = profile;
    // Until it is confirmed the picker keeps showing the profile the report is written in.
    refreshProfileControls();
    confirm(
        this, QStringLiteral("고른 양식으로 주간보고를 새로 씁니다."), QStringLiteral("양식 바꾸고 다시 쓰기"),
        [this] {
            const auto profile = pendingProfile_;
            pendingProfile_.reset();
            if (profile)
                editor_->choose(*profile);
        },
        [this] {
            pendingProfile_.reset();
            refreshProfileControls();
        });
}

void WeeklyReportView::openProfileSheet()
{
    if (sheet_)
        return;
    auto* sheet = new QDialog(this);
    sheet->setWindowTitle(QStringLiteral("양식 등록"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    std::optional<StyleProfile> current;
    if (StyleProfileStore(editor_->profileSettings()).current())
        current = editor_->profile();
    auto* form = new StyleProfileForm(
        current,
        [this](const StyleProfile& profile) {
            if (!editor_->isEdited()) {
                registerProfile(profile);
                return;
            }
            // Registering rebuilds the report in the new profile, so edits are asked about first;
            // cancelling keeps the sheet and its pasted text.
            confirm(sheet_, QStringLiteral("고른 양식으로 주간보고를 새로 씁니다."),
                QStringLiteral("양식 바꾸고 다시 쓰기"), [this, profile] { registerProfile(profile); });
        },
        [sheet] { sheet->close(); });
    layout->addWidget(form);
    sheet_ = sheet;
    form_ = form;
    sheet->open();
}

void WeeklyReportView::registerProfile(const StyleProfile& profile)
{
    editor_->choose(profile);
    editor_->setMessage(QStringLiteral("양식을 등록하고 다시 썼습니다."));
    refreshProfileControls();
    if (sheet_)
        sheet_->close();
}

void WeeklyReportView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        applyColours();
    QWidget::changeEvent(event);
}

void WeeklyReportView::applyColours()
{
    const QPalette current = palette();
    const QColor warn = orange(current);
    QPalette warningPalette = warningLabel_->palette();
    warningPalette.setColor(QPalette::WindowText, warn);
    warningLabel_->setPalette(warningPalette);
    const int side = QFontMetrics(callout()).height();
    warningIcon_->setPixmap(
        Symbols::icon(QStringLiteral("exclamationmark.triangle"), warn).pixmap(QSize(side, side), devicePixelRatioF()));

    for (auto& section : sections_) {
        QPalette countPalette = section.count->palette();
        countPalette.setColor(QPalette::WindowText, Color::secondaryText(current));
        section.count->setPalette(countPalette);
        static_cast<LinesEditor*>(section.editor)->applyColours(current);
    }

    // The title is a plain field: no frame, the page's own background and text colour (a style sheet
    // would otherwise take the text colour of the application's palette, not the page's).
    titleField_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; color: %1; }")
            .arg(current.color(QPalette::WindowText).name()));
    if (rewriteButton_)
        rewriteButton_->setIcon(Symbols::icon(QStringLiteral("arrow.clockwise"), current.color(QPalette::ButtonText)));
    if (copyButton_)
        ReportStyle::prominent(copyButton_, current);
}

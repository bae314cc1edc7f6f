#include "screens/MenuDraft.h"

#include "screens/DailyLogEditor.h"
#include "screens/DailyLogView.h"
#include "ui/Color.h"
#include "ui/ListScrollArea.h"
#include "ui/PageHeader.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QFont callout()
{
    return TextStyle::sized(12);
}

} // namespace

MenuDraft::MenuDraft(DailyLogEditor* editor, std::function<void()> openWindow, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_openWindow(std::move(openWindow))
{
    Q_ASSERT(editor);
    if (!m_editor->parent())
        m_editor->setParent(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(QStringLiteral("오늘 한 일 초안"));
    m_title->setFont(TextStyle::sized(11, true));
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    m_progress = new QProgressBar;
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(32, 4);
    header->addWidget(m_progress, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_confirmedIcon = new QLabel;
    header->addWidget(m_confirmedIcon, 0, Qt::AlignVCenter);
    m_confirmed = new QLabel;
    m_confirmed->setTextFormat(Qt::PlainText);
    m_confirmed->setFont(TextStyle::caption());
    header->addWidget(m_confirmed, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_error = new QLabel;
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(TextStyle::caption());
    m_error->setVisible(false);
    column->addWidget(m_error);

    m_empty = new QLabel;
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setWordWrap(true);
    m_empty->setFont(TextStyle::caption());
    column->addWidget(m_empty);

    // The lines give up height first when the popover is short of room (a small screen, a large
    // font), down to one line, so the buttons below them stay on screen.
    m_list = new ListScrollArea;
    auto* fields = new QWidget;
    fields->setObjectName(QStringLiteral("menuDraftLines"));
    m_fieldsLayout = new QVBoxLayout(fields);
    m_fieldsLayout->setContentsMargins(0, 0, 0, 0);
    m_fieldsLayout->setSpacing(4);
    m_fieldsLayout->addStretch(1);
    m_list->setWidget(fields);
    column->addWidget(m_list);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    m_add = new QPushButton(QStringLiteral("한 줄 추가"));
    m_open = new QPushButton(QStringLiteral("창에서 고치기"));
    m_confirm = new QPushButton;
    for (QPushButton* button : { m_add, m_open, m_confirm }) {
        button->setFont(TextStyle::sized(11, button == m_confirm));
        button->setIconSize(QSize(12, 12));
    }
    uiTestTag(m_add, QStringLiteral("메뉴 한 줄 추가"));
    uiTestTag(m_confirm, QStringLiteral("메뉴 확정"));
    connect(m_add, &QPushButton::clicked, this, [this] {
        m_editor->addItem();
        if (!m_fields.isEmpty() && m_fields.last()->text().isEmpty())
            m_fields.last()->setFocus();
    });
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_openWindow)
            m_openWindow();
    });
    connect(m_confirm, &QPushButton::clicked, this, [this] { m_editor->confirm(); });
    buttons->addWidget(m_add);
    buttons->addWidget(m_open);
    buttons->addStretch(1);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    column->addStretch(1);

    connect(m_editor, &DailyLogEditor::logChanged, this, &MenuDraft::logChanged);
    connect(m_editor, &DailyLogEditor::polishingChanged, this, &MenuDraft::refresh);
    connect(m_editor, &DailyLogEditor::errorChanged, this, &MenuDraft::refresh);
    connect(m_editor, &DailyLogEditor::waitingChanged, this, &MenuDraft::refresh);
    connect(m_editor, &DailyLogEditor::readFailureChanged, this, &MenuDraft::refresh);

    refreshLines();
    refresh();
    applyColours();
}

MenuDraft::~MenuDraft()
{
    m_updating = true;
    if (m_editor && m_editor->parent() == this)
        delete m_editor;
}

QScrollArea* MenuDraft::list() const
{
    return m_list;
}

QList<QLineEdit*> MenuDraft::lineFields() const
{
    return m_fields;
}

void MenuDraft::logChanged()
{
    refreshLines();
    refresh();
    // Every change is saved at once; a change made elsewhere is adopted by the editor instead.
    m_editor->save();
}

void MenuDraft::refresh()
{
    const DailyLog& log = m_editor->log();
    m_progress->setVisible(m_editor->polishing());
    // Lines that wait for the journal are not confirmed, whatever the stored log said.
    const bool waiting = m_editor->waiting();
    const bool confirmed = log.confirmedAt.has_value() && !waiting;
    m_confirmedIcon->setVisible(confirmed);
    m_confirmed->setVisible(confirmed || waiting);
    if (waiting)
        m_confirmed->setText(
            m_editor->confirmWaits() ? QStringLiteral("확정 전 · 저장되면 확정") : QStringLiteral("확정 전"));
    else
        m_confirmed->setText(
            confirmed ? QStringLiteral("확정 ") + DailyLogView::shortTime(*log.confirmedAt) : QString());
    Color::setTextColour(m_confirmed,
        waiting ? Color::destructive(palette().color(QPalette::Window)) : PageHeader::symbolGreen(palette()));
    m_confirm->setText(log.confirmedAt ? QStringLiteral("다시 확정") : QStringLiteral("확정"));
    const auto& error = m_editor->error();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    // A merge is news, not a failure.
    Color::setTextColour(m_error,
        m_editor->errorIsNotice() ? Color::secondaryText(palette())
                                  : Color::destructive(palette().color(QPalette::Window)));
    // The popover shows the day's blocks above: what is empty is the draft. Confirming it empty
    // confirms a day with nothing to report, and the text says so before and after.
    m_empty->setText(emptyText(confirmed, m_editor->loading() ? std::nullopt : m_editor->readFailure()));
}

QString MenuDraft::emptyText(bool confirmed, const std::optional<QString>& readFailure)
{
    // A day that could not be read is not a day without lines: nothing invites confirming it.
    if (readFailure)
        return QStringLiteral("이날의 기록을 읽지 못했습니다: ") + *readFailure;
    return confirmed ? QStringLiteral("적을 일이 없는 날로 확정했습니다. '한 줄 추가'로 적고 다시 확정할 수 있습니다.")
                     : QStringLiteral("초안에 아직 줄이 없습니다. '한 줄 추가'로 적거나, 적을 일이 없는 날이면 그대로 "
                                      "확정하세요.");
}

void MenuDraft::refreshLines()
{
    const QList<LogItem>& items = m_editor->log().items;
    m_empty->setVisible(items.isEmpty());
    m_list->setVisible(!items.isEmpty());
    // Rows and list grow with the desktop's text.
    const int row = TextStyle::scaled(rowHeight);
    const int full = std::min(row * int(items.size()), TextStyle::scaled(listLimit));
    if (full != m_list->maximumHeight()) {
        m_list->setHeights(full, row);
        // The holder (the popover) is told, even when this layout was not laid out since its last
        // change and so would post nothing itself.
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }

    QList<QUuid> ids;
    for (const LogItem& item : items)
        ids.append(item.id);

    m_updating = true;
    if (ids != m_ids) {
        const qsizetype focusedAt = m_fields.indexOf(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        const QUuid focused = focusedAt >= 0 ? m_ids.value(focusedAt) : QUuid();
        for (QLineEdit* field : std::as_const(m_fields)) {
            field->hide();
            // A field may be the sender of the change that brought us here.
            field->deleteLater();
        }
        m_fields.clear();
        for (const LogItem& item : items) {
            auto* field = new QLineEdit;
            field->setPlaceholderText(QStringLiteral("한 일"));
            field->setFont(callout());
            // As high as the row allows, and never lower than its own font needs.
            field->setFixedHeight(std::max(row - 4, QFontMetrics(field->font()).height() + 6));
            const QUuid id = item.id;
            connect(field, &QLineEdit::textEdited, this, [this, field, id] {
                if (!m_updating)
                    m_editor->setText(id, field->text());
            });
            m_fieldsLayout->insertWidget(m_fieldsLayout->count() - 1, field);
            // Shown at once, not at the next turn of the event loop: a hidden field cannot take the
            // focus, and the list's size must count it now.
            field->show();
            m_fields.append(field);
            if (!focused.isNull() && id == focused)
                field->setFocus();
        }
        m_ids = ids;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (m_fields[i]->text() == items[i].text)
            continue;
        m_fields[i]->setText(items[i].text);
        // A line longer than the field reads from its start (setText leaves the caret, and the view,
        // at its end), unless the user is typing in it.
        if (!m_fields[i]->hasFocus())
            m_fields[i]->setCursorPosition(0);
    }
    m_updating = false;
}

void MenuDraft::applyColours()
{
    const QColor secondary = Color::secondaryText(palette());
    Color::setTextColour(m_title, secondary);
    Color::setTextColour(m_empty, secondary);
    const QColor green = PageHeader::symbolGreen(palette());
    Color::setTextColour(
        m_confirmed, m_editor->waiting() ? Color::destructive(palette().color(QPalette::Window)) : green);
    // A merge is news, not a failure.
    Color::setTextColour(
        m_error, m_editor->errorIsNotice() ? secondary : Color::destructive(palette().color(QPalette::Window)));
    const int side = QFontMetrics(TextStyle::caption()).height();
    m_confirmedIcon->setPixmap(
        Symbols::icon(QStringLiteral("checkmark.circle.fill"), green).pixmap(QSize(side, side), devicePixelRatioF()));
    // The symbol keeps some room from its label, in proportion to the text.
    const int room = TextStyle::scaled(4);
    m_add->setIcon(Symbols::withRoomAfter(
        Symbols::icon(QStringLiteral("plus"), palette().color(QPalette::Active, QPalette::ButtonText)), QSize(12, 12),
        room));
    m_add->setIconSize(QSize(12 + room, 12));
    makeProminent(m_confirm);
}

void MenuDraft::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange && m_confirm)
        applyColours();
    QWidget::changeEvent(event);
}

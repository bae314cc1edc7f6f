#include "shell/MenuView.h"

#include "capture/Capture.h"
#include "capture/CaptureJournal.h"
#include "core/DailyDraft.h"
#include "core/Sessionizer.h"
#include "shell/ProgramEnd.h"
#include "shell/StatusDot.h"
#include "shell/Updater.h"
#include "stats/StatsStyle.h"
#include "ui/Color.h"
#include "ui/ElidedLabel.h"
#include "ui/ListScrollArea.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

namespace {

// The status with its pause menu. Styles centre a button's label over the whole button, the menu's
// arrow included, so a label as long as the room it was given runs into the arrow: the label is
// centred over what the arrow leaves instead.
class StatusPicker : public QPushButton {
public:
    using QPushButton::QPushButton;

    // Some room between the label and the arrow, in proportion to the text.
    QSize sizeHint() const override { return QPushButton::sizeHint() + QSize(TextStyle::scaled(8), 0); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        painter.drawControl(QStyle::CE_PushButtonBevel, option);
        if (option.features & QStyleOptionButton::HasMenu) {
            option.rect.setRight(
                option.rect.right() - style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, this));
            option.features &= ~QStyleOptionButton::HasMenu;
        }
        painter.drawControl(QStyle::CE_PushButtonLabel, option);
    }
};

QFont headline()
{
    return TextStyle::sized(13, true);
}
QFont caption2()
{
    return TextStyle::sized(9);
}

QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setFixedHeight(1);
    return line;
}

QToolButton* symbolButton(const QString& symbol, const QString& tooltip, const QPalette& palette)
{
    auto* button = new QToolButton;
    button->setIcon(Symbols::icon(symbol, palette.color(QPalette::WindowText)));
    button->setIconSize(QSize(14, 14));
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QString localTime(const QDateTime& at, const QLocale& locale)
{
    return locale.toString(at.toLocalTime().time(), QLocale::ShortFormat);
}

} // namespace

namespace {
// Blocks the popover's list builds at once.
constexpr qsizetype kBlocksAtOnce = 50;
} // namespace

int MenuView::blockListHeight(qsizetype blocks)
{
    return int(std::min<qsizetype>(TextStyle::scaled(40) * blocks, TextStyle::scaled(200)));
}

BlockRow::BlockRow(const WorkBlock& block, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* range = new QLabel(timeRange(block));
    range->setFont(TextStyle::caption());
    Color::setTextColour(range, Color::secondaryText(palette()));
    range->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // One width for every row, so the names line up.
    range->setFixedWidth(QFontMetrics(range->font())
                             .horizontalAdvance(timeRange(WorkBlock { {}, QDateTime(QDate(2025, 1, 1), QTime(12, 59)),
                                 QDateTime(QDate(2025, 1, 1), QTime(23, 59)), {} }))
        + 2);
    row->addWidget(range, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    // Long names and titles give way in the middle; the block's duration always stays readable.
    m_name = new ElidedLabel(name(block));
    m_name->setFont(TextStyle::body());
    m_name->setObjectName(QStringLiteral("blockName"));
    texts->addWidget(m_name);
    if (const auto text = detail(block)) {
        auto* detail = new ElidedLabel(*text);
        detail->setKeptTail(MenuView::duration(double(block.start.secsTo(block.end))));
        m_detail = detail;
        m_detail->setFont(TextStyle::caption());
        m_detail->setObjectName(QStringLiteral("blockDetail"));
        Color::setTextColour(m_detail, Color::secondaryText(palette()));
        texts->addWidget(m_detail);
    }
    row->addLayout(texts, 1);
}

QStringList BlockRow::appNames(const WorkBlock& block)
{
    QStringList names;
    for (const ActivityEvent& event : block.events) {
        if (event.appName && !names.contains(*event.appName))
            names.append(*event.appName);
    }
    return names;
}

QString BlockRow::name(const WorkBlock& block)
{
    switch (block.flow.kind) {
    case WorkBlock::Flow::Case::project:
        return block.flow.name;
    case WorkBlock::Flow::Case::app: {
        const QStringList names = appNames(block);
        return names.isEmpty() ? block.flow.name : names.first();
    }
    case WorkBlock::Flow::Case::meeting:
        return QStringLiteral("회의 · ") + block.flow.name;
    case WorkBlock::Flow::Case::agent:
        return QStringLiteral("에이전트 · ") + block.flow.name;
    }
    return block.flow.name;
}

std::optional<QString> BlockRow::detail(const WorkBlock& block)
{
    QStringList parts;
    switch (block.flow.kind) {
    case WorkBlock::Flow::Case::project:
    case WorkBlock::Flow::Case::agent:
        parts.append(appNames(block).join(QStringLiteral(", ")));
        break;
    case WorkBlock::Flow::Case::app:
        for (const ActivityEvent& event : block.events) {
            if (event.kind == ActivityEvent::Kind::app || event.kind == ActivityEvent::Kind::window) {
                parts.append(event.title.value_or(QString()));
                break;
            }
        }
        break;
    case WorkBlock::Flow::Case::meeting:
        break;
    }
    const auto commits = std::count_if(block.events.begin(), block.events.end(),
        [](const ActivityEvent& event) { return event.kind == ActivityEvent::Kind::commit; });
    if (commits > 0)
        parts.append(QStringLiteral("커밋 ") + QString::number(commits));
    parts.append(MenuView::duration(double(block.start.secsTo(block.end))));
    parts.removeAll(QString());
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

QString BlockRow::timeRange(const WorkBlock& block, const QLocale& locale)
{
    if (block.end < block.start)
        return localTime(block.start, locale);
    return localTime(block.start, locale) + QStringLiteral(" – ") + localTime(block.end, locale);
}

namespace {
constexpr int kChartTitleGap = 6;
constexpr int kColumnsHeight = 126;
constexpr int kBarWidth = 22;
constexpr int kIconSize = 22;
constexpr int kColumnSpacing = 8;
} // namespace

TodayAppChart::TodayAppChart(UsageStats stats, std::function<void()> openStats, QWidget* parent)
    : QWidget(parent)
    , m_stats(std::move(stats))
    , m_openStats(std::move(openStats))
    , m_rows(rows(m_stats))
{
    setToolTip(QStringLiteral("앱 사용 통계 열기"));
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QList<UsageStats::Row> TodayAppChart::rows(const UsageStats& stats)
{
    QList<UsageStats::Row> kept;
    for (const UsageStats::Row& row : stats.apps) {
        if (row.seconds >= 60)
            kept.append(row);
    }
    if (kept.size() >= 8)
        kept.resize(7);
    return kept;
}

QString TodayAppChart::label(double seconds)
{
    return DailyDraft::duration(seconds).replace(QStringLiteral("시간 "), QStringLiteral("h"));
}

double TodayAppChart::barHeight(double seconds, double maxSeconds)
{
    if (maxSeconds <= 0)
        return 4;
    return std::max(84.0 * seconds / maxSeconds, 4.0);
}

QSize TodayAppChart::sizeHint() const
{
    const QFontMetrics title(TextStyle::sized(11, true));
    return { MenuView::width, title.height() + kChartTitleGap + kColumnsHeight };
}

QRect TodayAppChart::columnRect(int index) const
{
    const int count = int(m_rows.size());
    if (count == 0)
        return {};
    const QFontMetrics title(TextStyle::sized(11, true));
    const int top = title.height() + kChartTitleGap;
    const double columnWidth = double(width() - kColumnSpacing * (count - 1)) / count;
    const int left = int(index * (columnWidth + kColumnSpacing));
    return QRect(left, top, int(columnWidth), kColumnsHeight);
}

QRectF TodayAppChart::barRect(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return {};
    const QRect column = columnRect(index);
    const double bar = barHeight(m_rows[index].seconds, m_rows.first().seconds);
    const int iconTop = column.bottom() + 1 - kIconSize;
    return QRectF(column.center().x() - kBarWidth / 2.0, iconTop - 4 - bar, kBarWidth, bar);
}

int TodayAppChart::columnAt(const QPoint& point) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (columnRect(i).contains(point))
            return i;
    }
    return -1;
}

void TodayAppChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = Color::secondaryText(palette());

    painter.setFont(TextStyle::sized(11, true));
    painter.setPen(secondary);
    const QFontMetrics titleMetrics(painter.font());
    painter.drawText(
        QRect(0, 0, width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("오늘 쓴 앱"));

    if (m_rows.isEmpty())
        return;
    const QFont timeFont = caption2();
    const QFontMetrics timeMetrics(timeFont);
    for (int i = 0; i < m_rows.size(); ++i) {
        const UsageStats::Row& row = m_rows[i];
        const QRect column = columnRect(i);
        const QRectF barArea = barRect(i);
        const int iconTop = column.bottom() + 1 - kIconSize;
        const double barTop = barArea.top();
        const int centreX = column.center().x();

        // Time above the bar.
        painter.setFont(timeFont);
        painter.setPen(secondary);
        const QRect timeRect(
            column.left() - 4, int(barTop) - 4 - timeMetrics.height(), column.width() + 8, timeMetrics.height());
        painter.drawText(timeRect, Qt::AlignHCenter | Qt::AlignBottom, label(row.seconds));

        // The bar.
        QPainterPath path;
        path.addRoundedRect(barArea, 5, 5);
        painter.fillPath(path, StatsStyle::tint(row.name, m_stats, palette()));

        // The icon, or the name's first character.
        const QRect iconRect(centreX - kIconSize / 2, iconTop, kIconSize, kIconSize);
        if (const auto icon = StatsStyle::icon(row.name, m_stats)) {
            icon->paint(&painter, iconRect);
        } else {
            painter.setFont(TextStyle::sized(11, true));
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(iconRect, Qt::AlignCenter, row.name.left(1));
        }
    }
}

void TodayAppChart::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_openStats)
        m_openStats();
}

bool TodayAppChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int column = columnAt(help->pos());
        if (column >= 0) {
            const UsageStats::Row& row = m_rows[column];
            QToolTip::showText(
                help->globalPos(), row.name + QStringLiteral(" · ") + DailyDraft::duration(row.seconds), this);
            return true;
        }
    }
    return QWidget::event(event);
}

MenuView::MenuView(Capture* capture, std::function<void(Screen)> open, Updater* updater, Clock clock,
    PageFactories pages, QWidget* parent)
    : QWidget(parent)
    , m_capture(capture)
    , m_journal(captureJournal(*capture))
    , m_open(std::move(open))
    , m_updater(updater)
    , m_clock(clock ? std::move(clock) : systemClock())
    , m_pages(std::move(pages))
{
    setObjectName(QStringLiteral("menuView"));
    setFixedWidth(TextStyle::scaled(width));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    const auto openPage = [this](Screen screen) {
        return [this, screen] {
            if (m_open)
                m_open(screen);
        };
    };

    // Header.
    auto* header = new QHBoxLayout;
    m_date = new QLabel;
    m_date->setFont(headline());
    header->addWidget(m_date);
    header->addStretch(1);
    auto* gear = symbolButton(QStringLiteral("gearshape"), QStringLiteral("설정"), palette());
    uiTestTag(gear, QStringLiteral("설정"));
    connect(gear, &QToolButton::clicked, this, openPage(Screen::settings));
    auto* power
        = symbolButton(QStringLiteral("power"), QStringLiteral("Tallyday") + QStringLiteral(" 종료"), palette());
    connect(power, &QToolButton::clicked, this, [] {
        ProgramEnd::say(QStringLiteral("the popover's quit button was pressed"));
        QCoreApplication::quit();
    });
    header->addWidget(gear);
    header->addWidget(power);
    column->addLayout(header);

    // Update banner.
    m_banner = new QPushButton;
    const auto [bannerFace, bannerText] = Color::prominent(palette());
    m_banner->setIcon(Symbols::icon(QStringLiteral("arrow.down.circle.fill"), bannerText));
    m_banner->setDefault(true);
    m_banner->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; padding: 5px; }")
            .arg(bannerFace.name(), bannerText.name()));
    uiTestTag(m_banner, QStringLiteral("업데이트"));
    connect(m_banner, &QPushButton::clicked, this, [this] {
        if (m_updater)
            m_updater->checkForUpdates();
    });
    column->addWidget(m_banner);

    // Status line with the pause menu.
    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    m_statusRow = status;
    m_today = new QLabel;
    m_today->setFont(TextStyle::body());
    // The popover is as wide as it is whatever the figures: a line that does not fit goes on in a
    // second line rather than losing its end (or squeezing the status picker beside it).
    m_today->setWordWrap(true);
    status->addWidget(m_today, 1);
    m_dot = new StatusDot;
    status->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_pause = new StatusPicker;
    m_pause->setFont(TextStyle::sized(11));
    m_pauseMenu = new QMenu(m_pause);
    m_pause->setMenu(m_pauseMenu);
    m_pause->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    status->addWidget(m_pause);
    column->addLayout(status);

    // Off-hours notice.
    m_offHours = new QLabel;
    m_offHours->setWordWrap(true);
    m_offHours->setFont(TextStyle::caption());
    Color::setTextColour(m_offHours, Color::secondaryText(palette()));
    column->addWidget(m_offHours);

    // Title permission.
    m_permission = new QPushButton(QStringLiteral("창 제목도 기록하기"));
    m_permission->setToolTip(QStringLiteral("창 제목은 X11 세션에서만 읽을 수 있습니다."));
    connect(m_permission, &QPushButton::clicked, this, [this] { m_capture->requestTitlePermission(); });
    column->addWidget(m_permission, 0, Qt::AlignLeft);

    // The middle, which scrolls when the screen has no room for all of it.
    auto* middle = new QWidget;
    auto* middleColumn = new QVBoxLayout(middle);
    middleColumn->setContentsMargins(0, 0, 0, 0);
    middleColumn->setSpacing(12);

    // Today's work blocks, filled in as the day changes.
    middleColumn->addWidget(divider());
    m_blocksHolder = new QWidget;
    m_blocksColumn = new QVBoxLayout(m_blocksHolder);
    m_blocksColumn->setContentsMargins(0, 0, 0, 0);
    m_blocksColumn->setSpacing(12);
    middleColumn->addWidget(m_blocksHolder);

    // Evening editor.
    m_eveningHolder = new QWidget;
    m_eveningColumn = new QVBoxLayout(m_eveningHolder);
    m_eveningColumn->setContentsMargins(0, 0, 0, 0);
    m_eveningColumn->setSpacing(12);
    m_eveningColumn->addWidget(divider());
    m_eveningHolder->hide();
    middleColumn->addWidget(m_eveningHolder);
    middleColumn->addStretch(1);
    const QMargins margins = column->contentsMargins();
    m_middle = new PopoverMiddle(middle, TextStyle::scaled(width) - margins.left() - margins.right());
    column->addWidget(m_middle);

    // Buttons to the pages and the quick note.
    column->addWidget(divider());
    auto* actions = new QHBoxLayout;
    auto* todayButton = new QPushButton(QStringLiteral("오늘 한 일"));
    uiTestTag(todayButton, QStringLiteral("오늘 한 일"));
    connect(todayButton, &QPushButton::clicked, this, openPage(Screen::daily));
    auto* weeklyButton = new QPushButton(QStringLiteral("주간보고"));
    uiTestTag(weeklyButton, QStringLiteral("주간보고"));
    connect(weeklyButton, &QPushButton::clicked, this, openPage(Screen::weekly));
    auto* statsButton = symbolButton(QStringLiteral("chart.bar"), QStringLiteral("앱 사용 통계"), palette());
    uiTestTag(statsButton, QStringLiteral("통계"));
    connect(statsButton, &QToolButton::clicked, this, openPage(Screen::stats));
    auto* noteButton = symbolButton(QStringLiteral("square.and.pencil"),
        QStringLiteral("메모 남기기 (") + QStringLiteral("Alt+Super+L") + QStringLiteral(")"), palette());
    connect(noteButton, &QToolButton::clicked, this, [this] {
        if (QuickNote* note = m_capture->quickNote())
            note->show();
    });
    actions->addWidget(todayButton);
    actions->addWidget(weeklyButton);
    actions->addStretch(1);
    actions->addWidget(statsButton);
    actions->addWidget(noteButton);
    column->addLayout(actions);

    // Last error.
    m_error = new QLabel;
    m_error->setWordWrap(true);
    m_error->setFont(TextStyle::caption());
    m_error->setTextFormat(Qt::PlainText);
    Color::setTextColour(m_error, QColor(255, 59, 48));
    column->addWidget(m_error);

    for (auto signal : { &Capture::statusChanged, &Capture::todayEventsChanged, &Capture::recorderChanged,
             &Capture::meetingsChanged, &Capture::lastErrorChanged, &Capture::hasTitlePermissionChanged })
        connect(m_capture, signal, this, [this] {
            // A hidden popover is drawn again when it next comes on screen.
            if (isVisible())
                refresh();
            else
                m_dirty = true;
        });
    if (m_updater) {
        connect(m_updater, &Updater::availableVersionChanged, this, &MenuView::refresh);
        connect(m_updater, &Updater::isReadyToInstallChanged, this, &MenuView::refresh);
    }
    refresh();
}

MenuView::~MenuView()
{
    // The page reads through the journal reader, which goes before the child widgets would.
    delete m_draft.data();
}

QString MenuView::headerDate(const QDateTime& at, const QLocale& locale)
{
    const QDate day = at.toLocalTime().date();
    if (locale.language() == QLocale::Korean)
        return locale.toString(day, QStringLiteral("M월 d일 (ddd)"));
    return locale.toString(day, QStringLiteral("ddd, MMM d"));
}

bool MenuView::isEvening() const
{
    return m_clock().toLocalTime().time().hour() >= 18;
}

void MenuView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The tray sizes and places the popover after preparing it; a show without that prepares here.
    if (m_preparedForShow)
        m_preparedForShow = false;
    else
        cameOnScreen();
}

QSize MenuView::sizeHint() const
{
    // As wide as it is made: a window's height follows its hint's width, and a line that wraps
    // needs the height it takes at this width, not at the wider one its texts would like.
    return { minimumWidth(), QWidget::sizeHint().height() };
}

bool MenuView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The popover is as high as its content, whatever came or went (an evening editor, a line
    // added to it, a hint), as far as its screen has room: its window follows every new layout.
    if (event->type() == QEvent::LayoutRequest && isWindow())
        fitToContent();
    return handled;
}

void MenuView::cameOnScreen()
{
    m_preparedForShow = !isVisible();
    // The user looks: a journal that could not be opened is tried again now, not when its
    // back-off ends, so the status says what holds now.
    m_capture->lookAgain();
    const bool evening = isEvening();
    m_lastEvening = evening;
    setDraft(evening);
    refresh();
}

void MenuView::setDraft(bool evening)
{
    if (m_draft) {
        delete m_draft;
        m_draft = nullptr;
    }
    if (evening && m_pages.eveningEditor) {
        m_draft = m_pages.eveningEditor(*m_capture, *m_journal, m_clock(), [this] {
            if (m_open)
                m_open(Screen::daily);
        });
        if (m_draft) {
            m_eveningColumn->addWidget(m_draft);
            m_middle->watch(m_draft);
            // Shown now rather than at the next turn of the event loop, so the size computed next counts it.
            m_draft->show();
        }
    }
}

void MenuView::refresh()
{
    m_dirty = false;
    const QDateTime now = m_clock();
    m_date->setText(headerDate(now));

    // The evening editor follows the hour as the popover is drawn.
    const bool evening = isEvening();
    if (m_lastEvening && *m_lastEvening != evening)
        setDraft(evening);
    if (m_lastEvening)
        m_lastEvening = evening;
    m_eveningHolder->setVisible(evening && m_draft);

    const std::optional<QString> version = m_updater ? m_updater->availableVersion() : std::nullopt;
    m_banner->setVisible(version.has_value());
    if (version) {
        m_banner->setText(QStringLiteral("새 버전 ") + *version
            + (m_updater->isReadyToInstall() ? QStringLiteral(" 설치하고 다시 시작") : QStringLiteral(" 업데이트")));
    }

    const CaptureStatus& status = m_capture->status();
    m_dot->setStatus(status);
    m_pause->setText(statusText(status, m_capture->recorder().policy));
    showToday();
    rebuildPauseMenu();

    const bool offHours = status.kind == CaptureStatus::Case::offHours;
    m_offHours->setVisible(offHours);
    if (offHours) {
        m_offHours->setText(StatusTexts::offHoursText(m_capture->recorder().policy));
    }
    m_permission->setVisible(!m_capture->hasTitlePermission());

    m_error->setVisible(m_capture->lastError().has_value());
    m_error->setText(m_capture->lastError().value_or(QString()));
    if (!makeDay())
        layOutMiddle();
}

void MenuView::showToday()
{
    QString todayText = StatusTexts::todayTime(m_capture->recordedTime(), m_capture->journalClosed().has_value());
    if (m_agentSeconds > 0) {
        const QString agentText = QStringLiteral("에이전트 ") + duration(m_agentSeconds);
        // Too long for one line beside the status: the agents' time goes whole on the second.
        const QString oneLine = todayText + QStringLiteral(" · ") + agentText;
        todayText = m_today->fontMetrics().horizontalAdvance(oneLine) <= todayRoom()
            ? oneLine
            : todayText + QLatin1Char('\n') + agentText;
    }
    m_today->setText(todayText);
}

MenuView::DayShown MenuView::dayShown(const QList<ActivityEvent>& events)
{
    DayShown day;
    day.blocks = Sessionizer::blocks(events);
    if (!day.blocks.isEmpty())
        day.stats = UsageStats::make({ events });
    return day;
}

bool MenuView::makeDay()
{
    if (m_making) {
        m_makeAgain = true;
        return false;
    }
    // The day is joined and cut into blocks once for all the popover shows of it.
    const QList<ActivityEvent> events = m_capture->eventsSoFar();
    if (events.size() < DailyDraft::offThreadFrom) {
        showDay(dayShown(events));
        return true;
    }
    // Tens of thousands of events (an evening of a busy day, a calendar of thousands of meetings)
    // take longer to cut into blocks than a click may wait: the popover shows what it showed
    // before until the worker is done.
    m_making = new QFutureWatcher<DayShown>(this);
    connect(m_making, &QFutureWatcherBase::finished, this, [this] {
        const DayShown day = m_making->result();
        m_making->deleteLater();
        m_making = nullptr;
        showDay(day);
        if (std::exchange(m_makeAgain, false))
            makeDay();
    });
    m_making->setFuture(QtConcurrent::run([events] { return dayShown(events); }));
    return false;
}

void MenuView::showDay(const DayShown& day)
{
    m_agentSeconds = Sessionizer::agentSeconds(day.blocks);
    showToday();
    rebuildBlocks(day);
    layOutMiddle();
}

void MenuView::layOutMiddle()
{
    // New blocks, a new editor: the middle's holders compute their heights again.
    for (QWidget* holder : { m_blocksHolder, m_eveningHolder }) {
        holder->layout()->invalidate();
        m_middle->remeasure(holder);
    }
    fitToContent();
}

void MenuView::setPlacement(Placement placement)
{
    m_placement = std::move(placement);
}

void MenuView::fitToContent()
{
    if (!isWindow())
        return;
    // Sized as it will be drawn: the style's margins and fonts count.
    ensurePolished();
    // The column keeps the middle's last height until told: told whenever the middle wants another.
    if (const int middle = m_middle->sizeHint().height(); middle != m_middleWanted) {
        m_middleWanted = middle;
        m_middle->updateGeometry();
    }
    QLayout* column = layout();
    column->activate();
    const int w = QWidget::width();
    const bool wraps = column->hasHeightForWidth();
    // Never below the least the window itself takes.
    const int least = std::max(
        minimumHeight(), wraps ? column->totalMinimumHeightForWidth(w) : column->totalMinimumSize().height());
    const int wanted = std::max(least, wraps ? column->totalHeightForWidth(w) : column->totalSizeHint().height());
    if (const std::optional<QRect> placed = m_placement ? m_placement(QSize(w, wanted), least) : std::nullopt) {
        if (placed->size() != size())
            resize(placed->size());
        if (placed->topLeft() != pos())
            move(placed->topLeft());
        return;
    }
    // Nowhere to be placed: where it is, at most as high as its screen leaves it (frame included).
    int height = wanted;
    if (const QScreen* screen = this->screen()) {
        const int frame = isVisible() ? frameGeometry().height() - geometry().height() : 0;
        height = std::max(least, std::min(wanted, screen->availableGeometry().height() - frame));
    }
    if (size() != QSize(w, height))
        resize(w, height);
}

int MenuView::todayRoom() const
{
    const QMargins margins = layout()->contentsMargins();
    return TextStyle::scaled(width) - margins.left() - margins.right() - 2 * m_statusRow->spacing()
        - m_dot->minimumWidth() - m_pause->sizeHint().width();
}

void MenuView::rebuildPauseMenu()
{
    // Leave an open menu alone; it is rebuilt at the next drawing.
    if (m_pauseMenu->isVisible())
        return;
    m_pauseMenu->clear();
    if (m_capture->status().kind == CaptureStatus::Case::paused) {
        m_pauseMenu->addAction(QStringLiteral("다시 기록"), this, [this] { m_capture->setPause(std::nullopt); });
        return;
    }
    m_pauseMenu->addSection(QStringLiteral("일시정지"));
    m_pauseMenu->addAction(QStringLiteral("30분"), this, [this] { m_capture->pause(1800); });
    m_pauseMenu->addAction(QStringLiteral("1시간"), this, [this] { m_capture->pause(3600); });
    m_pauseMenu->addAction(QStringLiteral("오늘"), this, [this] { m_capture->pause(); });
}

QList<BlockRow*> MenuView::blockRows() const
{
    if (!m_blocks || !m_blocks->widget())
        return {};
    return m_blocks->widget()->findChildren<BlockRow*>(Qt::FindDirectChildrenOnly);
}

void MenuView::rebuildBlocks(const DayShown& day)
{
    const QList<WorkBlock>& blocks = day.blocks;
    while (QLayoutItem* item = m_blocksColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_empty = nullptr;
    m_chart = nullptr;
    m_blocks = nullptr;

    // Each part is shown at once, not at the next turn of the event loop: the size computed next
    // counts it, so an open popover (or its window) never shrinks for a moment between two sizes.
    if (blocks.isEmpty()) {
        m_empty = new QLabel(QStringLiteral("아직 기록이 없습니다"));
        Color::setTextColour(m_empty, Color::secondaryText(palette()));
        m_blocksColumn->addWidget(m_empty);
        m_empty->show();
        return;
    }

    const UsageStats& stats = day.stats;
    const bool hasMinute = std::any_of(
        stats.apps.begin(), stats.apps.end(), [](const UsageStats::Row& row) { return row.seconds >= 60; });
    if (hasMinute) {
        m_chart = new TodayAppChart(stats, [this] {
            if (m_open)
                m_open(Screen::stats);
        });
        m_blocksColumn->addWidget(m_chart);
        m_chart->show();
    }

    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    // A day of thousands of blocks (a calendar of thousands of meetings) is shown a page at a time:
    // building them all would hold up the popover's opening for seconds. The button under the list
    // adds the next page.
    const auto shown = std::make_shared<qsizetype>(0);
    auto* more = new QPushButton(m_blocksHolder);
    more->setFlat(true);
    more->setObjectName(QStringLiteral("moreBlocks"));
    // Flat, it would read as a line of text: the link colour and the hand say it can be pressed.
    more->setCursor(Qt::PointingHandCursor);
    QPalette linkLike = more->palette();
    linkLike.setColor(QPalette::ButtonText, linkLike.color(QPalette::Link));
    more->setPalette(linkLike);
    auto showMore = [blocks, shown, rows, content, more] {
        const qsizetype until = std::min(blocks.size(), *shown + kBlocksAtOnce);
        for (; *shown < until; ++*shown)
            rows->insertWidget(rows->count() - 1, new BlockRow(blocks[*shown], content));
        more->setText(QStringLiteral("%1건 더").arg(blocks.size() - *shown));
        more->setVisible(*shown < blocks.size());
    };
    rows->addStretch(1);
    showMore();
    // Short of room, the list gives up height first, down to one block.
    auto* list = new ListScrollArea;
    list->setWidget(content);
    list->setHeights(blockListHeight(blocks.size()), blockListHeight(1));
    m_blocks = list;
    m_blocks->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    m_blocksColumn->addWidget(m_blocks);
    m_blocks->show();
    m_blocksColumn->addWidget(more, 0, Qt::AlignLeft);
    connect(more, &QPushButton::clicked, content, showMore);
}

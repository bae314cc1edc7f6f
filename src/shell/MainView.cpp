#include "shell/MainView.h"

#include "capture/Capture.h"
#include "core/DailyDraft.h"
#include "screens/Pasteboard.h"
#include "settings/SettingsView.h"
#include "shell/MenuView.h"
#include "shell/SettingsPages.h"
#include "shell/StatusDot.h"
#include "stats/StatsStyle.h"
#include "stats/StatsView.h"
#include "ui/Color.h"
#include "ui/ElidedLabel.h"
#include "ui/PageChrome.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kRowRole = Qt::UserRole + 1;

void setSecondary(QWidget* widget)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, Color::secondaryText(widget->palette()));
    p.setColor(QPalette::ButtonText, Color::secondaryText(widget->palette()));
    widget->setPalette(p);
}

// A grey circle where an application has no icon.
QPixmap placeholderCircle(const QPalette& palette, int size)
{
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.4f * 0.6f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, size, size));
    return pixmap;
}

// One application row: icon, name, time; the whole row is the button. Rows are kept and filled
// again as the day's figures change.
class AppRow : public QPushButton {
public:
    explicit AppRow(QWidget* parent = nullptr)
        : QPushButton(parent)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(10, 3, 10, 3);
        line->setSpacing(8);
        icon_ = new QLabel;
        icon_->setFixedSize(16, 16);
        // One line: a long name gives way to its time, and only when the sidebar is really short of room.
        name_ = new ElidedLabel(QString());
        name_->setFont(TextStyle::body());
        name_->setObjectName(QStringLiteral("appName"));
        time_ = new QLabel;
        time_->setFont(TextStyle::subheadline());
        time_->setObjectName(QStringLiteral("appTime"));
        setSecondary(time_);
        line->addWidget(icon_);
        line->addWidget(name_, 1);
        line->addWidget(time_);
        setMinimumHeight(24);
        setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
    }

    void fill(const Capture::AppTime& app)
    {
        if (!iconShown_ || app.bundleID != bundleID_) {
            iconShown_ = true;
            bundleID_ = app.bundleID;
            if (const auto image = StatsStyle::iconOfBundle(app.bundleID))
                icon_->setPixmap(image->pixmap(16, 16));
            else
                icon_->setPixmap(placeholderCircle(palette(), 16));
        }
        if (name_->text() != app.name) {
            setAccessibleName(app.name);
            name_->setText(app.name);
            name_->setToolTip(app.name);
        }
        const QString time = DailyDraft::duration(app.seconds);
        if (time_->text() != time)
            time_->setText(time);
    }

private:
    QLabel* icon_;
    ElidedLabel* name_;
    QLabel* time_;
    QString bundleID_;
    bool iconShown_ = false;
};

} // namespace

TodayApps::TodayApps(Capture* capture, std::function<void()> openStats, QWidget* parent)
    : QWidget(parent)
    , capture_(capture)
    , openStats_(std::move(openStats))
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 8, 0, 0);
    column_->setSpacing(0);
    auto* header = new QLabel(QStringLiteral("오늘 쓴 앱"));
    header->setObjectName(QStringLiteral("todayAppsHeader"));
    QFont font = TextStyle::subheadline();
    font.setBold(true);
    header->setFont(font);
    header->setContentsMargins(10, 4, 10, 4);
    setSecondary(header);
    column_->addWidget(header);
    refresh();
}

QList<Capture::AppTime> TodayApps::kept(const QList<Capture::AppTime>& apps)
{
    QList<Capture::AppTime> rows;
    for (const Capture::AppTime& app : apps) {
        if (app.seconds >= 60)
            rows.append(app);
        if (rows.size() == kMostRows)
            break;
    }
    return rows;
}

void TodayApps::refresh()
{
    const QList<Capture::AppTime> apps = kept(capture_->appTimesSoFar());
    setVisible(!apps.isEmpty());
    while (pool_.size() < apps.size()) {
        auto* row = new AppRow;
        connect(row, &QPushButton::clicked, this, [this] {
            if (openStats_)
                openStats_();
        });
        column_->addWidget(row);
        pool_.append(row);
    }
    rows_.clear();
    for (qsizetype i = 0; i < pool_.size(); ++i) {
        auto* row = static_cast<AppRow*>(pool_[i]);
        const bool used = i < apps.size();
        if (used) {
            row->fill(apps[i]);
            rows_.append(row);
        }
        row->setVisible(used);
    }
}

Sidebar::Sidebar(Capture* capture, std::function<void(Screen)> choose, QWidget* parent)
    : QWidget(parent)
    , capture_(capture)
    , choose_(std::move(choose))
{
    setObjectName(QStringLiteral("sidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: product name and the status line.
    auto* header = new QWidget;
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 8 + 10, 16, 8);
    headerColumn->setSpacing(4);
    auto* product = new QLabel(QStringLiteral("Tallyday"));
    QFont productFont = TextStyle::title3();
    productFont.setBold(true);
    product->setFont(productFont);
    headerColumn->addWidget(product);
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(6);
    dot_ = new StatusDot;
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("sidebarStatus"));
    status_->setFont(TextStyle::subheadline());
    setSecondary(status_);
    statusLine->addWidget(dot_, 0, Qt::AlignVCenter);
    statusLine->addWidget(status_, 1, Qt::AlignVCenter);
    headerColumn->addLayout(statusLine);
    column->addWidget(header);

    // The list: three pages, then today's applications.
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(8, 4, 8, 4);
    bodyColumn->setSpacing(0);
    list_ = new QListWidget;
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setIconSize(QSize(16, 16));
    list_->setFont(TextStyle::body());
    list_->viewport()->setAutoFillBackground(false);
    list_->setAttribute(Qt::WA_TranslucentBackground);
    QColor selection = palette().color(QPalette::WindowText);
    selection.setAlphaF(0.1f);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; } "
                                        "QListWidget::item { padding: 5px 4px; border-radius: 6px; } "
                                        "QListWidget::item:selected { background: %1; color: %2; }")
                             .arg(selection.name(QColor::HexArgb), palette().color(QPalette::WindowText).name()));
    struct Entry {
        Screen page;
        const char* text;
        const char* symbol;
    };
    for (const Entry& entry : { Entry { Screen::daily, "업무일지", "sun.max" },
             Entry { Screen::weekly, "주간보고", "calendar" }, Entry { Screen::stats, "앱 사용 통계", "chart.bar" } }) {
        auto* item = new QListWidgetItem(
            Symbols::icon(QString::fromLatin1(entry.symbol), palette().color(QPalette::Highlight)),
            QString::fromUtf8(entry.text));
        item->setData(kRowRole, int(entry.page));
        list_->addItem(item);
    }
    int listHeight = 0;
    for (int i = 0; i < list_->count(); ++i)
        listHeight += list_->sizeHintForRow(i) + 2;
    list_->setFixedHeight(listHeight + 4);
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        // Choosing nothing leaves the page as it is.
        if (syncing_ || !current)
            return;
        if (choose_)
            choose_(Screen(current->data(kRowRole).toInt()));
    });
    bodyColumn->addWidget(list_);
    apps_ = new TodayApps(capture_, [this] {
        if (choose_)
            choose_(Screen::stats);
    });
    bodyColumn->addWidget(apps_);
    bodyColumn->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // Settings button below the list.
    settings_ = new QPushButton(
        Symbols::icon(QStringLiteral("gearshape"), Color::secondaryText(palette())), QStringLiteral("설정"));
    settings_->setObjectName(QStringLiteral("settingsButton"));
    settings_->setFont(TextStyle::body());
    settings_->setFlat(true);
    settings_->setCursor(Qt::PointingHandCursor);
    connect(settings_, &QPushButton::clicked, this, [this] {
        if (choose_)
            choose_(Screen::settings);
    });
    auto* settingsRow = new QHBoxLayout;
    settingsRow->setContentsMargins(10, 10, 10, 10);
    settingsRow->addWidget(settings_);
    column->addLayout(settingsRow);
    applySettingsTint();

    // A sidebar off screen (its window closed) only notes that it is behind, and catches up once
    // when it is shown again: nobody pays for figures that nobody sees.
    for (auto signal :
        { &Capture::statusChanged, &Capture::todayEventsChanged, &Capture::recorderChanged, &Capture::meetingsChanged })
        connect(capture_, signal, this, [this] {
            if (isVisible())
                refresh();
            else
                stale_ = true;
        });
    refresh();
}

void Sidebar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (stale_)
        refresh();
}

void Sidebar::showPage(Screen page)
{
    syncing_ = true;
    list_->clearSelection();
    list_->setCurrentItem(nullptr);
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        if (Screen(item->data(kRowRole).toInt()) == page) {
            list_->setCurrentItem(item);
            item->setSelected(true);
        }
    }
    syncing_ = false;
    settingsHighlighted_ = page == Screen::settings;
    applySettingsTint();
}

void Sidebar::refresh()
{
    stale_ = false;
    dot_->setStatus(capture_->status());
    status_->setText(MenuView::statusText(capture_->status()) + QStringLiteral(" · 오늘 ")
        + MenuView::duration(capture_->recordedTime()));
    apps_->refresh();
}

void Sidebar::applySettingsTint()
{
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.09f);
    const QString background = settingsHighlighted_ ? fill.name(QColor::HexArgb) : QStringLiteral("transparent");
    settings_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px 10px; border: none; "
                                            "border-radius: 6px; background: %1; }")
                                 .arg(background));
}

MainView::MainView(Capture* capture, Notifier* notifier, Updater* updater, Screen page, PageFactories pages,
    Clock clock, QWidget* parent)
    : QWidget(parent)
    , capture_(capture)
    , notifier_(notifier)
    , updater_(updater)
    , pages_(std::move(pages))
    , clock_(clock ? std::move(clock) : systemClock())
    , page_(page)
{
    setMinimumSize(840, 560);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    sidebar_ = new Sidebar(capture_, [this](Screen chosen) { setPage(chosen); });
    sidebar_->setMinimumWidth(190);
    sidebar_->setMaximumWidth(260);
    sidebar_->setFixedWidth(210);
    sidebar_->setAutoFillBackground(true);
    tintSidebar();
    row->addWidget(sidebar_);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    divider->setFixedWidth(1);
    row->addWidget(divider);

    auto* detailHolder = new QWidget;
    detailColumn_ = new QVBoxLayout(detailHolder);
    detailColumn_->setContentsMargins(0, 0, 0, 0);
    row->addWidget(detailHolder, 1);

    detail_ = build(page_);
    detailColumn_->addWidget(detail_);
    sidebar_->showPage(page_);
}

MainView::~MainView() = default;

void MainView::setPage(Screen page)
{
    if (page == page_)
        return;
    page_ = page;
    // The old page goes first, and with it its editor: the daily and weekly editors never coexist.
    delete detail_;
    detail_ = build(page_);
    detailColumn_->addWidget(detail_);
    sidebar_->showPage(page_);
    Q_EMIT pageChanged(page_);
}

QString MainView::navigationTitle(Screen page)
{
    switch (page) {
    case Screen::daily:
        return QStringLiteral("업무일지");
    case Screen::weekly:
        return QStringLiteral("주간보고");
    case Screen::stats:
        return QStringLiteral("앱 사용 통계");
    case Screen::settings:
        return QStringLiteral("설정");
    case Screen::onboarding:
        return QStringLiteral("시작하기");
    }
    return {};
}

QWidget* MainView::build(Screen page)
{
    QWidget* built = nullptr;
    switch (page) {
    case Screen::daily:
        if (pages_.daily)
            built = pages_.daily(*capture_, clock_());
        break;
    case Screen::weekly:
        if (pages_.weekly)
            // The weekly page calls this from one of its own buttons: switch once that click is over, as
            // the switch deletes the page.
            built = pages_.weekly(*capture_, clock_(), [self = QPointer<MainView>(this)] {
                QMetaObject::invokeMethod(
                    self,
                    [self] {
                        if (self)
                            self->setPage(Screen::daily);
                    },
                    Qt::QueuedConnection);
            });
        break;
    case Screen::stats:
        built = new StatsView(capture_, capture_->settings());
        break;
    case Screen::settings: {
        if (!pasteboard_)
            pasteboard_ = std::make_unique<ClipboardPasteboard>(QGuiApplication::clipboard());
        // The settings page keeps its title where the window's toolbar would show it.
        built = pageToolbar(
            new SettingsView(capture_, capture_->store() ? &*capture_->store() : nullptr, capture_->settings(),
                SettingsPages::environment(capture_->settings(), notifier_, updater_, pasteboard_.get())),
            navigationTitle(page), nullptr);
        break;
    }
    case Screen::onboarding:
        break;
    }
    if (!built)
        built = new QWidget;
    built->setProperty("tallydayPage", Screens::name(page));
    return built;
}

// The sidebar is a shade apart from the page, lighter in the dark appearance and darker in the
// light one; it follows every palette change of the window.
void MainView::tintSidebar()
{
    QPalette sidePalette = palette();
    const QColor window = sidePalette.color(QPalette::Window);
    sidePalette.setColor(QPalette::Window, Color::isDark(sidePalette) ? window.lighter(118) : window.darker(104));
    sidebar_->setPalette(sidePalette);
}

void MainView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && sidebar_)
        tintSidebar();
}

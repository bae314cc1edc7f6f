#include "shell/MainView.h"
#include "shell/StatusTexts.h"

#include "capture/Capture.h"
#include "capture/CaptureJournal.h"
#include "core/DailyDraft.h"
#include "platform/Clipboard.h"
#include "settings/SettingsView.h"
#include "shell/MenuView.h"
#include "shell/SettingsPages.h"
#include "shell/StatusDot.h"
#include "stats/StatsStyle.h"
#include "stats/StatsView.h"
#include "ui/Color.h"
#include "ui/ElidedLabel.h"
#include "ui/PageChrome.h"
#include "ui/PagesLog.h"
#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

constexpr int kRowRole = Qt::UserRole + 1;

// Logs "page NAME painted" once a frame of the page has been drawn and handed to the window system
// with the page's content in it (no "불러오는 중…" left on it), with the time since it was asked for.
class PagePaintLog : public QObject {
public:
    // `since` runs from when the page was asked for.
    PagePaintLog(QWidget* page, QString name, QElapsedTimer since)
        : QObject(page)
        , m_page(page)
        , m_name(std::move(name))
        , m_since(since)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || m_drawn || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if ((widget != m_page && !m_page->isAncestorOf(widget)) || loading())
            return false;
        // The frame is handed over once the paint in progress has ended.
        m_drawn = true;
        QTimer::singleShot(0, this, [this] {
            qCDebug(pagesLog, "page %s painted in %.1f ms", qUtf8Printable(m_name), m_since.nsecsElapsed() / 1e6);
            qApp->removeEventFilter(this);
            deleteLater();
        });
        return false;
    }

private:
    // Whether the page still says it loads, or holds widgets added meanwhile that are yet to be shown.
    // A menu or dialog of the page is a window of its own, hidden until asked for: not part of the
    // page's frame.
    bool loading() const
    {
        const auto widgets = m_page->findChildren<QWidget*>();
        return std::any_of(widgets.begin(), widgets.end(), [](const QWidget* widget) {
            if (widget->isWindow())
                return false;
            if (widget->isHidden())
                return !widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->parentWidget()->isVisible();
            const auto* label = qobject_cast<const QLabel*>(widget);
            return label && label->isVisible() && label->text() == StatsView::loadingText;
        });
    }

    QWidget* m_page;
    QString m_name;
    QElapsedTimer m_since;
    bool m_drawn = false;
};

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

// One application row: icon, name, time; the whole row is the button, drawn as nothing but its
// line (a push button's face, even a flat one, needs a style sheet to go, and style sheets make every
// row costly to build and lay out). Rows are kept and filled again as the day's figures change.
class AppRow : public QAbstractButton {
public:
    explicit AppRow(QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // Narrower than its whole line when the sidebar is: the name gives way.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(10, 3, 10, 3);
        line->setSpacing(8);
        m_icon = new QLabel;
        m_icon->setFixedSize(16, 16);
        // One line: a long name gives way to its time, and only when the sidebar is really short of room.
        m_name = new ElidedLabel(QString());
        // An application's name says most at its start ("Visual Studio…", not "Visua… Code").
        m_name->setElideMode(Qt::ElideRight);
        m_name->setFont(TextStyle::body());
        m_name->setObjectName(QStringLiteral("appName"));
        m_time = new QLabel;
        m_time->setFont(TextStyle::subheadline());
        m_time->setObjectName(QStringLiteral("appTime"));
        setSecondary(m_time);
        line->addWidget(m_icon);
        line->addWidget(m_name, 1);
        line->addWidget(m_time);
    }

    // As high as its line of text needs, at least a row's height; as wide as the sidebar makes it,
    // the name giving way.
    QSize sizeHint() const override { return { layout()->sizeHint().width(), rowHeight(layout()->sizeHint()) }; }
    QSize minimumSizeHint() const override
    {
        return { layout()->minimumSize().width(), rowHeight(layout()->minimumSize()) };
    }

    void fill(const Capture::AppTime& app)
    {
        if (!m_iconShown || app.bundleID != m_bundleID) {
            m_iconShown = true;
            m_bundleID = app.bundleID;
            if (const auto image = StatsStyle::iconOfBundle(app.bundleID))
                m_icon->setPixmap(image->pixmap(16, 16));
            else
                m_icon->setPixmap(placeholderCircle(palette(), 16));
        }
        if (m_name->text() != app.name) {
            setAccessibleName(app.name);
            m_name->setText(app.name);
            m_name->setToolTip(app.name);
        }
        const QString time = DailyDraft::duration(app.seconds);
        if (m_time->text() != time)
            m_time->setText(time);
    }

protected:
    void paintEvent(QPaintEvent*) override { }

private:
    static int rowHeight(QSize line) { return std::max(line.height(), TextStyle::scaled(24)); }

    QLabel* m_icon;
    ElidedLabel* m_name;
    QLabel* m_time;
    QString m_bundleID;
    bool m_iconShown = false;
};

} // namespace

TodayApps::TodayApps(Capture* capture, std::function<void()> openStats, QWidget* parent)
    : QWidget(parent)
    , m_capture(capture)
    , m_openStats(std::move(openStats))
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 8, 0, 0);
    m_column->setSpacing(0);
    auto* header = new QLabel(QStringLiteral("오늘 쓴 앱"));
    header->setObjectName(QStringLiteral("todayAppsHeader"));
    QFont font = TextStyle::subheadline();
    font.setBold(true);
    header->setFont(font);
    header->setContentsMargins(10, 4, 10, 4);
    setSecondary(header);
    m_column->addWidget(header);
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
    const QList<Capture::AppTime> apps = kept(m_capture->appTimesSoFar());
    setVisible(!apps.isEmpty());
    while (m_pool.size() < apps.size()) {
        auto* row = new AppRow;
        connect(row, &QAbstractButton::clicked, this, [this] {
            if (m_openStats)
                m_openStats();
        });
        m_column->addWidget(row);
        m_pool.append(row);
    }
    m_rows.clear();
    for (qsizetype i = 0; i < m_pool.size(); ++i) {
        auto* row = static_cast<AppRow*>(m_pool[i]);
        const bool used = i < apps.size();
        if (used) {
            row->fill(apps[i]);
            m_rows.append(row);
        }
        row->setVisible(used);
    }
}

Sidebar::Sidebar(Capture* capture, std::function<void(Screen)> choose, QWidget* parent)
    : QWidget(parent)
    , m_capture(capture)
    , m_choose(std::move(choose))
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
    m_dot = new StatusDot;
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("sidebarStatus"));
    m_status->setFont(TextStyle::subheadline());
    setSecondary(m_status);
    statusLine->addWidget(m_dot, 0, Qt::AlignVCenter);
    statusLine->addWidget(m_status, 1, Qt::AlignVCenter);
    headerColumn->addLayout(statusLine);
    column->addWidget(header);

    // The list: three pages, then today's applications.
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(8, 4, 8, 4);
    bodyColumn->setSpacing(0);
    m_list = new QListWidget;
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setIconSize(QSize(16, 16));
    m_list->setFont(TextStyle::body());
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    QColor selection = palette().color(QPalette::WindowText);
    selection.setAlphaF(0.1f);
    // No focus frame around the chosen row's label: the row's fill already marks it.
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; outline: 0; } "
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
        m_list->addItem(item);
    }
    int listHeight = 0;
    for (int i = 0; i < m_list->count(); ++i)
        listHeight += m_list->sizeHintForRow(i) + 2;
    m_list->setFixedHeight(listHeight + 4);
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
        // Choosing nothing leaves the page as it is.
        if (m_syncing || !current)
            return;
        if (m_choose)
            m_choose(Screen(current->data(kRowRole).toInt()));
    });
    bodyColumn->addWidget(m_list);
    // Made inside the body: a widget without a parent that is shown becomes a window of its own.
    m_apps = new TodayApps(
        m_capture,
        [this] {
            if (m_choose)
                m_choose(Screen::stats);
        },
        body);
    bodyColumn->addWidget(m_apps);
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
    m_settings = new QPushButton(
        Symbols::icon(QStringLiteral("gearshape"), Color::secondaryText(palette())), QStringLiteral("설정"));
    m_settings->setObjectName(QStringLiteral("settingsButton"));
    m_settings->setFont(TextStyle::body());
    m_settings->setFlat(true);
    m_settings->setCursor(Qt::PointingHandCursor);
    connect(m_settings, &QPushButton::clicked, this, [this] {
        if (m_choose)
            m_choose(Screen::settings);
    });
    auto* settingsRow = new QHBoxLayout;
    settingsRow->setContentsMargins(10, 10, 10, 10);
    settingsRow->addWidget(m_settings);
    column->addLayout(settingsRow);
    applySettingsTint();

    // While shown, the figures follow the clock as well; off screen nothing runs for them.
    m_figures = new QTimer(this);
    m_figures->setInterval(kFiguresEvery);
    m_figures->setTimerType(Qt::CoarseTimer);
    connect(m_figures, &QTimer::timeout, this, &Sidebar::refresh);
    // A sidebar off screen (its window closed) only notes that it is behind, and catches up once
    // when it is shown again: nobody pays for figures that nobody sees.
    for (auto signal :
        { &Capture::statusChanged, &Capture::todayEventsChanged, &Capture::recorderChanged, &Capture::meetingsChanged })
        connect(m_capture, signal, this, [this] {
            if (isVisible())
                refresh();
            else
                m_stale = true;
        });
    refresh();
}

void Sidebar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_stale)
        refresh();
    m_figures->start();
    if (pagesLog().isDebugEnabled()) {
        // Where a click reaches each page, once the window has placed the sidebar.
        QTimer::singleShot(500, this, [this] {
            for (int i = 0; i < m_list->count(); ++i) {
                const QPoint centre = m_list->viewport()->mapToGlobal(m_list->visualItemRect(m_list->item(i)).center());
                qCDebug(pagesLog, "sidebar row %s at %d %d",
                    qUtf8Printable(Screens::name(Screen(m_list->item(i)->data(kRowRole).toInt()))), centre.x(),
                    centre.y());
            }
        });
    }
}

void Sidebar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_figures->stop();
    // Time goes on while the window is closed: shown again, the figures are drawn anew.
    m_stale = true;
}

void Sidebar::showPage(Screen page)
{
    m_syncing = true;
    m_list->clearSelection();
    m_list->setCurrentItem(nullptr);
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        if (Screen(item->data(kRowRole).toInt()) == page) {
            m_list->setCurrentItem(item);
            item->setSelected(true);
        }
    }
    m_syncing = false;
    m_settingsHighlighted = page == Screen::settings;
    applySettingsTint();
}

void Sidebar::refresh()
{
    m_stale = false;
    m_dot->setStatus(m_capture->status());
    m_status->setText(MenuView::statusText(m_capture->status(), m_capture->recorder().policy) + QStringLiteral(" · ")
        + StatusTexts::todayTime(m_capture->recordedTime(), m_capture->journalClosed().has_value()));
    // Why recording fails, where the status says it does.
    m_status->setToolTip(m_capture->lastError().value_or(QString()));
    m_apps->refresh();
}

void Sidebar::applySettingsTint()
{
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.09f);
    const QString background = m_settingsHighlighted ? fill.name(QColor::HexArgb) : QStringLiteral("transparent");
    m_settings->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px 10px; border: none; "
                                             "border-radius: 6px; background: %1; }")
                                  .arg(background));
}

MainView::MainView(Capture* capture, Notifier* notifier, Updater* updater, Screen page, PageFactories pages,
    Clock clock, FirstPage first, QWidget* parent)
    : QWidget(parent)
    , m_capture(capture)
    , m_journal(captureJournal(*capture))
    , m_notifier(notifier)
    , m_updater(updater)
    , m_pages(std::move(pages))
    , m_clock(clock ? std::move(clock) : systemClock())
    , m_page(page)
{
    setMinimumSize(840, 560);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebar = new Sidebar(m_capture, [this](Screen chosen) { setPage(chosen); });
    // Wider with larger desktop text, so that the names keep their room.
    m_sidebar->setFixedWidth(TextStyle::scaled(210));
    m_sidebar->setAutoFillBackground(true);
    tintSidebar();
    row->addWidget(m_sidebar);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    divider->setFixedWidth(1);
    row->addWidget(divider);

    auto* detailHolder = new QWidget;
    m_detailColumn = new QVBoxLayout(detailHolder);
    m_detailColumn->setContentsMargins(0, 0, 0, 0);
    row->addWidget(detailHolder, 1);

    m_asked.start();
    if (first == FirstPage::afterFirstFrame)
        place(m_waiting = new QWidget);
    else
        place(build(m_page));

    // Once the window is up, the statistics' closed days are worked out on the journal's readers,
    // so that the statistics page's first showing waits for today alone.
    if (m_page != Screen::stats)
        QTimer::singleShot(
            std::chrono::milliseconds(500), this, [this] { StatsView::workOutAhead(m_capture, *m_journal); });
}

MainView::~MainView()
{
    // The page reads through the journal reader, which goes before the child widgets would.
    delete m_detail.data();
}

void MainView::setPage(Screen page)
{
    if (page == m_page)
        return;
    m_page = page;
    m_asked.start();
    // The user looks: a journal that could not be opened is tried again now.
    m_capture->lookAgain();
    qCDebug(pagesLog, "page %s asked", qUtf8Printable(Screens::name(page)));
    // The old page goes first, and with it its editor: the daily and weekly editors never coexist.
    delete m_detail;
    place(build(m_page));
}

void MainView::place(QWidget* page)
{
    m_detail = page;
    m_detailColumn->addWidget(m_detail);
    m_sidebar->showPage(m_page);
}

void MainView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_waiting || m_waiting != m_detail)
        return;
    // The frame this paint is part of goes to the screen when the paint is over. The page is built
    // once the frame's own aftermath and the window manager's events are answered and the thread
    // has rested a moment, so that the window's first showing and the page's never run into one
    // long stretch. A page chosen in the sidebar meanwhile has taken the empty page's place.
    QTimer::singleShot(kRestBeforePage, this,
        [this, waiting = QPointer<QWidget>(std::exchange(m_waiting, nullptr)), capture = QPointer<Capture>(m_capture)] {
            // Nothing is built for a program on its way out (its capture gone, the window not yet).
            if (capture && waiting && waiting == m_detail) {
                m_asked.start();
                delete m_detail;
                placeWhenRead(build(m_page));
            }
            Q_EMIT restBeforePageOver();
        });
}

void MainView::placeWhenRead(QWidget* page)
{
    // A page that reads its day or week on a worker holds a reader part that says so (a child with
    // a "loading" property): it stays out of sight until the read is in, or until the read takes
    // long, so that it is laid out and painted once, with its lines, and its building and its
    // lines' arrival do not run into one long stretch.
    QObject* reader = nullptr;
    int loading = -1;
    for (QObject* child : page->children()) {
        loading = child->isWidgetType() ? -1 : child->metaObject()->indexOfProperty("loading");
        if (loading >= 0) {
            reader = child;
            break;
        }
    }
    if (!reader || !reader->property("loading").toBool()) {
        place(page);
        return;
    }
    page->hide();
    place(page);
    m_coming = page;
    connect(reader, reader->metaObject()->property(loading).notifySignal(), this,
        metaObject()->method(metaObject()->indexOfSlot("showComingPage()")));
    QTimer::singleShot(m_longestReadBeforePage, this, &MainView::showComingPage);
}

void MainView::showComingPage()
{
    if (!m_coming || m_coming != m_detail)
        return;
    m_coming->show();
    m_coming = nullptr;
}

void MainView::prepareFirstOpening(Capture* capture)
{
    QPointer<Capture> held(capture);
    // Reading the icon theme's index and the first lookups cost more than all later ones together;
    // drawing one symbol loads what draws them all.
    for (const char* symbol : { "sun.max", "calendar", "chart.bar", "gearshape" })
        Symbols::icon(QString::fromLatin1(symbol));
    Symbols::icon(QStringLiteral("sun.max")).pixmap(16, 16);
    QTimer::singleShot(0, [held] {
        // The desktop entries are read once, at the first application icon asked for.
        const QList<Capture::AppTime> apps = held ? held->appTimesSoFar() : QList<Capture::AppTime>();
        StatsStyle::iconOfBundle(apps.isEmpty() ? QStringLiteral("-") : apps.first().bundleID);
        QTimer::singleShot(0, [] {
            // The fonts that give the Korean letters of each style the window uses are found and
            // opened, and kept open: opening them is most of a first showing's cost. Until a page
            // draws with them they hold their files mapped and their tables, no glyphs.
            const QString sample = QStringLiteral("업무일지 주간보고 Tallyday 0123456789");
            for (QFont font : { TextStyle::body(), TextStyle::title2(), TextStyle::title3(), TextStyle::subheadline(),
                     TextStyle::caption() }) {
                for (const bool bold : { false, true }) {
                    font.setBold(bold);
                    QFontMetrics(font).boundingRect(sample);
                }
            }
            // A prominent button's label and the date between the arrows.
            for (const QFont::Weight weight : { QFont::Medium, QFont::DemiBold }) {
                QFont font = TextStyle::body();
                font.setWeight(weight);
                QFontMetrics(font).boundingRect(sample);
            }
        });
    });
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
        if (m_pages.daily)
            built = m_pages.daily(*m_capture, *m_journal, m_clock());
        break;
    case Screen::weekly:
        if (m_pages.weekly)
            // The weekly page calls this from one of its own buttons: switch once that click is over, as
            // the switch deletes the page.
            built = m_pages.weekly(*m_capture, *m_journal, m_clock(), [self = QPointer<MainView>(this)] {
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
        built = new StatsView(m_capture, *m_journal, capturePolicy(m_capture));
        break;
    case Screen::settings: {
        if (!m_clipboard)
            m_clipboard = std::make_unique<SystemClipboard>(QGuiApplication::clipboard());
        // The settings page keeps its title where the window's toolbar would show it.
        built = pageToolbar(
            new SettingsView(m_capture, m_journal->settings(),
                SettingsPages::environment(m_journal->settings(), m_capture, m_notifier, m_updater, m_clipboard.get())),
            navigationTitle(page), nullptr);
        break;
    }
    case Screen::onboarding:
        break;
    }
    if (!built)
        built = new QWidget;
    built->setProperty("tallydayPage", Screens::name(page));
    if (pagesLog().isDebugEnabled())
        new PagePaintLog(built, Screens::name(page), m_asked);
    return built;
}

// The sidebar is a shade apart from the page, lighter in the dark appearance and darker in the
// light one; it follows every palette change of the window.
void MainView::tintSidebar()
{
    QPalette sidePalette = palette();
    const QColor window = sidePalette.color(QPalette::Window);
    sidePalette.setColor(QPalette::Window, Color::isDark(sidePalette) ? window.lighter(118) : window.darker(104));
    m_sidebar->setPalette(sidePalette);
}

void MainView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_sidebar)
        tintSidebar();
}

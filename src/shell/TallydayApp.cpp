#include "shell/TallydayApp.h"

#include "core/AppIdentity.h"
#include "platform/PrivateSettings.h"
#include "platform/SessionBus.h"
#include "shell/ClosedWindowRelease.h"
#include "shell/DeveloperSettings.h"
#include "shell/LaunchSettings.h"
#include "shell/MenuView.h"
#include "shell/ProgramEnd.h"
#include "ui/TextStyle.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <QLoggingCategory>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Checkpoints of the start, off unless asked for (QT_LOGGING_RULES="tallyday.startup.debug=true"
// with QT_MESSAGE_PATTERN="%{time process} %{message}" gives the seconds since the process began).
Q_LOGGING_CATEGORY(startupLog, "tallyday.startup", QtWarningMsg)

// The pages' timings (QT_LOGGING_RULES="tallyday.pages.debug=true"), which the stall log below joins.
Q_LOGGING_CATEGORY(pagesLog, "tallyday.pages", QtWarningMsg)

// Logs "window thread stood still N ms" for every stretch of more than 10 ms in which the window's
// thread turned no event loop, for timing the windows and pages from outside; on with the pages'
// log, from the application's start, so that a window's building counts as much as a page's. A 2 ms
// timer notes the gap between its firings, logged when the stretch has ended.
class ThreadStallLog : public QObject {
public:
    explicit ThreadStallLog(QObject* parent)
        : QObject(parent)
    {
        m_timer.setInterval(2);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const double gap = (now - m_last) / 1e6;
            m_last = now;
            if (gap > 10)
                qCDebug(pagesLog, "window thread stood still %.1f ms", gap);
        });
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_timer.start();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};

int signalPipe[2] = { -1, -1 };
int receivedSignal = 0;

void onSignal(int signal)
{
    // Only async-signal-safe work here: the number goes through the pipe to the run loop.
    const char byte = char(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Runs the start-up work that can wait once the tray icon's window has been painted, the moment the
// user sees the program started (logged as "tray icon painted"), so that the window's thread is
// free to draw the icon as soon as the tray has taken its window; after `wait` at the latest, for a
// tray that never takes it. It watches the icon's own window, no other.
class AfterTrayPaint : public QObject {
public:
    AfterTrayPaint(QObject* parent, QWidget* icon, std::function<void()> work, std::chrono::milliseconds wait)
        : QObject(parent)
        , m_icon(icon)
        , m_work(std::move(work))
    {
        icon->installEventFilter(this);
        QTimer::singleShot(wait, this, [this] { run(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_icon && event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            qCDebug(startupLog, "tray icon painted");
            // Once this paint has been handed to the X server.
            QTimer::singleShot(0, this, [this] { run(); });
        }
        return false;
    }

private:
    void run()
    {
        if (!m_work)
            return;
        if (m_icon)
            m_icon->removeEventFilter(this);
        std::exchange(m_work, nullptr)();
        deleteLater();
    }

    QPointer<QWidget> m_icon;
    std::function<void()> m_work;
    bool m_painted = false;
};

bool anyWindowVisible()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qobject_cast<QMainWindow*>(widget))
            return true;
    }
    return false;
}

} // namespace

TallydayApp::TallydayApp(AppController::Environment environment, QObject* parent)
    : QObject(parent)
    , m_controller(std::make_unique<AppController>(std::move(environment)))
{
    m_showsTrayIcon = m_controller->isPrimaryInstance();
}

TallydayApp::~TallydayApp()
{
    delete m_popover;
}

QIcon TallydayApp::appIcon()
{
    // The icon the install rules put in the icon theme, bundled: the tray, the windows and the
    // desktop's menu show one design (a tally of four strokes crossed by a fifth).
    return QIcon(QStringLiteral(":/icons/" TALLYDAY_APP_ID ".svg"));
}

void TallydayApp::handleTerminationSignals()
{
    if (signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        if (::read(signalPipe[0], &byte, 1) != 1)
            return;
        if (receivedSignal == 0)
            receivedSignal = byte;
        const char* name = sigabbrev_np(byte);
        ProgramEnd::say(
            QStringLiteral("signal %1 (SIG%2) received").arg(int(byte)).arg(QLatin1String(name ? name : "?")));
        QCoreApplication::quit();
    });
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        sigaction(signal, &action, nullptr);
}

void TallydayApp::launch()
{
    qCDebug(startupLog, "launching");
    connect(m_controller.get(), &AppController::ready, this, [] { qCDebug(startupLog, "journal opened"); });
    // The tray icon is the program's face: it appears as soon as this copy is known to be the one
    // that records, before recording, reminders and the update check start.
    const auto connection
        = connect(m_controller.get(), &AppController::launchingAsPrimary, this, &TallydayApp::offerPopover);
    m_controller->launch();
    disconnect(connection);
    qCDebug(startupLog, "launched");
}

void TallydayApp::showTrayIconEarly()
{
    offerPopover();
}

void TallydayApp::offerPopover()
{
    if (!m_showsTrayIcon || m_offersPopover)
        return;

    m_offersPopover = true;
    if (QSystemTrayIcon::isSystemTrayAvailable())
        installTrayIcon();
    else if (m_controller->hasCapture())
        offerPopoverWindow();
    else
        connect(m_controller.get(), &AppController::ready, this, &TallydayApp::offerPopoverWindow);
    // A click that came before the journal was ready.
    connect(m_controller.get(), &AppController::ready, this, [this] {
        if (const auto reason = std::exchange(m_clickBeforeReady, std::nullopt))
            onTrayActivated(*reason);
    });
    // A later launch brings the popover window back where there is no tray to click.
    connect(m_controller.get(), &AppController::handedOver, this, [this] {
        if (m_popoverAsWindow && m_popover) {
            m_popover->show();
            m_popover->raise();
        }
    });
    m_clickTimer.setSingleShot(true);
    m_clickTimer.setInterval(QApplication::doubleClickInterval());
    connect(&m_clickTimer, &QTimer::timeout, this, [this] { togglePopover(); });
}

void TallydayApp::offerPopoverWindow()
{
    if (m_tray || m_popover)
        return;
    makePopover();
    // No tray on this desktop (yet): the popover is a small window of its own until a tray
    // appears, as one started after the program at login does.
    m_popoverAsWindow = true;
    m_popover->setWindowFlags(Qt::Window);
    m_popover->setWindowTitle(QStringLiteral("Tallyday"));
    m_popover->show();
    Windows::keepInside(m_popover);
    m_trayCheck.setInterval(trayCheckMilliseconds);
    connect(&m_trayCheck, &QTimer::timeout, this, [this] {
        if (QSystemTrayIcon::isSystemTrayAvailable())
            moveToTray();
    });
    m_trayCheck.start();
}

void TallydayApp::installTrayIcon()
{
    m_tray = new QSystemTrayIcon(appIcon(), this);
    m_tray->setToolTip(QStringLiteral("Tallyday"));
    connect(m_tray, &QSystemTrayIcon::activated, this, &TallydayApp::onTrayActivated);
    m_tray->show();
    qCDebug(startupLog, "tray icon shown");
}

void TallydayApp::afterTrayIconPainted(std::function<void()> work)
{
    // Qt draws the icon in a window of its own where the tray embeds one (XEmbed); a tray of the
    // desktop's own (StatusNotifierItem) draws it itself, and then nothing waits.
    QWidget* icon = nullptr;
    if (m_tray) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QSystemTrayIconSys"))
                icon = widget;
        }
    }
    if (icon)
        new AfterTrayPaint(this, icon, std::move(work), std::chrono::milliseconds(500));
    else
        QTimer::singleShot(0, this, std::move(work));
}

void TallydayApp::moveToTray()
{
    m_trayCheck.stop();
    if (m_tray || !m_popover)
        return;
    m_popoverAsWindow = false;
    m_popover->hide();
    m_popover->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    installTrayIcon();
}

void TallydayApp::makePopover()
{
    AppController* controller = m_controller.get();
    m_popover = new MenuView(
        &controller->capture(),
        [this, controller](Screen screen) {
            if (m_popover && !m_popoverAsWindow)
                m_popover->hide();
            controller->show(screen);
        },
        &controller->updater(), {}, controller->pages());
    m_popover->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    m_popover->setAttribute(Qt::WA_DeleteOnClose, false);
}

void TallydayApp::onTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (!m_controller->hasCapture()) {
        m_clickBeforeReady = reason;
        return;
    }
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // A click may be the first half of a double click: had the popover opened at once, it would
        // take the second click and close again, and the double click would never arrive.
        m_clickTimer.start();
        break;
    case QSystemTrayIcon::Context:
        togglePopover();
        break;
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::MiddleClick:
        m_clickTimer.stop();
        if (m_popover && !m_popoverAsWindow)
            m_popover->hide();
        m_controller->reopen(anyWindowVisible());
        break;
    default:
        break;
    }
}

void TallydayApp::togglePopover()
{
    if (m_popover && m_popover->isVisible() && !m_popoverAsWindow)
        m_popover->hide();
    else
        showPopover(QCursor::pos());
}

QRect TallydayApp::popoverGeometry(const QRect& anchor, const QSize& wanted, int least, const QRect& available)
{
    constexpr int gap = 4;
    const int width = std::min(wanted.width(), available.width());
    const int belowTop = std::max(anchor.bottom() + 1 + gap, available.top());
    const int aboveBottom = std::min(anchor.top() - gap, available.bottom() + 1);
    const int roomBelow = available.bottom() + 1 - belowTop;
    const int roomAbove = aboveBottom - available.top();
    // Below an icon in the upper half of the screen, above one in the lower half; on the other side
    // when the popover does not fit whole and that side has more room.
    bool below = anchor.center().y() < available.center().y();
    const int preferred = below ? roomBelow : roomAbove;
    const int other = below ? roomAbove : roomBelow;
    if (preferred < wanted.height() && other > preferred)
        below = !below;
    const int room = below ? roomBelow : roomAbove;
    QRect geometry(0, 0, width, 0);
    if (room >= wanted.height() || room >= least) {
        // Beside the icon, never over it: as high as it wants, or as the room there is.
        geometry.setHeight(std::min(wanted.height(), room));
        geometry.moveTop(below ? belowTop : aboveBottom - geometry.height());
    } else {
        // Not even its least fits beside the icon: over it, inside the screen.
        geometry.setHeight(std::min(wanted.height(), available.height()));
        geometry.moveTop(std::clamp(
            anchor.center().y() - geometry.height() / 2, available.top(), available.bottom() + 1 - geometry.height()));
    }
    // Centred on the icon as far as the screen allows.
    geometry.moveLeft(std::clamp(anchor.center().x() - width / 2, available.left(), available.right() + 1 - width));
    return geometry;
}

void TallydayApp::placeBeside(MenuView& popover, const QRect& anchor, const QRect& available)
{
    popover.setPlacement([anchor, available](const QSize& wanted, int least) -> std::optional<QRect> {
        return popoverGeometry(anchor, wanted, least, available);
    });
    popover.fitToContent();
}

MenuView* TallydayApp::popover()
{
    if (!m_popover && m_offersPopover && m_controller->hasCapture())
        makePopover();
    return m_popover;
}

void TallydayApp::showPopover(const QPoint& at)
{
    if (!popover())
        return;
    if (m_popoverAsWindow) {
        m_popover->show();
        m_popover->raise();
        m_popover->activateWindow();
        return;
    }
    // Content first (a fresh evening editor after 18:00), then the size it needs within what the
    // screen leaves beside the icon (panels and docks left out), and the place.
    m_popover->cameOnScreen();
    QRect anchor = m_tray ? m_tray->geometry() : QRect();
    if (!anchor.isValid() || anchor.isEmpty())
        anchor = QRect(at, QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        placeBeside(*m_popover, anchor, screen->availableGeometry());
    else
        m_popover->adjustSize();
    m_popover->show();
    m_popover->raise();
    m_popover->activateWindow();
}

bool TallydayApp::installKoreanQtTexts(QCoreApplication& application)
{
    auto* translator = new QTranslator(&application);
    if (!translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

int TallydayApp::main(int argc, char** argv, DeveloperModeRunner developerModes)
{
    qCDebug(startupLog, "main entered");
    ClosedWindowRelease::keepHeapsCompact();
    SessionBus::preventAutolaunch(); // before the platform plugin looks for the bus
    QApplication application(argc, argv);
    qCDebug(startupLog, "toolkit up");
    if (pagesLog().isDebugEnabled())
        new ThreadStallLog(&application);
    QCoreApplication::setOrganizationName(AppIdentity::identifier());
    QCoreApplication::setApplicationName(QStringLiteral("Tallyday"));
    QGuiApplication::setDesktopFileName(AppIdentity::identifier());
    QApplication::setQuitOnLastWindowClosed(false);
    ProgramEnd::watch(application);
    handleTerminationSignals();
    // A developer mode runs on settings of its own, made before anything reads or writes a setting.
    const QStringList arguments = QCoreApplication::arguments();
    const std::optional<QString> developerMode = LaunchSettings(arguments).text(SettingKeys::spike);
    DeveloperSettings developerSettings;
    if (developerMode && !developerSettings.begin(*developerMode, QSettings().fileName())) {
        std::fprintf(stderr, "cannot make the developer mode's own settings: not running it\n");
        return 1;
    }
    PrivateSettings::secure(QSettings().fileName());
    // Every text the program shows is Korean, dates and times included, whatever the system's locale.
    QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));

    AppController::Environment environment;
    environment.arguments = arguments;
    environment.developerModes = std::move(developerModes);
    qCDebug(startupLog, "application set up");
    TallydayApp app(std::move(environment));
    qCDebug(startupLog, "instance settled");
    // The copy that records shows its icon before the run loop's first turn, which paints it.
    app.showTrayIconEarly();
    // Leaving the run loop by any road (the quit button, a signal, the end of the session) stops
    // capture first, so the event in progress is stored.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &app, [&app] { app.controller().shutDown(); });
    // The fonts and the launch wait for the icon to be drawn: looking up the font families reads the
    // whole font database, and the launch starts the recording, the reminders and the update check.
    app.afterTrayIconPainted([&app] {
        setUpWindows();
        app.launch();
        // The first turn of the run loop after the start-up work: the window's thread is free to
        // answer a click from here on.
        QTimer::singleShot(0, &app, [] { qCDebug(startupLog, "run loop turning"); });
    });
    const int code = application.exec();
    // A developer mode stopped before its end has not done its job, and says so by its status.
    if (developerMode && stopSignal() != 0)
        return 128 + stopSignal();
    return code;
}

void TallydayApp::setUpWindows()
{
    static bool done = false;
    if (done || !qApp)
        return;
    done = true;
    installKoreanQtTexts(*qApp);
    // The program's own fonts, on its own widgets, in proportion to the desktop's body text as the
    // theme named it at start-up: a desktop theme that sets the application font later cannot make
    // one page's buttons or fields differ from another's.
    const QScreen* screen = QGuiApplication::primaryScreen();
    TextStyle::followDesktop(QApplication::font(), screen ? screen->logicalDotsPerInchY() : 96);
    QApplication::setFont(TextStyle::body());
    TextStyle::keepOwnFonts();
    QApplication::setWindowIcon(appIcon());
}

int TallydayApp::stopSignal()
{
    return receivedSignal;
}

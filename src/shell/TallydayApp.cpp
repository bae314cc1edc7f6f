#include "shell/TallydayApp.h"

#include "core/AppIdentity.h"
#include "platform/PrivateSettings.h"
#include "platform/SessionBus.h"
#include "platform/SingleInstance.h"
#include "platform/X11Connection.h"
#include "shell/ClosedWindowRelease.h"
#include "shell/DeveloperSettings.h"
#include "shell/LaunchSettings.h"
#include "shell/MainView.h"
#include "shell/MenuView.h"
#include "shell/ProgramEnd.h"
#include "ui/PagesLog.h"
#include "ui/TextStyle.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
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

// Checkpoints of the start, off unless asked for (QT_LOGGING_RULES="app.tallyday.Tallyday.startup.debug=true"
// with QT_MESSAGE_PATTERN="%{time process} %{message}" gives the seconds since the process began).
Q_LOGGING_CATEGORY(startupLog, TALLYDAY_APP_ID ".startup", QtWarningMsg)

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

// The icon's own window where the toolkit embeds it in an X11 tray; none otherwise.
QWidget* trayIconWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QSystemTrayIconSys"))
            return widget;
    return nullptr;
}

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

QIcon TallydayApp::windowIcon()
{
    // Every new native window hands the window manager its icon at each size the icon has, or at
    // 16 to 128 pixels from a drawing that has none: drawn here once, not four times per window.
    static const QIcon drawn = [] {
        const QIcon design = appIcon();
        QIcon icon;
        for (const int side : { 16, 32, 64, 128 })
            icon.addPixmap(design.pixmap(side, side));
        return icon;
    }();
    return drawn;
}

void TallydayApp::handleTerminationSignals()
{
    if (signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        sigaction(signal, &action, nullptr);
    readTerminationSignals();
}

void TallydayApp::readTerminationSignals()
{
    static bool reading = false;
    if (signalPipe[0] < 0 || reading || !QCoreApplication::instance())
        return;
    reading = true;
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
    // Without a tray, whether one came is looked at every few seconds; with one, nothing is polled.
    m_trayCheck.setInterval(trayCheckMilliseconds);
    connect(&m_trayCheck, &QTimer::timeout, this, [this] {
        if (!m_tray && QSystemTrayIcon::isSystemTrayAvailable())
            moveToTray();
    });
    if (QSystemTrayIcon::isSystemTrayAvailable())
        installTrayIcon();
    else
        leaveTray();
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

void TallydayApp::offerPopoverWindowWhenReady()
{
    if (m_controller->hasCapture())
        offerPopoverWindow();
    else if (!m_waitsForWindow) {
        m_waitsForWindow = true;
        connect(m_controller.get(), &AppController::ready, this, [this] {
            m_waitsForWindow = false;
            if (!m_tray)
                offerPopoverWindow();
        });
    }
}

void TallydayApp::offerPopoverWindow()
{
    if (m_tray || m_popoverAsWindow)
        return;
    if (!m_popover)
        makePopover();
    // No tray on this desktop (yet, or any more): the popover is a small window of its own until a
    // tray appears, as one started after the program at login does.
    m_popoverAsWindow = true;
    m_popover->hide();
    m_popover->setWindowFlags(Qt::Window);
    m_popover->setWindowTitle(QStringLiteral("Tallyday"));
    // The window stays where the window manager puts it, not beside an icon that is gone.
    m_popover->setPlacement({});
    m_popover->show();
    Windows::keepInside(m_popover);
}

void TallydayApp::installTrayIcon()
{
    m_trayCheck.stop();
    m_tray = new QSystemTrayIcon(appIcon(), this);
    m_tray->setToolTip(QStringLiteral("Tallyday"));
    connect(m_tray, &QSystemTrayIcon::activated, this, &TallydayApp::onTrayActivated);
    m_tray->show();
    watchTrayIconWindow();
    qCDebug(startupLog, "tray icon shown");
}

bool TallydayApp::watchTrayIconWindow()
{
    // In an X11 tray the icon is a window of the toolkit's, which it deletes when the tray's window
    // is destroyed (the panel quit or crashed): that ends the icon, and nothing needs polling while
    // it lasts. An icon the desktop shows through its D-Bus tray has no such window and is the
    // desktop's to keep.
    const QWidget* window = trayIconWindow();
    if (!window)
        return false;
    connect(window, &QObject::destroyed, this, [this] {
        // Once the toolkit is done: it may have made the window anew for another tray at once.
        QTimer::singleShot(0, this, [this] {
            if (m_tray && !watchTrayIconWindow())
                leaveTray();
        });
    });
    return true;
}

void TallydayApp::leaveTray()
{
    if (m_tray)
        qCDebug(startupLog, "the tray went away: the popover opens as a window");
    m_clickTimer.stop();
    delete std::exchange(m_tray, nullptr);
    offerPopoverWindowWhenReady();
    m_trayCheck.start();
}

void TallydayApp::afterTrayIconPainted(std::function<void()> work)
{
    // Qt draws the icon in a window of its own where the tray embeds one (XEmbed); a tray of the
    // desktop's own (StatusNotifierItem) draws it itself, and then nothing waits.
    QWidget* icon = m_tray ? trayIconWindow() : nullptr;
    if (icon)
        new AfterTrayPaint(this, icon, std::move(work), std::chrono::milliseconds(500));
    else
        QTimer::singleShot(0, this, std::move(work));
}

void TallydayApp::moveToTray()
{
    if (m_tray)
        return;
    if (m_popover && m_popoverAsWindow) {
        m_popover->hide();
        m_popover->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    }
    m_popoverAsWindow = false;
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

QWidget* TallydayApp::tellUser(const QString& notice, std::function<void()> read)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tallyday"), notice, QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("확인"));
    box->setWindowIcon(appIcon());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The paths in it can be copied to remove what stands there.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QObject::connect(box, &QMessageBox::finished, box, [read = std::move(read)] {
        if (read)
            read();
    });
    box->show();
    box->raise();
    box->activateWindow();
    return box;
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

std::optional<QString> TallydayApp::missingDisplay(const QStringList& arguments, const QProcessEnvironment& environment)
{
    // The platform and the display as the toolkit takes them: from its own options first (with one
    // or two dashes, the value after it or after "="), else from the environment.
    const auto option = [&arguments](const QString& name) -> std::optional<QString> {
        for (qsizetype i = 1; i < arguments.size(); ++i) {
            for (const QString& dashes : { QStringLiteral("-"), QStringLiteral("--") }) {
                if (arguments[i] == dashes + name && i + 1 < arguments.size())
                    return arguments[i + 1];
                if (arguments[i].startsWith(dashes + name + u'='))
                    return arguments[i].mid(dashes.size() + name.size() + 1);
            }
        }
        return std::nullopt;
    };
    const QString platform
        = option(QStringLiteral("platform")).value_or(environment.value(QStringLiteral("QT_QPA_PLATFORM")));
    if (platform.isEmpty()) {
        // Unasked, the toolkit may choose Wayland in a Wayland session.
        if (environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland")
            && !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
            return std::nullopt;
    } else if (platform.section(u':', 0, 0) != QLatin1String("xcb")) {
        // Another platform, or a list of them that the toolkit tries in turn.
        return std::nullopt;
    }
    const std::optional<QString> given = option(QStringLiteral("display"));
    const QString display = given.value_or(environment.value(QStringLiteral("DISPLAY")));
    if (display.isEmpty())
        return environment.contains(QStringLiteral("DISPLAY")) || given
            ? QStringLiteral("tallyday: DISPLAY가 비어 있어 창을 열 X11 디스플레이가 없습니다.")
            : QStringLiteral("tallyday: DISPLAY가 설정되어 있지 않아 창을 열 X11 디스플레이가 없습니다.");
    if (X11Connection::open(display.toLocal8Bit()))
        return std::nullopt;
    return (given
            ? QStringLiteral("tallyday: -display로 준 X11 디스플레이 %1에 연결할 수 없어 창을 열 수 없습니다.")
            : QStringLiteral("tallyday: DISPLAY가 가리키는 X11 디스플레이 %1에 연결할 수 없어 창을 열 수 없습니다."))
        .arg(display);
}

int TallydayApp::runWithoutDisplay(int argc, char** argv, const QString& why)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(AppIdentity::identifier());
    QCoreApplication::setApplicationName(QStringLiteral("Tallyday"));
    const QStringList arguments = QCoreApplication::arguments();
    // A copy that records holds the channel's lock; its hand-over channel is a socket, which needs no
    // display. A lock file that is not there is no copy, and none is made here. A developer mode
    // never hands over.
    if (!LaunchSettings(arguments).text(SettingKeys::spike)) {
        SingleInstance instance(AppController::showRequest());
        if (!instance.lockFile().isEmpty() && QFileInfo::exists(instance.lockFile()) && !instance.claim()
            && instance.claimError().isEmpty()) {
            QSettings stored;
            constexpr int handOverMilliseconds = 5000;
            if (instance.send(AppController::handOverMessage(arguments, LaunchSettings(arguments, &stored)),
                    handOverMilliseconds)) {
                ProgramEnd::say(QStringLiteral("the request of this launch (made without a display) was handed to the "
                                               "copy that runs"));
                return 0;
            }
            std::fputs(qUtf8Printable(why + QStringLiteral(" 실행 중인 Tallyday도 요청을 받지 않았습니다.\n")), stderr);
            return 1;
        }
    }
    std::fputs(qUtf8Printable(why + u'\n'), stderr);
    return 1;
}

int TallydayApp::main(int argc, char** argv, DeveloperModeRunner developerModes)
{
    // Before anything else, the toolkit's start above all, which takes a tenth of a second or
    // more: a signal meanwhile waits in the pipe and ends the program as any other does.
    handleTerminationSignals();
    qCDebug(startupLog, "main entered");
    // Without a display the toolkit would abort as it starts; a request can still go to a running copy.
    {
        QStringList given;
        for (int i = 0; i < argc; ++i)
            given << QString::fromLocal8Bit(argv[i]);
        if (const auto why = missingDisplay(given, QProcessEnvironment::systemEnvironment()))
            return runWithoutDisplay(argc, argv, *why);
    }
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
    readTerminationSignals();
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
    environment.tellUser = [](const QString& notice, std::function<void()> read) { tellUser(notice, std::move(read)); };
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
        // What the main window's first opening would set up, set up at rest in the copy that records.
        if (app.showsTrayIcon()) {
            QTimer::singleShot(std::chrono::seconds(2), &app, [&app] {
                if (app.controller().hasCapture())
                    MainView::prepareFirstOpening(&app.controller().capture());
            });
        }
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
    QApplication::setWindowIcon(windowIcon());
}

int TallydayApp::stopSignal()
{
    return receivedSignal;
}

#include "shell/TallydayApp.h"

#include "core/AppIdentity.h"
#include "shell/AppLook.h"
#include "shell/MenuView.h"
#include "shell/PopoverPlacement.h"
#include "shell/StartupLog.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <functional>

Q_LOGGING_CATEGORY(startupLog, TALLYDAY_APP_ID ".startup", QtWarningMsg)

namespace {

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
    m_tray = new QSystemTrayIcon(AppLook::appIcon(), this);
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
        PopoverPlacement::placeBeside(*m_popover, anchor, screen->availableGeometry());
    else
        m_popover->adjustSize();
    m_popover->show();
    m_popover->raise();
    m_popover->activateWindow();
}

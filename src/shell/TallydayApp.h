#pragma once

#include "shell/AppController.h"
#include "shell/MenuView.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// The application: the tray icon whose click opens the popover at the icon, and the controller that
// runs the launch. A developer-mode run, a test host and a second instance show no tray icon.
// The tray and the popover are in TallydayApp.cpp, the start in AppStart.cpp; the icon and fonts
// (AppLook), the popover's place (PopoverPlacement) and the notice (NoticeWindow) are units of their own.
class TallydayApp : public QObject {
    Q_OBJECT
public:
    explicit TallydayApp(AppController::Environment environment, QObject* parent = nullptr);
    ~TallydayApp() override;

    using DeveloperModeRunner = decltype(AppController::Environment::developerModes);
    // The program: sets up the application, runs the launch once the run loop turns, and returns
    // the exit code when the application quits. `developerModes` runs a `-spike` launch.
    static int main(int argc, char** argv, DeveloperModeRunner developerModes);

    AppController& controller() { return *m_controller; }
    bool showsTrayIcon() const { return m_showsTrayIcon; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // The popover, built the first time it is needed: until the tray icon is first clicked the
    // program keeps no popover's widgets, rows and fonts in memory. None before the launch, before
    // the journal is ready and in a copy that shows no tray icon.
    MenuView* popover();

    // Runs the launch sequence and puts up the tray icon (or, without a tray, the popover window).
    void launch();
    // Puts up the tray icon at once in the copy that records, before the launch runs; the launch
    // otherwise puts it up itself.
    void showTrayIconEarly();
    // Runs `work` once the tray icon has been drawn, or from the run loop's first turn where the
    // program draws no icon of its own (no tray, a tray that draws it itself, a copy that shows
    // none); half a second after the icon was put up at the latest.
    void afterTrayIconPainted(std::function<void()> work);
    // Opens the popover next to the tray icon, or at `at` when the tray gives no place for it.
    void showPopover(const QPoint& at);
    // What a click on the tray icon does: a click opens or closes the popover (once it is clear the
    // click is no double click), a double or middle click reopens the main window. A click while
    // the journal is still being opened takes effect once it is ready.
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    // Whether a click waits to be known as no double click before the popover opens.
    bool clickWaiting() const { return m_clickTimer.isActive(); }
    // How often a missing tray is looked for again.
    static constexpr int trayCheckMilliseconds = 2000;

private:
    void makePopover();
    // Shows the tray icon (or, without a tray, the popover as a window); once, in the copy that records.
    void offerPopover();
    void installTrayIcon();
    // A tray appeared after the launch, or came back: the popover window gives way to the icon.
    void moveToTray();
    // No tray, or the tray went away: the icon goes, the popover becomes a window of its own, and a
    // tray is looked for until one comes.
    void leaveTray();
    // Watches the icon's window in an X11 tray, whose end is the tray's; false when there is none.
    bool watchTrayIconWindow();
    void togglePopover();
    // The popover as a window of its own, where there is no tray; once the journal is ready.
    void offerPopoverWindow();
    void offerPopoverWindowWhenReady();

    std::unique_ptr<AppController> m_controller;
    bool m_showsTrayIcon = false;
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<MenuView> m_popover;
    bool m_offersPopover = false; // launched as the copy that shows the tray icon or its window
    bool m_popoverAsWindow = false;
    bool m_waitsForWindow = false;
    // Looks for a tray while there is none.
    QTimer m_trayCheck;
    QTimer m_clickTimer;
    std::optional<QSystemTrayIcon::ActivationReason> m_clickBeforeReady;
};

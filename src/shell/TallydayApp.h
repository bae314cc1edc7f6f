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
// The tray and the popover are in TallydayApp.cpp; the start in AppStart.cpp, the icon and fonts in
// AppLook.cpp, the popover's place in PopoverPlacement.cpp and the notice in NoticeWindow.cpp.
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
    // Where the popover goes beside the tray icon `anchor`, inside `available` (the screen less its
    // panels and docks), for the height it wants and the least it can be: below an icon in the upper
    // half, above one in the lower half (the other side when only that has the room), never over
    // the icon while its least fits beside it, and no higher than the room there is.
    static QRect popoverGeometry(const QRect& anchor, const QSize& wanted, int least, const QRect& available);
    // Sizes and places the popover beside `anchor` inside `available`, now and whenever its content
    // changes while it is open.
    static void placeBeside(MenuView& popover, const QRect& anchor, const QRect& available);

    // What a click on the tray icon does: a click opens or closes the popover (once it is clear the
    // click is no double click), a double or middle click reopens the main window. A click while
    // the journal is still being opened takes effect once it is ready.
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    // How often a missing tray is looked for again.
    static constexpr int trayCheckMilliseconds = 2000;

    // The program's icon, in the tray and on its windows.
    static QIcon appIcon();
    // The same icon drawn at the sizes a window hands to the window manager.
    static QIcon windowIcon();

    // Qt's own dialogs (file dialogs, message boxes, standard buttons) speak Korean too, from Qt's
    // translations when they are installed; returns whether they were found.
    static bool installKoreanQtTexts(QCoreApplication& application);

    // The program's fonts (in proportion to the desktop's body text as the theme names it at this
    // moment), Qt's own texts in Korean and the windows' icon: what every window needs and the tray
    // icon does not, so the start sets it up once the icon is up, before the launch makes any
    // window. Once per process; later calls do nothing.
    static void setUpWindows();

    // A small window telling the user `notice` (that this copy does not record, why, and what to
    // do); `read` is called once it is closed.
    static QWidget* tellUser(const QString& notice, std::function<void()> read);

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

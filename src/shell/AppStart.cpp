// The program's start: signals, the display check, the toolkit, the settings and the launch once
// the tray icon is drawn.
#include "shell/TallydayApp.h"

#include "core/AppIdentity.h"
#include "platform/PrivateSettings.h"
#include "platform/SessionBus.h"
#include "shell/AppLook.h"
#include "shell/ClosedWindowRelease.h"
#include "shell/DeveloperSettings.h"
#include "shell/DisplayCheck.h"
#include "shell/LaunchSettings.h"
#include "shell/MainView.h"
#include "shell/NoticeWindow.h"
#include "shell/ProgramEnd.h"
#include "shell/SignalPipe.h"
#include "shell/StartupLog.h"
#include "ui/PagesLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>

namespace {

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

} // namespace

int TallydayApp::main(int argc, char** argv, DeveloperModeRunner developerModes)
{
    // Before anything else, the toolkit's start above all, which takes a tenth of a second or
    // more: a signal meanwhile waits in the pipe and ends the program as any other does.
    SignalPipe::handleTerminationSignals();
    // A write past the file-size limit (ulimit -f) would end the program by its signal; ignored,
    // the write fails with EFBIG instead, and the journal and the kept files take that as a full
    // disk: what is recorded waits and is kept aside, and the status says why.
    std::signal(SIGXFSZ, SIG_IGN);
    qCDebug(startupLog, "main entered");
    // Without a display the toolkit would abort as it starts; a request can still go to a running copy.
    {
        QStringList given;
        for (int i = 0; i < argc; ++i)
            given << QString::fromLocal8Bit(argv[i]);
        if (const auto why = DisplayCheck::missingDisplay(given, QProcessEnvironment::systemEnvironment()))
            return DisplayCheck::runWithoutDisplay(argc, argv, *why);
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
    SignalPipe::readTerminationSignals();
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
    environment.tellUser
        = [](const QString& notice, std::function<void()> read) { NoticeWindow::tellUser(notice, std::move(read)); };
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
        AppLook::setUpWindows();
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
    if (developerMode && SignalPipe::stopSignal() != 0)
        return 128 + SignalPipe::stopSignal();
    return code;
}

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QSystemTrayIcon>
#include <QTimer>

// The toolkit's floor for bench/startup-to-tray: the least a Qt program does to put the same icon
// (the program's own SVG, from the same resource) in the tray, logging the same two checkpoints.
Q_LOGGING_CATEGORY(startupLog, "tallyday.startup", QtWarningMsg)

int main(int argc, char** argv)
{
    qCDebug(startupLog, "main entered");
    QApplication application(argc, argv);
    qCDebug(startupLog, "toolkit up");
    QApplication::setQuitOnLastWindowClosed(false);
    QSystemTrayIcon tray(QIcon(QStringLiteral(":/icons/" TALLYDAY_APP_ID ".svg")));
    tray.show();
    qCDebug(startupLog, "tray icon shown");
    QTimer::singleShot(0, &application, [] { qCDebug(startupLog, "run loop turning"); });
    return application.exec();
}

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QSystemTrayIcon>
#include <QTimer>

// The toolkit's floor for bench/startup-to-tray: the least a Qt program does to put the same icon
// (the program's own SVG, from the same resource) in the tray, logging the same checkpoints.
Q_LOGGING_CATEGORY(startupLog, TALLYDAY_APP_ID ".startup", QtWarningMsg)

// The same mark as the program's: the first paint of the tray icon's window.
class TrayPaintMark : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->inherits("QSystemTrayIconSys") && !m_done) {
            m_done = true;
            qCDebug(startupLog, "tray icon painted");
            deleteLater();
        }
        return false;
    }

private:
    bool m_done = false;
};

int main(int argc, char** argv)
{
    qCDebug(startupLog, "main entered");
    QApplication application(argc, argv);
    qCDebug(startupLog, "toolkit up");
    QApplication::setQuitOnLastWindowClosed(false);
    QSystemTrayIcon tray(QIcon(QStringLiteral(":/icons/" TALLYDAY_APP_ID ".svg")));
    application.installEventFilter(new TrayPaintMark(&application));
    tray.show();
    qCDebug(startupLog, "tray icon shown");
    QTimer::singleShot(0, &application, [] { qCDebug(startupLog, "run loop turning"); });
    return application.exec();
}

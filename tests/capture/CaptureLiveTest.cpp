#include "Desktop.h"
#include "TestRegistry.h"

#include "capture/Capture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The capture controller on the real desktop layers of the X server that the test session runs:
// real windows switched by the window manager become window events. (The hot key's note panel is
// tried with the shell's window, in the shell's tests.)
class CaptureLiveTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<Capture> m_capture;
    QList<QProcess*> m_windows;

    QString openWindow(const QString& title)
    {
        auto* process = new QProcess(this);
        process->start(QStringLiteral("xmessage"), { QStringLiteral("-title"), title, title });
        m_windows.append(process);
        if (!process->waitForStarted(-1))
            return {};
        return Desktop::shownWindow(title);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server of the test session");
        for (const char* tool : { "xdotool", "xmessage" })
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("xdotool and xmessage are needed");
        m_settings
            = std::make_unique<QSettings>(m_folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        CaptureEnvironment environment;
        environment.settings = m_settings.get();
        environment.accounts = QList<CaptureAccountSource> {};
        environment.dataFolder = m_folder.path();
        environment.watchFiles = false;
        environment.readsGit = false;
        environment.readsCalendar = false;
        m_capture = std::make_unique<Capture>(EventStore::inMemory(), environment);
        m_capture->updatePolicy([](RecordingPolicy& policy) {
            policy.workDays = { 1, 2, 3, 4, 5, 6, 7 };
            policy.workMinutes = { 0, 1440 };
        });
        m_capture->start();
    }

    void cleanupTestCase()
    {
        if (m_capture)
            m_capture->stop();
        for (auto* process : std::as_const(m_windows)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }

    void switchingWindowsRecordsTitles()
    {
        const QString one = openWindow(QStringLiteral("tallyday live one"));
        const QString two = openWindow(QStringLiteral("tallyday live two"));
        QVERIFY(!one.isEmpty() && !two.isEmpty());
        QVERIFY(Desktop::movePointer(5, 5));
        QVERIFY(Desktop::activate(one));
        QTRY_VERIFY(
            m_capture->recorder().open && m_capture->recorder().open->title == QStringLiteral("tallyday live one"));
        // The first window stays in front a while on the capture's clock, so its event has a length.
        const QDateTime openedAt = m_capture->recorder().open->start;
        QTRY_VERIFY(m_capture->now() > openedAt);
        QVERIFY(Desktop::activate(two));
        // The activation alone ticks: no timer needs to fire.
        QTRY_VERIFY(
            m_capture->recorder().open && m_capture->recorder().open->title == QStringLiteral("tallyday live two"));
        bool found = false;
        for (const auto& event : m_capture->store()->events(m_capture->now()))
            found = found
                || (event.kind == ActivityEvent::Kind::window && event.title == QStringLiteral("tallyday live one")
                    && event.start == openedAt && event.end > event.start);
        QVERIFY(found);
        QCOMPARE(m_capture->status(), CaptureStatus::recording());
    }
};

TALLYDAY_TEST(CaptureLiveTest)
#include "CaptureLiveTest.moc"

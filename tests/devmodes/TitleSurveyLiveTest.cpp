#include "TestRegistry.h"

#include "Desktop.h"
#include "devmodes/TitleSurvey.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

// The window-title survey over the real X server and window manager of the test session: a window
// that the desktop lists as VS Code shows up in its row, masked, with the hint from its title.
class TitleSurveyLiveTest : public QObject {
    Q_OBJECT

    QProcess m_window;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display (run through scripts/test)");
        for (const char* tool : { "xdotool", "xmessage", "xprop" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("xdotool, xmessage and xprop are needed");
        }
    }

    void cleanupTestCase()
    {
        m_window.kill();
        m_window.waitForFinished(3000);
    }

    void listedWindowReachesItsRow()
    {
        const QString title = QStringLiteral("main.ts — proj — Visual Studio Code");
        m_window.start(QStringLiteral("xmessage"), { QStringLiteral("-title"), title, QStringLiteral("x") });
        QVERIFY(m_window.waitForStarted(5000));
        const QString window = Desktop::xdotool({ "search", "--sync", "--name", QStringLiteral("^main\\.ts") })
                                   .value_or(QString())
                                   .section(u'\n', 0, 0);
        QVERIFY(!window.isEmpty());
        // Dressed as the editor: its class, and the process id that toolkits other than Xt set.
        QVERIFY(Desktop::xdotool({ "set_window", "--class", "Code", "--classname", "code", window }));
        QCOMPARE(QProcess::execute(QStringLiteral("xprop"),
                     { "-id", window, "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID",
                         QString::number(m_window.processId()) }),
            0);

        const S3::Environment desktop = S3::system();
        if (!desktop.trusted())
            QSKIP("no EWMH window manager on this display");
        QCOMPARE(desktop.running(QStringLiteral("com.microsoft.VSCode")), std::optional<qint64>(m_window.processId()));
        QCOMPARE(desktop.windowTitles(m_window.processId()), QStringList { title });
        const QString report = S3::report(desktop);
        QVERIFY2(report.contains(QStringLiteral(
                     "\n| VS Code | 제목 있음 (1개 창) | `xxxx.xx — xxxx — xxxxxx xxxxxx xxxx` | proj |\n")),
            qPrintable(report));
        QVERIFY(!report.contains(QLatin1String("main.ts")));
    }
};

TALLYDAY_TEST(TitleSurveyLiveTest)
#include "TitleSurveyLiveTest.moc"

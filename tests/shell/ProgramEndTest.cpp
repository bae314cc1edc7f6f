#include "TestRegistry.h"

#include "shell/ProgramEnd.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtTest>

namespace {

QStringList lines;
QtMessageHandler previous = nullptr;

void keep(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArray(context.category).endsWith(".shell"))
        lines << message;
    else if (previous)
        previous(type, context, message);
}

} // namespace

// Every road out of the program leaves one line saying why: the roads the program takes say so
// themselves, and one it did not take (the session manager's or the platform's quit event, the run
// loop ending) is named by the watch, once, and only when nothing else said why.
class ProgramEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        lines.clear();
        previous = qInstallMessageHandler(keep);
        ProgramEnd::watch(*QCoreApplication::instance());
    }

    void cleanup() { qInstallMessageHandler(previous); }

    void oneLineSaysWhy_data()
    {
        QTest::addColumn<QString>("reason"); // what the program said first; none when it said nothing
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("line");
        QTest::newRow("a quit nobody here asked for")
            << QString() << "quit event"
            << "quitting: the desktop or the toolkit asked the program to quit";
        QTest::newRow("the run loop ending by itself")
            << QString() << "run loop"
            << "quitting: the desktop or the toolkit asked the program to quit";
        QTest::newRow("the quit button, then its quit event") << "the popover's quit button was pressed"
                                                              << "quit event"
                                                              << "quitting: the popover's quit button was pressed";
        QTest::newRow("a signal, then the run loop ending") << "signal 15 (SIGTERM) received"
                                                            << "run loop"
                                                            << "quitting: signal 15 (SIGTERM) received";
    }

    void oneLineSaysWhy()
    {
        QFETCH(QString, reason);
        QFETCH(QString, road);
        QFETCH(QString, line);
        if (!reason.isEmpty())
            ProgramEnd::say(reason);
        QTimer::singleShot(0, [road] {
            if (road == QLatin1String("quit event")) {
                // As the session manager's "die" and the platform's termination deliver it.
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
            } else {
                QCoreApplication::exit(0);
            }
        });
        QCoreApplication::exec();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(line), qPrintable(lines.first()));
        QVERIFY(ProgramEnd::said());
    }
};

TALLYDAY_TEST(ProgramEndTest)
#include "ProgramEndTest.moc"

#include "TestRegistry.h"

#include "ProgramFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Settings a user may well have, each one a key the developer modes change for themselves.
const QByteArray kUserSettings = "[General]\n"
                                 "aiEngine=api\n"
                                 "onboarded=false\n"
                                 "reportLanguage=english\n"
                                 "settingsTab=sources\n"
                                 "statsPeriod=lastWeek\n";

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

// A developer mode stopped by a signal part-way, as a developer stops it with Ctrl+C or a kill:
// the user's settings file is as it was byte for byte, nothing is left in the temporary folder,
// and the program says by its status that the run did not finish.
class StoppedRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aStoppedRunLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("afterMs");
        QTest::newRow("self-test, SIGINT after 3 s") << "uitest" << SIGINT << 3000;
        QTest::newRow("self-test, SIGTERM after 8 s") << "uitest" << SIGTERM << 8000;
        QTest::newRow("showcase, SIGTERM after 2 s") << "showcase" << SIGTERM << 2000;
        QTest::newRow("verification, SIGINT after 1 s") << "verify" << SIGINT << 1000;
    }

    void aStoppedRunLeavesNothingBehind()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(int, afterMs);
        if (!QFile::exists(program()))
            QSKIP("the program is not built beside the tests");
        QTemporaryDir home;
        const QString temporary = home.filePath(QStringLiteral("tmp"));
        const QString runtime = home.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(temporary) && QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString settings = home.filePath(QStringLiteral(".config/app.tallyday.Tallyday/Tallyday.conf"));
        QVERIFY(writeFile(settings, kUserSettings));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("TMPDIR", temporary);
        if (!environment.contains("QT_QPA_PLATFORM"))
            environment.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(program(), { "-spike", mode, "-spikeOutput", home.filePath(QStringLiteral("out")) });
        QVERIFY(run.waitForStarted());
        if (run.waitForFinished(afterMs))
            QFAIL("the run ended before it could be stopped");
        ::kill(pid_t(run.processId()), signal);
        QVERIFY(run.waitForFinished(30000));

        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 128 + signal);
        QCOMPARE(contents(settings), kUserSettings);
        QCOMPARE(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
};

TALLYDAY_TEST(StoppedRunTest)
#include "StoppedRunTest.moc"

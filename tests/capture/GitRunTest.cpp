/*
 * Runs git log over twenty commits in the two ways GitLog starts git. runStreaming hands each
 * output line to a callback and stops once the callback returns false. runReading returns the
 * whole output as text. The checks show that stopping after three lines leaves exactly those three
 * read, that a stream read to its end matches runReading's text, and that a run in a missing
 * folder ends with no text and a non-empty error.
 */
#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/GitRun.h"

#include <QtTest>

// git as every run here starts it: a run read to its end, a streamed run ended once enough was read,
// and a failure told apart from output.
class GitRunTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aStreamedRunEndsWhenToldAndAFailureIsNoOutput()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("repo"));
        makeRepository(repo);
        // Commit times one second apart put the newest, number 19, first in git log's output.
        for (int i = 0; i < 20; ++i)
            commitAt(repo, QStringLiteral("커밋 %1").arg(i), 1741564800 + i);
        const QStringList log { QStringLiteral("-C"), repo, QStringLiteral("log"), QStringLiteral("--format=%s") };

        QByteArray read;
        const GitLog::Output some
            = GitLog::runStreaming(log, QDeadlineTimer::Forever, {}, [&read](const QByteArray& line) {
                  read += line;
                  return read.count('\n') < 3;
              });
        QVERIFY(some.ended);
        QVERIFY(some.text);
        QCOMPARE(QString::fromUtf8(read), QString("커밋 19\n커밋 18\n커밋 17\n"));

        read.clear();
        const GitLog::Output all
            = GitLog::runStreaming(log, QDeadlineTimer::Forever, {}, [&read](const QByteArray& line) {
                  read += line;
                  return true;
              });
        QVERIFY(all.text);
        QCOMPARE(read.count('\n'), 20);
        QCOMPARE(GitLog::runReading(log).text, QString::fromUtf8(read));

        const GitLog::Output failed
            = GitLog::runReading({ QStringLiteral("-C"), home.file(QStringLiteral("none")), QStringLiteral("log") });
        QVERIFY(failed.ended);
        QVERIFY(!failed.text);
        QVERIFY(!failed.error.isEmpty());
    }
};

TALLYDAY_TEST(GitRunTest)
#include "GitRunTest.moc"

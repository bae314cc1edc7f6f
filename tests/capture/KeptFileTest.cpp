#include "TestRegistry.h"

#include "capture/KeptFile.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

// What a quit keeps for the journal must come back as it was written, or not at all: a kept file
// read back short would lose the events it was to carry, or bring back half of them.
class KeptFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aWholeWriteReadsBack_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QByteArray everyByte;
        for (int i = 0; i < 4096; ++i)
            everyByte.append(char(i % 256));
        QTest::newRow("a short object replaced by a longer one")
            << QByteArray(R"({"journal":"a"})") << QByteArray(R"({"journal":"a","events":[1,2,3]})");
        QTest::newRow("every byte value, replaced by a shorter file") << everyByte << QByteArray("{}");
    }

    // A write replaces what was there whole, and reads back byte for byte, as the user's alone.
    void aWholeWriteReadsBack()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("kept.json"));
        for (const QByteArray& bytes : { first, second }) {
            QCOMPARE(KeptFile::writeWhole(file, bytes), QString());
            QString refusal;
            QCOMPARE(KeptFile::read(file, bytes.size(), refusal), std::optional<QByteArray>(bytes));
            QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
        }
        QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
            QFileDevice::Permissions());
    }

    // A program killed while it writes leaves the kept file as the last whole write made it, never
    // part of the next one; and whatever the killed write left behind does not stop the next.
    void aWriteKilledHalfWayLeavesTheLastWholeFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("kept.json"));
        const QByteArray a(8 * 1024 * 1024, 'a');
        const QByteArray b(8 * 1024 * 1024, 'b');
        QCOMPARE(KeptFile::writeWhole(file, a), QString());
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Writes the two alternately until it is killed.
            for (int i = 0;; ++i)
                KeptFile::writeWhole(file, i % 2 ? a : b);
        }
        auto killChild = qScopeGuard([child] {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        });
        // Killed once its first write is whole (a rename puts a whole file in place): the next is
        // then under way.
        const auto firstByte = [&file] {
            QFile kept(file);
            return kept.open(QIODevice::ReadOnly) ? kept.read(1) : QByteArray();
        };
        QTRY_COMPARE_WITH_TIMEOUT(firstByte(), QByteArray("b"), 60000);
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        killChild.dismiss();

        QString refusal;
        const std::optional<QByteArray> left = KeptFile::read(file, b.size(), refusal);
        QVERIFY2(left == a || left == b, qPrintable(refusal));
        const QByteArray next(R"({"journal":"a"})");
        QCOMPARE(KeptFile::writeWhole(file, next), QString());
        QCOMPARE(KeptFile::read(file, next.size(), refusal), std::optional<QByteArray>(next));
    }
};

TALLYDAY_TEST(KeptFileTest)
#include "KeptFileTest.moc"

#include "TestRegistry.h"

#include "capture/KeptFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// What a quit keeps for the journal is the user's alone wherever it goes, and what a write killed
// midway left beside it is found again, whatever version of the program left it.
class KeptFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aKeptFileIsTheUsersAlone_data()
    {
        QTest::addColumn<int>("before"); // the mode of the file there; 0: none
        QTest::newRow("a first kept file") << 0;
        QTest::newRow("replacing one others could read") << 0644;
    }

    void aKeptFileIsTheUsersAlone()
    {
        QFETCH(int, before);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("waiting"));
        const QString file = QDir(folder).filePath(QStringLiteral("kept.json"));
        if (before != 0) {
            QVERIFY(QDir().mkpath(folder));
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("{}");
            old.close();
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(before)), 0);
        }
        const QByteArray bytes(R"({"journal":"a"})");
        QStringList failures;
        QCOMPARE(KeptFile::writeFirst({ file }, bytes, failures), file);
        QCOMPARE(failures, QStringList());
        struct stat info { };
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0600);
        QString refusal;
        QCOMPARE(KeptFile::read(file, bytes.size(), refusal), std::optional<QByteArray>(bytes));
    }

    // Leftovers of both namings come before the file, oldest first, so that the newest copy wins;
    // what was set aside is never among them.
    void leftoversComeInTheOrderWritten()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("kept.json"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto put = [](const QString& name, const QDateTime& when) {
            QFile out(name);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QVERIFY(out.setFileTime(when, QFileDevice::FileModificationTime));
        };
        const QString saved = file + QStringLiteral(".AbCdEf");
        const QString former = file + QLatin1String(KeptFile::formerFreshMark) + QStringLiteral("1a2b");
        put(file, now.addSecs(-60));
        put(former, now.addSecs(-30));
        put(saved, now.addSecs(-10));
        put(file + QLatin1String(KeptFile::setAsideMark) + QStringLiteral("20260309-100000-000"), now);
        QCOMPARE(KeptFile::withLeftovers({ file }), (QStringList { file, former, saved }));
    }
};

TALLYDAY_TEST(KeptFileTest)
#include "KeptFileTest.moc"

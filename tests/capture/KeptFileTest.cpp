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
        QTest::addColumn<QString>("before"); // what stands at the file's name
        QTest::newRow("a first kept file") << QString();
        QTest::newRow("replacing one others could read") << QStringLiteral("0644");
        // A link is set aside, never written through, wherever it leads (here a folder anyone
        // may write) and whether or not anything is there.
        QTest::newRow("a link to a file elsewhere") << QStringLiteral("link");
        QTest::newRow("a link to nothing") << QStringLiteral("dangling");
    }

    void aKeptFileIsTheUsersAlone()
    {
        QFETCH(QString, before);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("waiting"));
        const QString file = QDir(folder).filePath(QStringLiteral("kept.json"));
        const QString elsewhere = dir.filePath(QStringLiteral("shared/target.json"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(QFileInfo(elsewhere).path()));
        QCOMPARE(::chmod(QFile::encodeName(QFileInfo(elsewhere).path()).constData(), 0777), 0);
        const QByteArray planted("planted by someone else");
        if (before == QLatin1String("0644")) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("{}");
            old.close();
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        } else if (!before.isEmpty()) {
            if (before == QLatin1String("link")) {
                QFile target(elsewhere);
                QVERIFY(target.open(QIODevice::WriteOnly));
                target.write(planted);
            }
            QVERIFY(QFile::link(elsewhere, file));
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QStringLiteral("is a symbolic link, never written through: it is set aside as ")));
        }
        const QByteArray bytes(R"({"journal":"a"})");
        QStringList failures;
        QCOMPARE(KeptFile::writeFirst({ file }, bytes, failures), file);
        QCOMPARE(failures, QStringList());
        struct stat info { };
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        QCOMPARE(int(info.st_mode & 07777), 0600);
        QString refusal;
        QCOMPARE(KeptFile::read(file, bytes.size(), refusal), std::optional<QByteArray>(bytes));
        // Where a link led is as it was, and the link itself is kept aside for the user to see.
        if (before == QLatin1String("link") || before == QLatin1String("dangling")) {
            QFile target(elsewhere);
            QCOMPARE(target.exists(), before == QLatin1String("link"));
            if (target.exists()) {
                QVERIFY(target.open(QIODevice::ReadOnly));
                QCOMPARE(target.readAll(), planted);
            }
            const QStringList aside
                = QDir(folder).entryList({ QStringLiteral("kept.json.set-aside-*") }, QDir::AllEntries | QDir::System);
            QCOMPARE(aside.size(), 1);
            QVERIFY(QFileInfo(QDir(folder).filePath(aside.first())).isSymLink());
        }
    }

    // A link an earlier run set aside goes at the next start, and only the link: where it led, a
    // file set aside and a link this run set aside stay.
    void linksSetAsideEarlierGo()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("waiting"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        const QString elsewhere = dir.filePath(QStringLiteral("target.json"));
        QFile target(elsewhere);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("theirs");
        target.close();
        const QString kept = folder + QStringLiteral("/kept.json") + QLatin1String(KeptFile::setAsideMark);
        const QString earlier = kept + QStringLiteral("20200101-000000-000");
        const QString earlierFile = kept + QStringLiteral("20200101-000000-001");
        const QString now
            = kept + QDateTime::currentDateTimeUtc().addSecs(1).toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        QVERIFY(QFile::link(elsewhere, earlier));
        QVERIFY(QFile::link(elsewhere, now));
        QFile file(earlierFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(KeptFile::dropOldSetAsideLinks(folder), 1);
        QVERIFY(!QFileInfo(earlier).isSymLink());
        QVERIFY(QFileInfo(now).isSymLink());
        QVERIFY(QFileInfo(earlierFile).isFile());
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), QByteArray("theirs"));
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

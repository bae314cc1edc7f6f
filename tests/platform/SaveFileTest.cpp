#include "TestRegistry.h"

#include "FileSizeLimit.h"
#include "SmallDisk.h"
#include "WithoutFileOverride.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <type_traits>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// A save's outcome has no truth value: `if (saveToFile(...))` does not compile, so a failure can
// never be read as success (nor the reverse); and dropping it fails the build ([[nodiscard]]).
static_assert(!std::is_constructible_v<bool, SaveResult> && !std::is_convertible_v<SaveResult, bool>);

} // namespace

// Every file the program writes whole goes through saveToFile: it holds the new bytes or the old
// ones, never part of either, and a failure says why and leaves nothing of itself behind.
class SaveFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSaveIsWholeOrLeavesTheOldFile_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QByteArray>("before"); // null: no file there
        QTest::addColumn<QByteArray>("bytes");
        QByteArray everyByte;
        for (int i = 0; i < 4096; ++i)
            everyByte.append(char(i % 256));
        const QByteArray large(256 * 1024, 'n');
        QTest::newRow("a new file") << "" << QByteArray() << QByteArray(R"({"journal":"a"})");
        QTest::newRow("a short file replaced by a longer one")
            << "" << QByteArray(R"({"journal":"a"})") << QByteArray(R"({"journal":"a","events":[1,2,3]})");
        QTest::newRow("every byte value, replaced by a shorter file") << "" << everyByte << QByteArray("{}");
        QTest::newRow("an empty file") << "" << everyByte << QByteArray("");
        QTest::newRow("a folder that takes no new file") << "closed" << QByteArray("old") << QByteArray("new");
        QTest::newRow("a folder that takes no first file") << "closed" << QByteArray() << QByteArray("new");
        QTest::newRow("a full disk") << "full" << QByteArray("old") << large;
        // The write that passes the limit fails, as one does on a full disk whatever the file system.
        QTest::newRow("more than the process may write") << "limit" << QByteArray("old") << large;
    }

    void aSaveIsWholeOrLeavesTheOldFile()
    {
        QFETCH(QString, obstacle);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(folder));
        std::optional<SmallDisk> disk;
        if (obstacle == QLatin1String("full")) {
            disk.emplace(folder);
            if (!disk->made())
                QSKIP("mounting a small file system needs the right to mount");
        }
        const QString file = QDir(folder).filePath(QStringLiteral("saved.json"));
        if (!before.isNull())
            QCOMPARE(saveToFile(file, before).error(), QString());
        if (disk)
            disk->fill();
        const QStringList beside = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        std::optional<SaveResult> failure;
        if (obstacle == QLatin1String("closed")) {
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            auto reopen = qScopeGuard([&folder] { QFile::setPermissions(folder, QFileDevice::Permissions(0x7000)); });
            const WithoutFileOverride unprivileged; // root would write into the folder all the same
            failure = saveToFile(file, bytes);
        } else if (obstacle == QLatin1String("limit")) {
            const FileSizeLimit limit(4096);
            failure = saveToFile(file, bytes);
        } else {
            failure = saveToFile(file, bytes);
        }

        if (obstacle.isEmpty()) {
            QCOMPARE(failure->error(), QString());
            QVERIFY(failure->ok());
            QCOMPARE(contents(file), bytes);
            QCOMPARE(QFileInfo(file).size(), bytes.size());
        } else {
            QVERIFY(!failure->ok());
            QVERIFY2(!failure->error().isEmpty(), "a failure names what failed");
            QCOMPARE(QFileInfo::exists(file), !before.isNull());
            QCOMPARE(contents(file), before.isNull() ? QByteArray() : before);
        }
        // Nothing of the write stays beside the file.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            obstacle.isEmpty() ? QStringList { QStringLiteral("saved.json") } : beside);
        QCOMPARE(saveLeftovers(file), QStringList());
    }

    void theNewFileHasThePermissionsAsked_data()
    {
        QTest::addColumn<int>("before"); // the mode of the file replaced; 0: none there
        QTest::addColumn<int>("asked"); // the permissions given; -1: none
        QTest::addColumn<int>("after");
        QTest::newRow("a new file of the user's alone") << 0 << 0x6000 << 0600;
        QTest::newRow("a file others could read made the user's alone") << 0644 << 0x6000 << 0600;
        QTest::newRow("a file's own permissions kept") << 0640 << -1 << 0640;
        QTest::newRow("a program kept runnable") << 0755 << 0x7555 << 0755;
    }

    // The new file never shows wider permissions than asked, not even for a moment: they are set
    // before it takes the old file's place.
    void theNewFileHasThePermissionsAsked()
    {
        QFETCH(int, before);
        QFETCH(int, asked);
        QFETCH(int, after);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("saved"));
        if (before != 0) {
            QCOMPARE(saveToFile(file, "old").error(), QString());
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(before)), 0);
        }
        const auto permissions = asked < 0 ? std::nullopt : std::optional(QFileDevice::Permissions::fromInt(asked));
        QCOMPARE(saveToFile(file, "new", permissions).error(), QString());
        struct stat info { };
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), after);
        QCOMPARE(contents(file), QByteArray("new"));
    }

    // A program killed while it saves leaves the file as the last whole save made it, never part
    // of the next one; and whatever the killed save left behind does not stop the next.
    void aSaveKilledHalfWayLeavesTheLastWholeFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("kept.json"));
        const QByteArray a(8 * 1024 * 1024, 'a');
        const QByteArray b(8 * 1024 * 1024, 'b');
        QCOMPARE(saveToFile(file, a).error(), QString());
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Saves the two alternately until it is killed; a save that fails ends it early, which
            // the parent sees as an exit rather than a kill.
            for (int i = 0;; ++i)
                if (!saveToFile(file, i % 2 ? a : b).ok())
                    ::_exit(1);
        }
        auto killChild = qScopeGuard([child] {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        });
        // Killed once its first save is whole (only a whole file takes the name): the next is then
        // under way.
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

        const QByteArray left = contents(file);
        QVERIFY(left == a || left == b);
        const QByteArray next(R"({"journal":"a"})");
        QCOMPARE(saveToFile(file, next).error(), QString());
        QCOMPARE(contents(file), next);
    }

    // What a killed save may leave is found by its name, and nothing else beside the file is.
    void leftoversAreFoundByTheirName()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("kept.json"));
        const QStringList names { QStringLiteral("kept.json.AbCdEf"), QStringLiteral("kept.json.x1Y2z3"),
            QStringLiteral("kept.json"), QStringLiteral("kept.json.set-aside-20260309-100000-000"),
            QStringLiteral("kept.json.AbCdE"), QStringLiteral("kept.json.AbCdEfG"), QStringLiteral("kept.json.Ab-dEf"),
            QStringLiteral("other.json.AbCdEf"), QStringLiteral("kept.jsonxAbCdEf") };
        for (const QString& name : names)
            QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));
        QStringList found = saveLeftovers(file);
        found.sort();
        QCOMPARE(found,
            (QStringList {
                dir.filePath(QStringLiteral("kept.json.AbCdEf")), dir.filePath(QStringLiteral("kept.json.x1Y2z3")) }));
    }
};

TALLYDAY_TEST(SaveFileTest)
#include "SaveFileTest.moc"

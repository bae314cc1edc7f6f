#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/GitCopies.h"

#include <QtTest>

// Of two commits of one second and subject on two branches, one copies the other only when it
// makes the same change, and a change of its own.
class GitCopiesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aCopyMakesTheSameChange_data()
    {
        QTest::addColumn<QString>("kind"); // what each branch's commit is: a change, empty, a merge
        QTest::addColumn<QByteArray>("second"); // what the second branch's change writes
        QTest::addColumn<bool>("copy");
        QTest::newRow("the same change, picked") << "change" << QByteArray("같은 수정\n") << true;
        QTest::newRow("another change") << "change" << QByteArray("다른 수정\n") << false;
        QTest::newRow("two empty commits") << "empty" << QByteArray() << false;
        QTest::newRow("two merges of one branch") << "merge" << QByteArray() << false;
    }
    void aCopyMakesTheSameChange()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, second);
        QFETCH(bool, copy);
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("repo"));
        makeRepository(repo);
        commitAt(repo, QStringLiteral("기반"), 1741564800);
        git(repo, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side") });
        writeFile(repo + QStringLiteral("/side.txt"), "곁가지\n");
        git(repo, { QStringLiteral("add"), QStringLiteral("side.txt") });
        commitAt(repo, QStringLiteral("곁가지"), 1741565400);
        git(repo, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main") });
        // One commit of the same second and subject on each branch.
        const auto change = [&](const QByteArray& text) {
            if (kind == QLatin1String("merge")) {
                git(repo,
                    { QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("--no-ff"), QStringLiteral("-m"),
                        QStringLiteral("수정"), QStringLiteral("side") },
                    gitDates(1741568400));
                return git(repo, { QStringLiteral("rev-parse"), QStringLiteral("HEAD") });
            }
            if (kind == QLatin1String("change")) {
                writeFile(repo + QStringLiteral("/notes.txt"), text);
                git(repo, { QStringLiteral("add"), QStringLiteral("notes.txt") });
            }
            return commitAt(repo, QStringLiteral("수정"), 1741568400);
        };
        git(repo,
            { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature") });
        const QString first = change("같은 수정\n");
        git(repo, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main") });
        writeFile(repo + QStringLiteral("/other.txt"), "main\n");
        git(repo, { QStringLiteral("add"), QStringLiteral("other.txt") });
        commitAt(repo, QStringLiteral("main의 작업"), 1741566600);
        const QString other = change(second);
        QVERIFY(first != other);
        const QList<GitLog::Line> lines = *GitLog::listing(
            repo, 0, std::nullopt, [](const GitLog::Line&) { return true; }, QDeadlineTimer::Forever)
                                               .lines;
        QList<qsizetype> all;
        for (qsizetype i = 0; i < lines.size(); ++i)
            all.append(i);
        const QHash<QString, QString> copies = GitLog::copies(repo, lines, all, QDeadlineTimer::Forever);
        QCOMPARE(copies.size(), copy ? 1 : 0);
        if (copy) {
            // The later listed of one second is the older: the copy points at the other.
            const QString id = copies.constBegin().key();
            QVERIFY(id == "git:" + first || id == "git:" + other);
            QCOMPARE(copies.constBegin().value(), id == "git:" + first ? "git:" + other : "git:" + first);
        }
        const auto patches = GitLog::patches(repo, { first, other }, QDeadlineTimer::Forever);
        QVERIFY(patches);
        if (kind == QLatin1String("change")) {
            QCOMPARE(patches->value(first) == patches->value(other), copy);
            QVERIFY(!patches->value(first).isEmpty());
        } else {
            // Neither changes anything of its own: their patches are alike, and empty.
            QVERIFY(patches->value(first).isEmpty());
            QVERIFY(patches->value(other).isEmpty());
        }
    }
};

TALLYDAY_TEST(GitCopiesTest)
#include "GitCopiesTest.moc"

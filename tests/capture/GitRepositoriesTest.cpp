#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/GitRepositories.h"

#include <QtTest>

// The submodules of a repository are those checked out inside it, whatever its .gitmodules names;
// the search for repositories ends at its deadline.
class GitRepositoriesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void submodulesAreTheCheckedOutOnesInside()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("app"));
        makeRepository(repo);
        makeRepository(repo + QStringLiteral("/libs/core"));
        makeRepository(repo + QStringLiteral("/libs/core/vendor/inner"));
        makeRepository(home.file(QStringLiteral("outside")));
        const auto entry = [](const QString& folder, const QString& name, const QString& path) {
            git(folder,
                { QStringLiteral("config"), QStringLiteral("--file"), QStringLiteral(".gitmodules"),
                    QStringLiteral("submodule.%1.path").arg(name), path });
        };
        entry(repo, QStringLiteral("core"), QStringLiteral("libs/core"));
        entry(repo, QStringLiteral("escape"), QStringLiteral("../outside"));
        entry(repo, QStringLiteral("absolute"), home.file(QStringLiteral("outside")));
        entry(repo, QStringLiteral("missing"), QStringLiteral("libs/none"));
        entry(repo + QStringLiteral("/libs/core"), QStringLiteral("inner"), QStringLiteral("vendor/inner"));
        QCOMPARE(GitLog::submodules(repo, QDeadlineTimer::Forever),
            (QStringList { repo + QStringLiteral("/libs/core"), repo + QStringLiteral("/libs/core/vendor/inner") }));
        QVERIFY(GitLog::submodules(home.file(QStringLiteral("outside")), QDeadlineTimer::Forever).isEmpty());
    }

    // A search of a large work folder stops at its deadline: past it, no folder is looked into.
    void aSearchEndsAtItsDeadline()
    {
        TemporaryHome home;
        const QString work = home.file(QStringLiteral("work"));
        makeRepository(work + QStringLiteral("/client/app"));
        makeRepository(work + QStringLiteral("/server"));
        QCOMPARE(GitLog::repositories(work),
            (QStringList { work + QStringLiteral("/client/app"), work + QStringLiteral("/server") }));
        QVERIFY(GitLog::repositories(work, QDeadlineTimer(0)).isEmpty());
    }

    // A search whose time runs out on its way through the folders ends there, with what it found
    // before: the folders after it are not entered, nor the repositories beside it looked at.
    void aSearchEndsWhereItsTimeRunsOut_data()
    {
        QTest::addColumn<QString>("below"); // where each repository lies in its folder
        QTest::addColumn<int>("looks"); // how many looks the time allows
        QTest::newRow("repositories side by side") << QString() << 3;
        QTest::newRow("a repository in each folder") << QStringLiteral("/app") << 6;
    }

    void aSearchEndsWhereItsTimeRunsOut()
    {
        QFETCH(QString, below);
        QFETCH(int, looks);
        TemporaryHome home;
        const QString work = home.file(QStringLiteral("work"));
        QStringList all;
        for (const char* name : { "a", "b", "c", "d", "e", "f" }) {
            all.append(work + QLatin1Char('/') + QLatin1String(name) + below);
            makeRepository(all.constLast());
        }
        QCOMPARE(GitLog::repositories(work), all);
        int looked = 0;
        const QStringList cut = GitLog::repositories(work, [&] { return ++looked > looks; });
        QVERIFY2(!cut.isEmpty() && cut.size() < all.size() && all.mid(0, cut.size()) == cut,
            qPrintable(cut.join(QLatin1Char(' '))));
    }
};

TALLYDAY_TEST(GitRepositoriesTest)
#include "GitRepositoriesTest.moc"

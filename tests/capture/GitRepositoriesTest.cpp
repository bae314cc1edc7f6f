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
};

TALLYDAY_TEST(GitRepositoriesTest)
#include "GitRepositoriesTest.moc"

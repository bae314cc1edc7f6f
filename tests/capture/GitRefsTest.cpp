#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/GitRefs.h"

#include <QtTest>

// A ref naming an object that is not there is named, and the others lead to their commits.
class GitRefsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aBrokenRefIsToldFromTheReadableOnes()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("repo"));
        makeRepository(repo);
        const QString head = commitAt(repo, QStringLiteral("작업"), 1741564800);
        git(repo, { QStringLiteral("tag"), QStringLiteral("v1") });
        writeFile(repo + QStringLiteral("/.git/refs/heads/broken"), "1234567890123456789012345678901234567890\n");
        const auto tips = GitLog::readableTips(repo, QDeadlineTimer::Forever);
        QVERIFY(tips);
        QCOMPARE(tips->commits, QStringList { head });
        QCOMPARE(tips->missing, QStringList { QStringLiteral("refs/heads/broken") });
        QVERIFY(!GitLog::readableTips(home.file(QStringLiteral("none")), QDeadlineTimer::Forever));
    }

    // The tips a look starts from, in one run: branches, remote-tracking branches, tags (an
    // annotated one as its commit, one of a tree left out) and a detached checkout, and none of the
    // stash or other tools' refs.
    void theTipsAreTheUsersHistory()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("repo"));
        makeRepository(repo);
        const QString first = commitAt(repo, QStringLiteral("처음"), 1741564800);
        git(repo,
            { QStringLiteral("tag"), QStringLiteral("-a"), QStringLiteral("-m"), QStringLiteral("출시"),
                QStringLiteral("v1") });
        const QString tree = git(repo, { QStringLiteral("rev-parse"), QStringLiteral("HEAD^{tree}") });
        git(repo, { QStringLiteral("tag"), QStringLiteral("just-a-tree"), tree });
        const QString remote = commitAt(repo, QStringLiteral("원격"), 1741564860);
        git(repo, { QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/main"), remote });
        const QString main = commitAt(repo, QStringLiteral("지금"), 1741564920);
        writeFile(repo + QStringLiteral("/stash.txt"), "stash\n");
        git(repo, { QStringLiteral("add"), QStringLiteral("stash.txt") });
        git(repo, { QStringLiteral("stash"), QStringLiteral("-q") });
        git(repo, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach") });
        const QString detached = commitAt(repo, QStringLiteral("분리된"), 1741564980);
        auto tips = GitLog::tipCommits(repo, QDeadlineTimer::Forever);
        QVERIFY(tips);
        tips->sort();
        QStringList expected { first, remote, main, detached };
        expected.sort();
        QCOMPARE(*tips, expected);
        QVERIFY(!GitLog::tipCommits(home.file(QStringLiteral("none")), QDeadlineTimer::Forever));
    }
};

TALLYDAY_TEST(GitRefsTest)
#include "GitRefsTest.moc"

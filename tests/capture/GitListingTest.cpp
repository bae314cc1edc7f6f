#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/GitListing.h"

#include <QtTest>

// The listing walks a history once and ends it once a run of older commits says nothing newer
// follows.
class GitListingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theWalkEndsAfterARunOfOlderCommits()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("repo"));
        makeRepository(repo);
        // More old commits than the run that ends the walk, one of the day, then ten old ones on top.
        constexpr qint64 day = 1741564800;
        QByteArray stream;
        const int older = GitLog::olderInARow + 500;
        for (int i = 0; i < older + 1; ++i) {
            const qint64 committed = i == older - 10 ? day + 60 : day - 86400 - older + i;
            const QByteArray who = "Me <me@example.com> " + QByteArray::number(committed) + " +0000\n";
            stream += "commit refs/heads/main\nauthor " + who + "committer " + who + "data 4\nold\n\n";
        }
        runTool(QStringLiteral("/usr/bin/git"),
            { QStringLiteral("-C"), repo, QStringLiteral("fast-import"), QStringLiteral("--quiet") }, {}, {}, stream);
        const GitLog::Output listed = GitLog::listing(repo, day, std::nullopt, QDeadlineTimer::Forever);
        QVERIFY(listed.ended);
        const QList<GitLog::Line> lines = GitLog::parseAll(*listed.text);
        // The newest first: the ten on top, the day's, then the run that ends the walk.
        QCOMPARE(lines.size(), 10 + 1 + GitLog::olderInARow);
        QCOMPARE(
            std::count_if(lines.begin(), lines.end(), [](const GitLog::Line& line) { return line.committed >= day; }),
            1);
    }
};

TALLYDAY_TEST(GitListingTest)
#include "GitListingTest.moc"

#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/GitListing.h"

#include <QtTest>

// The listing walks a history once and ends it once a run of older commits says nothing newer
// follows on any line the walk still holds.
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

    // git's walk writes the newest commit it holds next: a tip or a merge's parent committed long
    // ago comes after every commit of a long old history beside it, and the day's commit under it
    // is still listed.
    void aLineDatedLongAgoIsWalkedToTheEnd_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<qint64>("wrong"); // the commit time above the day's commit
        QTest::newRow("a tip dated 1970") << "tip" << qint64(1);
        QTest::newRow("a tip dated 2022") << "tip" << qint64(1656633600);
        QTest::newRow("a merge's parent dated 1970") << "merge" << qint64(1);
    }
    void aLineDatedLongAgoIsWalkedToTheEnd()
    {
        QFETCH(QString, shape);
        QFETCH(qint64, wrong);
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("repo"));
        makeRepository(repo);
        constexpr qint64 day = 1741564800;
        const auto commit = [](const QByteArray& ref, int mark, qint64 committed, const QByteArray& subject,
                                const QList<int>& parents) {
            const QByteArray who = "Me <me@example.com> " + QByteArray::number(committed) + " +0000\n";
            QByteArray text = "commit " + ref + "\nmark :" + QByteArray::number(mark) + "\nauthor " + who + "committer "
                + who + "data " + QByteArray::number(subject.size()) + "\n" + subject + "\n";
            for (qsizetype i = 0; i < parents.size(); ++i)
                text += (i == 0 ? "from :" : "merge :") + QByteArray::number(parents[i]) + "\n";
            return text + "\n";
        };
        // The remote's history: more commits of past years than a run that ends the walk.
        const int old = GitLog::olderInARow + 500;
        QByteArray stream;
        for (int i = 1; i <= old; ++i)
            stream += commit("refs/remotes/origin/main", i, day - 400 * 86400 + i, "old",
                i == 1 ? QList<int> {} : QList<int> { i - 1 });
        const QByteArray line = shape == QLatin1String("tip") ? "refs/heads/main" : "refs/heads/side";
        stream += commit(line, old + 1, day + 60, "today", { old });
        stream += commit(line, old + 2, wrong, "wrong clock", { old + 1 });
        if (shape == QLatin1String("merge"))
            stream += commit("refs/heads/main", old + 3, day + 120, "merge", { old, old + 2 });
        runTool(QStringLiteral("/usr/bin/git"),
            { QStringLiteral("-C"), repo, QStringLiteral("fast-import"), QStringLiteral("--quiet") }, {}, {}, stream);
        if (shape == QLatin1String("merge"))
            git(repo, { QStringLiteral("update-ref"), QStringLiteral("-d"), QStringLiteral("refs/heads/side") });
        const QString todays = git(repo,
            { QStringLiteral("rev-parse"),
                shape == QLatin1String("tip") ? QStringLiteral("main~1") : QStringLiteral("main^2~1") });
        const GitLog::Output listed = GitLog::listing(repo, day, std::nullopt, QDeadlineTimer::Forever);
        QVERIFY(listed.ended);
        QStringList hashes;
        for (const GitLog::Line& listedLine : GitLog::parseAll(*listed.text))
            hashes.append(listedLine.hash);
        QVERIFY2(hashes.contains(todays), qPrintable(QStringLiteral("%1 commits listed").arg(hashes.size())));
    }
};

TALLYDAY_TEST(GitListingTest)
#include "GitListingTest.moc"

#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/GitListing.h"
#include "capture/GitRefs.h"

#include <QtTest>

// The listing walks a history once, keeps only the lines asked for and ends the walk once a run of
// older commits says nothing newer follows; what is new since an earlier look is listed whole,
// whatever its dates.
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
        fastImport(repo, stream);
        const GitLog::Listed listed = GitLog::listing(
            repo, day, std::nullopt, [](const GitLog::Line&) { return true; }, QDeadlineTimer::Forever);
        QVERIFY(listed.ended);
        const QList<GitLog::Line> lines = *listed.lines;
        // The newest first: the ten on top, the day's, then the run that ends the walk.
        QCOMPARE(lines.size(), 10 + 1 + GitLog::olderInARow);
        QCOMPARE(
            std::count_if(lines.begin(), lines.end(), [](const GitLog::Line& line) { return line.committed >= day; }),
            1);
        // Only the lines asked for are kept, from the same walk.
        const GitLog::Listed kept = GitLog::listing(
            repo, day, std::nullopt, [](const GitLog::Line& line) { return line.committed >= day; },
            QDeadlineTimer::Forever);
        QVERIFY(kept.ended);
        QCOMPARE(kept.lines->size(), 1);
        QCOMPARE(kept.lines->first().committed, day + 60);
    }

    // git's walk writes the newest commit it holds next: a tip or a merge's parent committed long
    // ago comes after every commit of a long old history beside it, and a run of commits of past
    // years ends a walk bounded by the period. What the refs reach now and did not reach at the last
    // look is listed whole, and the day's commit under such a line with it.
    void whatIsNewIsListedWhateverItsDates_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<qint64>("wrong"); // the commit time above the day's commit
        QTest::newRow("a tip dated 1970") << "tip" << qint64(1);
        QTest::newRow("a tip dated 2022") << "tip" << qint64(1656633600);
        QTest::newRow("a merge's parent dated 1970") << "merge" << qint64(1);
        QTest::newRow("a commit dated 1970 under 1,001 dated 2021") << "run" << qint64(1);
    }
    void whatIsNewIsListedWhateverItsDates()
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
        // The remote's history: more commits of past years than a run that ends the walk, and the
        // tips the last look saw.
        const int old = GitLog::olderInARow + 500;
        QByteArray stream;
        for (int i = 1; i <= old; ++i)
            stream += commit("refs/remotes/origin/main", i, day - 400 * 86400 + i, "old",
                i == 1 ? QList<int> {} : QList<int> { i - 1 });
        stream += "reset refs/heads/main\nfrom :" + QByteArray::number(old) + "\n\n";
        fastImport(repo, stream);
        const QStringList before = GitLog::readableTips(repo, QDeadlineTimer::Forever)->commits;
        QCOMPARE(before.size(), 1);

        const QString tip = QStringLiteral("refs/remotes/origin/main");
        stream = "reset " + tip.toUtf8() + "\nfrom " + before.first().toUtf8() + "\n\n";
        const QByteArray line = shape == QLatin1String("merge") ? "refs/heads/side" : "refs/heads/main";
        stream += "reset " + line + "\nfrom " + before.first().toUtf8() + "\n\n";
        stream += commit(line, 1, day + 60, "today", {});
        stream += commit(line, 2, wrong, "wrong clock", { 1 });
        if (shape == QLatin1String("merge")) {
            // The old history first, the line dated long ago merged in.
            QByteArray merge = commit("refs/heads/main", 3, day + 120, "merge", {});
            merge.chop(1);
            stream += merge + "from " + before.first().toUtf8() + "\nmerge :2\n\n";
        }
        if (shape == QLatin1String("run"))
            for (int i = 0; i < GitLog::olderInARow + 1; ++i)
                stream += commit(line, 3 + i, 1609459200 + i, "2021", { 2 + i });
        fastImport(repo, stream);
        if (shape == QLatin1String("merge"))
            git(repo, { QStringLiteral("update-ref"), QStringLiteral("-d"), QStringLiteral("refs/heads/side") });
        const QString todays = git(repo,
            { QStringLiteral("log"), QStringLiteral("--all"), QStringLiteral("--format=%H"),
                QStringLiteral("--grep=^today$") });
        QVERIFY(!todays.isEmpty());
        const QStringList tips = GitLog::readableTips(repo, QDeadlineTimer::Forever)->commits;
        const GitLog::Listed listed = GitLog::listingSince(
            repo, tips, before, [](const GitLog::Line&) { return true; }, QDeadlineTimer::Forever);
        QVERIFY(listed.ended);
        QStringList hashes;
        for (const GitLog::Line& listedLine : *listed.lines)
            hashes.append(listedLine.hash);
        QVERIFY2(hashes.contains(todays), qPrintable(QStringLiteral("%1 commits listed").arg(hashes.size())));
        // Nothing the last look saw is listed again.
        QVERIFY(!hashes.contains(before.first()));
        QVERIFY(hashes.size() <= 3 + GitLog::olderInARow + 1);
        // A tip of the last look that is gone (history rewritten and collected) fails the listing.
        const GitLog::Listed gone = GitLog::listingSince(
            repo, tips, { QStringLiteral("0123456789abcdef0123456789abcdef01234567") },
            [](const GitLog::Line&) { return true; }, QDeadlineTimer::Forever);
        QVERIFY(gone.ended);
        QVERIFY(!gone.lines);
    }
};

TALLYDAY_TEST(GitListingTest)
#include "GitListingTest.moc"

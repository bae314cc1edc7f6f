#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/GitLog.h"

#include <QCoroTask>
#include <QtTest>

#include <memory>

namespace {
// 2025-03-10 00:00:00 UTC, the start of the scanned day.
constexpr qint64 dayStart = 1741564800;
} // namespace

class GitLogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> home;

    QString folder(const QString& relative) const { return home->file(QStringLiteral("work/") + relative); }

private Q_SLOTS:
    void initTestCase()
    {
        home = std::make_unique<TemporaryHome>();
        QVERIFY(GitLog::isInstalled());
    }

    void repositories_data()
    {
        QTest::addColumn<QStringList>("repos");
        QTest::addColumn<QStringList>("plainGitFiles");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("depths 1, 3 and 4 found, 5 not") << QStringList { "x", "a/b/r3", "a/b/c/d", "a/b/c/q/e" }
                                                        << QStringList {} << QStringList { "a/b/c/d", "a/b/r3", "x" };
        QTest::newRow("a found repository is not searched further")
            << QStringList { "a/b/c", "a/b/c/d" } << QStringList {} << QStringList { "a/b/c" };
        QTest::newRow("ignored and hidden folders")
            << QStringList { "node_modules/lib", "p/build/inner", "vendor/x/y", ".hidden/r", "build", "ok" }
            << QStringList {} << QStringList { "build", "ok" };
        QTest::newRow("a .git file is not a repository")
            << QStringList { "real" } << QStringList { "linked" } << QStringList { "real" };
    }
    void repositories()
    {
        QFETCH(QStringList, repos);
        QFETCH(QStringList, plainGitFiles);
        QFETCH(QStringList, expected);
        QTemporaryDir work;
        for (const QString& repo : repos)
            QDir().mkpath(work.filePath(repo + QStringLiteral("/.git")));
        for (const QString& linked : plainGitFiles)
            writeFile(work.filePath(linked + QStringLiteral("/.git")), "gitdir: /nowhere\n");
        QStringList found;
        for (const QString& path : GitLog::repositories(work.path()))
            found.append(QDir(work.path()).relativeFilePath(path));
        QCOMPARE(found, expected);
    }

    void aWorkFolderThatIsARepositoryIsTheOnlyOne()
    {
        QTemporaryDir work;
        QDir().mkpath(work.filePath(QStringLiteral(".git")));
        QDir().mkpath(work.filePath(QStringLiteral("inner/.git")));
        QCOMPARE(GitLog::repositories(work.path()), QStringList { work.path() });
        QVERIFY(GitLog::repositories(work.filePath(QStringLiteral("missing"))).isEmpty());
    }

    void commits_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("ids");
        const QString us = QString(QChar(0x1f));
        QTest::newRow("two lines") << QString(
            "aaa" + us + "1741600000" + us + "첫 커밋\nbbb" + us + "1741600001" + us + "second\n")
                                   << QStringList { "첫 커밋", "second" } << QStringList { "git:aaa", "git:bbb" };
        QTest::newRow("separator kept in subject") << QString("ccc" + us + "1741600000" + us + "a" + us + "b")
                                                   << QStringList { "a" + us + "b" } << QStringList { "git:ccc" };
        QTest::newRow("empty subject") << QString("ddd" + us + "1741600000" + us) << QStringList { "" }
                                       << QStringList { "git:ddd" };
        QTest::newRow("bad lines skipped, empty lines dropped")
            << QString("\nshort" + us + "1\neee" + us + "soon" + us + "x\nfff" + us + "1741600000" + us + "ok\n\n")
            << QStringList { "ok" } << QStringList { "git:fff" };
    }
    void commits()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, ids);
        const auto events = GitLog::commits(output, QStringLiteral("proj"));
        QStringList gotTitles, gotIDs;
        for (const auto& event : events) {
            gotTitles.append(event.title.value_or(QStringLiteral("<none>")));
            gotIDs.append(event.externalID.value_or(QString()));
            QCOMPARE(event.kind, ActivityEvent::Kind::commit);
            QCOMPARE(event.projectHint, std::optional<QString>(QStringLiteral("proj")));
            QCOMPARE(event.start, event.end);
            QVERIFY(!event.appName && !event.appBundleID);
        }
        QCOMPARE(gotTitles, titles);
        QCOMPARE(gotIDs, ids);
        if (!events.isEmpty())
            QCOMPARE(events.last().start.toSecsSinceEpoch(), qint64(1741600000 + (ids.size() == 2 ? 1 : 0)));
    }

    void scanFindsTheUsersCommitsOfTheDay()
    {
        const QString shallow = folder(QStringLiteral("app"));
        const QString deep = folder(QStringLiteral("clients/acme/web/site"));
        const QString ignored = folder(QStringLiteral("app2/node_modules/dep"));
        makeRepository(shallow);
        makeRepository(deep);
        makeRepository(ignored);
        commitAt(shallow, QStringLiteral("어제 한 일"), dayStart - 3600);
        const QString today = commitAt(shallow, QStringLiteral("로그인 화면 고침"), dayStart + 3600);
        commitAt(shallow, QStringLiteral("남의 커밋"), dayStart + 7200, QStringLiteral("other@example.com"));
        git(shallow,
            { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature") });
        const QString onBranch = commitAt(shallow, QStringLiteral("Add feature flag"), dayStart + 9000);
        git(shallow, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main") });
        const QString deepCommit = commitAt(deep, QStringLiteral("deep"), dayStart + 100);
        commitAt(ignored, QStringLiteral("never seen"), dayStart + 100);

        const QDateTime since = QDateTime::fromSecsSinceEpoch(dayStart, QTimeZone::utc());
        const auto events = GitLog::scan({ home->file(QStringLiteral("work")) }, since);
        QSet<QString> ids;
        for (const auto& event : events)
            ids.insert(*event.externalID);
        QCOMPARE(ids, (QSet<QString> { "git:" + today, "git:" + onBranch, "git:" + deepCommit }));
        for (const auto& event : events) {
            if (*event.externalID == "git:" + today) {
                QCOMPARE(event.title, std::optional<QString>(QStringLiteral("로그인 화면 고침")));
                QCOMPARE(event.projectHint, std::optional<QString>(QStringLiteral("app")));
                QCOMPARE(event.start, QDateTime::fromSecsSinceEpoch(dayStart + 3600, QTimeZone::utc()));
            }
            if (*event.externalID == "git:" + deepCommit)
                QCOMPARE(event.projectHint, std::optional<QString>(QStringLiteral("site")));
        }

        // A second scan of the same day names the same commits, so the store keeps one of each.
        QCOMPARE(GitLog::scan({ home->file(QStringLiteral("work")) }, since), events);
        // Off the calling thread, awaited, the result is the same.
        QCOMPARE(QCoro::waitFor(GitLog::scanInBackground({ home->file(QStringLiteral("work")) }, since)), events);
    }

    void aRepositoryWithoutAnAddressYieldsNothing()
    {
        const QString repo = folder(QStringLiteral("anonymous/r"));
        makeRepository(repo, QStringLiteral("   "));
        commitAt(repo, QStringLiteral("x"), dayStart + 10, QStringLiteral("   "));
        QVERIFY(GitLog::scan({ repo }, QDateTime::fromSecsSinceEpoch(dayStart, QTimeZone::utc())).isEmpty());
    }

    void sinceText()
    {
        QCOMPARE(GitLog::sinceText(QDateTime(QDate(2026, 3, 2), QTime(15, 0, 0, 500), QTimeZone::utc())),
            QStringLiteral("2026-03-02T15:00:00Z"));
        QCOMPARE(GitLog::sinceText(QDateTime(QDate(2026, 3, 3), QTime(0, 0), QTimeZone(9 * 3600))),
            QStringLiteral("2026-03-02T15:00:00Z"));
    }

    void repositoryName()
    {
        const QString repo = folder(QStringLiteral("named/main-repo"));
        makeRepository(repo);
        commitAt(repo, QStringLiteral("first"), dayStart);
        QDir().mkpath(repo + QStringLiteral("/src/deep"));
        QCOMPARE(GitLog::repositoryName(repo + QStringLiteral("/src/deep")), std::optional<QString>("main-repo"));
        const QString worktree = folder(QStringLiteral("named/wt"));
        git(repo, { QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), worktree });
        QCOMPARE(GitLog::repositoryName(worktree), std::optional<QString>("main-repo"));
        QTemporaryDir outside;
        QCOMPARE(GitLog::repositoryName(outside.path()), std::nullopt);
    }
};

TALLYDAY_TEST(GitLogTest)
#include "GitLogTest.moc"

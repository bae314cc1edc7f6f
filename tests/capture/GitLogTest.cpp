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
        QTest::newRow("a .git file naming no git folder is not a repository")
            << QStringList { "real" } << QStringList { "linked" } << QStringList { "real" };
        QTest::newRow("a .git file naming a git folder is one")
            << QStringList { "real" } << QStringList { "sub=../store/sub.git", "abs=/store/abs.git" }
            << QStringList { "abs", "real", "sub" };
    }
    void repositories()
    {
        QFETCH(QStringList, repos);
        QFETCH(QStringList, plainGitFiles);
        QFETCH(QStringList, expected);
        QTemporaryDir work;
        for (const QString& repo : repos)
            QDir().mkpath(work.filePath(repo + QStringLiteral("/.git")));
        // "folder=target": a .git file naming the target, a git folder relative to the folder or,
        // beginning with "/", to the temporary folder; a plain name: a .git file naming nothing.
        for (const QString& linked : plainGitFiles) {
            const QString folder = linked.section(QLatin1Char('='), 0, 0);
            QString target = linked.section(QLatin1Char('='), 1);
            if (target.isEmpty()) {
                writeFile(work.filePath(folder + QStringLiteral("/.git")), "gitdir: /nowhere\n");
                continue;
            }
            const QString real = target.startsWith(QLatin1Char('/'))
                ? work.path() + target
                : QDir::cleanPath(work.filePath(folder) + QLatin1Char('/') + target);
            if (target.startsWith(QLatin1Char('/')))
                target = real;
            writeFile(real + QStringLiteral("/HEAD"), "ref: refs/heads/main\n");
            writeFile(work.filePath(folder + QStringLiteral("/.git")), "gitdir: " + target.toUtf8() + "\r\n");
        }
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
        const QString me = us + "me@example.com" + us;
        QTest::newRow("two lines") << QString(
            "aaa" + us + "1741600000" + me + "첫 커밋\nbbb" + us + "1741600001" + me + "second\n")
                                   << QStringList { "첫 커밋", "second" } << QStringList { "git:aaa", "git:bbb" };
        QTest::newRow("separator kept in subject") << QString("ccc" + us + "1741600000" + me + "a" + us + "b")
                                                   << QStringList { "a" + us + "b" } << QStringList { "git:ccc" };
        QTest::newRow("empty subject: no title")
            << QString("ddd" + us + "1741600000" + me) << QStringList { "<none>" } << QStringList { "git:ddd" };
        QTest::newRow("blank subject: no title")
            << QString("ddd" + us + "1741600000" + me + "  ") << QStringList { "<none>" } << QStringList { "git:ddd" };
        QTest::newRow("bad lines skipped, empty lines dropped") << QString("\nshort" + us + "1\neee" + us + "soon" + me
            + "x\nfff" + us + "1741600000" + me + "ok\n\n" + "ggg" + us + "1741600000" + us + "no address\n")
                                                                << QStringList { "ok" } << QStringList { "git:fff" };
        QTest::newRow("the address in another case is the user's; one holding it is not") << QString("hhh" + us
            + "1741600000" + us + "ME@Example.com" + us + "mine\niii" + us + "1741600000" + us + "xme@example.com" + us
            + "his\njjj" + us + "1741600000" + us + "me@example.com.evil" + us
            + "his too\n") << QStringList { "mine" } << QStringList { "git:hhh" };
    }
    void commits()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, ids);
        const auto events = GitLog::commits(output, QStringLiteral("proj"), QStringLiteral("me@example.com"));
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

    // Titles are cut between characters, a Hangul syllable or an emoji never split.
    void title_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("expected");
        const QString hundred = QString(100, QLatin1Char('a'));
        QTest::newRow("short") << "로그인 고침"
                               << "로그인 고침";
        QTest::newRow("exactly the longest") << hundred << hundred;
        QTest::newRow("one more") << hundred + "b" << QString(99, QLatin1Char('a')) + QChar(0x2026);
        QTest::newRow("spaces before the cut dropped")
            << QString(98, QLatin1Char('a')) + "  tail" << QString(98, QLatin1Char('a')) + QChar(0x2026);
        const QString emoji = QStringLiteral("\U0001F600");
        QTest::newRow("a surrogate pair across the cut")
            << QString(98, QLatin1Char('a')) + emoji + "zz" << QString(98, QLatin1Char('a')) + QChar(0x2026);
        // A syllable written as jamo: three code points, one character.
        const QString syllable = QStringLiteral("\u1112\u1161\u11AB");
        QTest::newRow("a decomposed syllable across the cut")
            << QString(97, QLatin1Char('a')) + syllable + "zz" << QString(97, QLatin1Char('a')) + QChar(0x2026);
    }
    void title()
    {
        QFETCH(QString, subject);
        QFETCH(QString, expected);
        QCOMPARE(GitLog::title(subject), std::optional<QString>(expected));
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
        const auto events = GitLog::scan({ home->file(QStringLiteral("work")) }, since).commits;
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
        QCOMPARE(GitLog::scan({ home->file(QStringLiteral("work")) }, since).commits, events);
        // Off the calling thread, awaited, the result is the same.
        QCOMPARE(
            QCoro::waitFor(GitLog::scanInBackground({ home->file(QStringLiteral("work")) }, since)).commits, events);
    }

    void aRepositoryWithoutAnAddressYieldsNothing()
    {
        const QString repo = folder(QStringLiteral("anonymous/r"));
        makeRepository(repo, QStringLiteral("   "));
        commitAt(repo, QStringLiteral("x"), dayStart + 10, QStringLiteral("   "));
        QVERIFY(GitLog::scan({ repo }, QDateTime::fromSecsSinceEpoch(dayStart, QTimeZone::utc())).commits.isEmpty());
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

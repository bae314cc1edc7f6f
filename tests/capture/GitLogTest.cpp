#include "TestRegistry.h"

#include "SlowGit.h"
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
        // Parents, then the author and the commit time.
        const QString at = us + "p1 p2" + us + "1741600000" + us + "1741600100" + us;
        const QString at1 = us + us + "1741600001" + us + "1741600001" + us;
        const QString me = "me@example.com" + us;
        QTest::newRow("two lines") << QString("aaa" + at + me + "첫 커밋\nbbb" + at1 + me + "second\n")
                                   << QStringList { "첫 커밋", "second" } << QStringList { "git:aaa", "git:bbb" };
        QTest::newRow("separator kept in subject")
            << QString("ccc" + at + me + "a" + us + "b") << QStringList { "a" + us + "b" } << QStringList { "git:ccc" };
        QTest::newRow("empty subject: no title")
            << QString("ddd" + at + me) << QStringList { "<none>" } << QStringList { "git:ddd" };
        QTest::newRow("blank subject: no title")
            << QString("ddd" + at + me + "  ") << QStringList { "<none>" } << QStringList { "git:ddd" };
        QTest::newRow("bad lines skipped, empty lines dropped") << QString("\nshort" + us + "1\neee" + us + us + "soon"
            + us + "1" + us + me + "x\nfff" + at + me + "ok\n\n" + "ggg" + us + us + "1741600000" + us + "no address\n")
                                                                << QStringList { "ok" } << QStringList { "git:fff" };
        QTest::newRow("the address in another case is the user's; one holding it is not") << QString("hhh" + at
            + "ME@Example.com" + us + "mine\niii" + at + "xme@example.com" + us + "his\njjj" + at
            + "me@example.com.evil" + us + "his too\n") << QStringList { "mine" } << QStringList { "git:hhh" };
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
        // A submodule's git folder lies in its superproject's, and one made with --separate-git-dir
        // elsewhere: the folder checked out names them.
        const QString super = folder(QStringLiteral("named/super"));
        makeRepository(super);
        git(super,
            { QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
                QStringLiteral("add"), QStringLiteral("-q"), repo, QStringLiteral("libs/widgets") });
        QDir().mkpath(super + QStringLiteral("/libs/widgets/src"));
        QCOMPARE(
            GitLog::repositoryName(super + QStringLiteral("/libs/widgets/src")), std::optional<QString>("widgets"));
        const QString separate = folder(QStringLiteral("named/sep"));
        QDir().mkpath(separate);
        QDir().mkpath(folder(QStringLiteral("store")));
        git(separate,
            { QStringLiteral("init"), QStringLiteral("-q"),
                QStringLiteral("--separate-git-dir=") + folder(QStringLiteral("store/sep.git")) });
        QCOMPARE(GitLog::repositoryName(separate), std::optional<QString>("sep"));
    }

    // git writes titles in UTF-8 whatever output encoding the repository asks for, and turns a
    // message written in another encoding (and marked so) into UTF-8.
    void titlesComeAsUtf8_data()
    {
        QTest::addColumn<QString>("outputEncoding");
        QTest::addColumn<QString>("commitEncoding");
        QTest::newRow("output asked in EUC-KR") << "EUC-KR" << QString();
        QTest::newRow("a message written in EUC-KR") << QString() << "EUC-KR";
        QTest::newRow("both in EUC-KR") << "EUC-KR"
                                        << "EUC-KR";
    }
    void titlesComeAsUtf8()
    {
        QFETCH(QString, outputEncoding);
        QFETCH(QString, commitEncoding);
        const QString repo = folder(QStringLiteral("encodings/") + QString::fromLatin1(QTest::currentDataTag()));
        makeRepository(repo);
        QByteArray message = "한글 제목\n";
        if (!commitEncoding.isEmpty()) {
            git(repo, { QStringLiteral("config"), QStringLiteral("i18n.commitEncoding"), commitEncoding });
            message = QByteArray::fromHex("c7d1b1db20c1a6b8f10a"); // "한글 제목" in EUC-KR
        }
        const QString file = repo + QStringLiteral("/.git/message");
        writeFile(file, message);
        QProcessEnvironment env = gitDates(dayStart + 3600);
        git(repo,
            { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-F"),
                file },
            env);
        if (!outputEncoding.isEmpty())
            git(repo, { QStringLiteral("config"), QStringLiteral("i18n.logOutputEncoding"), outputEncoding });
        const auto events = GitLog::scan({ repo }, QDateTime::fromSecsSinceEpoch(dayStart, QTimeZone::utc())).commits;
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().title, std::optional<QString>(QStringLiteral("한글 제목")));
    }

    // The day's commits are chosen by their author time: a commit dated long ago on top of the
    // day's does not hide them, one authored after it was committed counts on its author's day,
    // and the listing goes on past a full page of newer commits.
    void theDayGoesByAuthorTime_data()
    {
        QTest::addColumn<QString>("history");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("a commit of 1970 on top") << "old on top" << QStringList { "오늘 작업" };
        QTest::newRow("authored after it was committed") << "authored later" << QStringList { "늦게 적은 시각" };
        QTest::newRow("authored the day before, committed today") << "authored earlier" << QStringList {};
        QTest::newRow("more than a page of others' commits after it") << "a page above" << QStringList { "오늘 작업" };
    }
    void theDayGoesByAuthorTime()
    {
        QFETCH(QString, history);
        QFETCH(QStringList, titles);
        const QString repo = folder(QStringLiteral("authored/") + history);
        makeRepository(repo);
        commitAt(repo, QStringLiteral("어제 기반"), dayStart - 86400);
        const auto dated = [&](const QString& subject, qint64 authored, qint64 committed, const QString& author) {
            QProcessEnvironment env = gitDates(committed);
            env.insert(QStringLiteral("GIT_AUTHOR_DATE"), QStringLiteral("@%1 +0000").arg(authored));
            env.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), author);
            git(repo,
                { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
                    subject },
                env);
        };
        const QString me = QStringLiteral("me@example.com");
        if (history == QLatin1String("old on top")) {
            commitAt(repo, QStringLiteral("오늘 작업"), dayStart + 3600);
            dated(QStringLiteral("시계가 틀린 커밋"), 1, 1, me);
        } else if (history == QLatin1String("authored later")) {
            dated(QStringLiteral("늦게 적은 시각"), dayStart + 3600, dayStart - 3600, me);
        } else if (history == QLatin1String("authored earlier")) {
            dated(QStringLiteral("어제 쓴 커밋"), dayStart - 3600, dayStart + 3600, me);
        } else {
            commitAt(repo, QStringLiteral("오늘 작업"), dayStart + 3600);
            // Others' commits made later, written in one go.
            QByteArray stream;
            const QByteArray tip = git(repo, { QStringLiteral("rev-parse"), QStringLiteral("HEAD") }).toLatin1();
            for (int i = 0; i < GitLog::olderInARow + 200; ++i) {
                const QByteArray who
                    = "Other <other@example.com> " + QByteArray::number(dayStart + 7200 + i) + " +0000\n";
                stream += "commit refs/heads/main\nauthor " + who + "committer " + who + "data 5\nmerge\n";
                if (i == 0)
                    stream += "from " + tip + "\n";
                stream += "\n";
            }
            fastImport(repo, stream);
        }
        QStringList found;
        for (const auto& event :
            GitLog::scan({ repo }, QDateTime::fromSecsSinceEpoch(dayStart, QTimeZone::utc())).commits)
            found.append(*event.title);
        QCOMPARE(found, titles);
    }

    // A history rewritten today (every commit committed today, authored long ago) is walked once
    // per look, however long it is: the day's own commits are found with one listing.
    void aHistoryRewrittenTodayIsWalkedOnce()
    {
        const QString repo = folder(QStringLiteral("rewritten"));
        makeRepository(repo);
        QByteArray stream;
        for (int i = 0; i < 3 * GitLog::olderInARow; ++i) {
            const QByteArray who = "Me <me@example.com> " + QByteArray::number(dayStart - 400 * 86400 + i) + " +0000\n";
            const QByteArray committer = "Me <me@example.com> " + QByteArray::number(dayStart + 60) + " +0000\n";
            stream += "commit refs/heads/main\nauthor " + who + "committer " + committer + "data 4\nold\n\n";
        }
        fastImport(repo, stream);
        git(repo, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main") });
        for (int i = 0; i < 3; ++i)
            commitAt(repo, QStringLiteral("새 커밋 %1").arg(i), dayStart + 3600 + i);
        const QString trace = folder(QStringLiteral("rewritten-trace.log"));
        qputenv("GIT_TRACE", QFile::encodeName(trace));
        const GitLog::Scan found = GitLog::scan({ repo }, QDateTime::fromSecsSinceEpoch(dayStart, QTimeZone::utc()));
        qunsetenv("GIT_TRACE");
        QStringList titles;
        for (const auto& event : found.commits)
            titles.append(*event.title);
        QCOMPARE(titles, (QStringList { "새 커밋 2", "새 커밋 1", "새 커밋 0" }));
        QVERIFY(found.complete);
        const QStringList walks
            = QString::fromUtf8(readFile(trace)).split(QLatin1Char('\n')).filter(QStringLiteral(" log "));
        QCOMPARE(walks.size(), 1);
    }

    // A look reads the history as far as its period asks, and then only what is new: a release tag
    // on the first commit and a branch of years ago do not make it walk the whole history. A commit
    // missing far below the period (what a look that walked the whole history would meet and fail
    // on) keeps nothing from being read; a commit under a tip dated long ago is found once that
    // tip is new, and a remembered tip that is gone leaves the walk bounded by the period.
    void aLookReadsTheNewCommitsNotTheHistory()
    {
        const QString repo = folder(QStringLiteral("long/app"));
        makeRepository(repo);
        // Old history in loose objects, so that one of them can be taken away.
        QByteArray stream;
        const int old = 2 * GitLog::olderInARow;
        for (int i = 1; i <= old; ++i) {
            const QByteArray who = "Me <me@example.com> " + QByteArray::number(dayStart - 900 * 86400 + i) + " +0000\n";
            stream += "commit refs/heads/main\nmark :" + QByteArray::number(i) + "\nauthor " + who + "committer " + who
                + "data 3\nold\n";
            if (i > 1)
                stream += "from :" + QByteArray::number(i - 1) + "\n";
            stream += "\n";
        }
        stream += "reset refs/tags/v0.1\nfrom :1\n\nreset refs/heads/2019-experiment\nfrom :20\n\n";
        fastImport(repo, stream);
        const QDir packs(repo + QStringLiteral("/.git/objects/pack"));
        for (const QString& pack : packs.entryList({ QStringLiteral("*.pack") })) {
            const QString moved = folder(QStringLiteral("long/") + pack);
            QVERIFY(QFile::rename(packs.filePath(pack), moved));
            runTool(QStringLiteral("/usr/bin/git"),
                { QStringLiteral("-C"), repo, QStringLiteral("unpack-objects"), QStringLiteral("-q") }, {}, {},
                readFile(moved));
        }
        for (const QString& index : packs.entryList({ QStringLiteral("*.idx"), QStringLiteral("*.rev") }))
            QVERIFY(QFile::remove(packs.filePath(index)));
        const QString damaged = git(repo, { QStringLiteral("rev-parse"), QStringLiteral("2019-experiment~5") });
        QVERIFY(QFile::remove(
            repo + QStringLiteral("/.git/objects/") + damaged.left(2) + QLatin1Char('/') + damaged.mid(2)));
        git(repo, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main") });
        commitAt(repo, QStringLiteral("오늘의 작업"), dayStart + 3600);
        const QString real = QFileInfo(repo).canonicalFilePath();
        const QDateTime since = QDateTime::fromSecsSinceEpoch(dayStart, QTimeZone::utc());
        const auto titles = [](const GitLog::Scan& found) {
            QStringList titles;
            for (const auto& event : found.commits)
                titles.append(*event.title);
            return titles;
        };

        // The first look, with nothing remembered: the walk bounded by the period.
        const GitLog::Scan first = GitLog::scan({ repo }, since);
        QVERIFY(first.complete);
        QVERIFY(first.unreadable.isEmpty());
        QCOMPARE(titles(first), QStringList { QStringLiteral("오늘의 작업") });
        QCOMPARE(first.tips.value(real).size(), 3);

        // A branch made today whose tip a wrong clock dated 1970, above the day's next commit.
        git(repo, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("clock") });
        commitAt(repo, QStringLiteral("시계가 틀린 날 아래"), dayStart + 7200);
        commitAt(repo, QStringLiteral("1970"), 1);
        const GitLog::Scan next = GitLog::scan({ repo }, since, QDeadlineTimer::Forever, first.tips);
        QVERIFY(next.complete);
        QVERIFY(next.unreadable.isEmpty());
        QCOMPARE(titles(next), (QStringList { QStringLiteral("오늘의 작업"), QStringLiteral("시계가 틀린 날 아래") }));
        QCOMPARE(next.tips.value(real).size(), 4);

        // Tips remembered that are gone: the walk bounded by the period again, and the tips of now
        // remembered.
        GitLog::TipsByRepository gone;
        gone.insert(real, { QStringLiteral("0123456789abcdef0123456789abcdef01234567") });
        const GitLog::Scan rewritten = GitLog::scan({ repo }, since, QDeadlineTimer::Forever, gone);
        QVERIFY(rewritten.complete);
        QVERIFY(titles(rewritten).contains(QStringLiteral("오늘의 작업")));
        QCOMPARE(rewritten.tips.value(real).size(), 4);
    }

    // A step of a repository cut short for time (here telling copies apart, whose git run waits
    // for the attributes) fails at once, as a repository with nothing to read would: the scan is
    // then not complete, and a later one reads it whole.
    void aStepCutShortForTimeLeavesTheScanIncomplete()
    {
        const QString repo = folder(QStringLiteral("cut/app"));
        makeRepository(repo);
        commitAt(repo, QStringLiteral("기반"), dayStart + 60);
        writeFile(repo + QStringLiteral("/notes.txt"), "수정\n");
        git(repo, { QStringLiteral("add"), QStringLiteral("notes.txt") });
        const QString original = commitAt(repo, QStringLiteral("수정"), dayStart + 3600);
        git(repo,
            { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side"),
                QStringLiteral("HEAD~1") });
        git(repo, { QStringLiteral("cherry-pick"), original }, gitDates(dayStart + 7200));
        const QDateTime since = QDateTime::fromSecsSinceEpoch(dayStart, QTimeZone::utc());
        const GitLog::Scan whole = GitLog::scan({ repo }, since);
        QVERIFY(whole.complete);
        QCOMPARE(whole.commits.size(), 3);
        QCOMPARE(whole.copyOf.size(), 1);

        writeFile(repo + QStringLiteral("/.git/info/attributes"), "*.txt diff\n");
        SlowGitConfig slow(repo + QStringLiteral("/.git/info/attributes"), std::chrono::seconds(30));
        const GitLog::Scan cut = GitLog::scan({ repo }, since, QDeadlineTimer(1500));
        QVERIFY(slow.readerWaits());
        // Told complete, it would count the copy as work of its own.
        QVERIFY(!cut.complete);
        QVERIFY(cut.copyOf.size() == 1 || cut.commits.isEmpty());
    }

    // A ref naming an object that is not there hides only itself: the other refs are read, and the
    // scan names what it could not read.
    void aBrokenRefHidesOnlyItself_data()
    {
        QTest::addColumn<QString>("ref"); // the file written by hand, in the git folder
        QTest::addColumn<QStringList>("named");
        QTest::newRow("a branch") << "refs/heads/broken" << QStringList { "refs/heads/broken" };
        QTest::newRow("a tag") << "refs/tags/v0" << QStringList { "refs/tags/v0" };
        QTest::newRow("a remote-tracking branch")
            << "refs/remotes/origin/gone" << QStringList { "refs/remotes/origin/gone" };
    }
    void aBrokenRefHidesOnlyItself()
    {
        QFETCH(QString, ref);
        QFETCH(QStringList, named);
        const QString repo = folder(QStringLiteral("broken/") + QString::fromLatin1(QTest::currentDataTag()));
        makeRepository(repo);
        commitAt(repo, QStringLiteral("멀쩡한 브랜치"), dayStart + 3600);
        git(repo, { QStringLiteral("branch"), QStringLiteral("side") });
        // A tag of a tree holds no commit and is no fault.
        git(repo, { QStringLiteral("tag"), QStringLiteral("tree"), QStringLiteral("HEAD^{tree}") });
        // Checked out detached, so that the listing has HEAD to read on its own too.
        git(repo, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach") });
        writeFile(repo + QStringLiteral("/.git/") + ref, "0123456789abcdef0123456789abcdef01234567\n");
        const GitLog::Scan found = GitLog::scan({ repo }, QDateTime::fromSecsSinceEpoch(dayStart, QTimeZone::utc()));
        QCOMPARE(found.commits.size(), 1);
        QCOMPARE(found.commits.first().title, std::optional<QString>(QStringLiteral("멀쩡한 브랜치")));
        QCOMPARE(found.unreadable.size(), 1);
        QCOMPARE(found.unreadable.first().repository, repo);
        QCOMPARE(found.unreadable.first().refs, named);
        QVERIFY2(found.unreadable.first().error.contains(QStringLiteral("bad object")),
            qPrintable(found.unreadable.first().error));
        QVERIFY(found.complete);
    }

    // Whatever a repository's configuration names (a file-system monitor, a signature checker), no
    // git run of the scan starts it, on any of its roads.
    void aRepositoryStartsNoProgramOfItsOwn()
    {
        const QString repo = folder(QStringLiteral("hostile/app"));
        makeRepository(repo);
        const QString marker = folder(QStringLiteral("hostile/ran"));
        const QString script = folder(QStringLiteral("hostile/run.sh"));
        writeFile(script, "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\nexit 1\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        commitAt(repo, QStringLiteral("서명된 척"), dayStart + 3600);
        for (const auto& [key, value] : { std::pair { "core.fsmonitor", script }, std::pair { "gpg.program", script },
                 std::pair { "log.showSignature", QStringLiteral("true") } })
            git(repo, { QStringLiteral("config"), QString::fromLatin1(key), value });
        // A broken ref takes the scan down its longer road too.
        writeFile(repo + QStringLiteral("/.git/refs/heads/broken"), "0123456789abcdef0123456789abcdef01234567\n");
        const GitLog::Scan found = GitLog::scan({ repo }, QDateTime::fromSecsSinceEpoch(dayStart, QTimeZone::utc()));
        QCOMPARE(found.commits.size(), 1);
        QCOMPARE(found.unreadable.size(), 1);
        QVERIFY(!QFileInfo::exists(marker));
    }

    // A scan past its deadline reads nothing more and says it is not complete.
    void aScanEndsAtItsDeadline()
    {
        const QString repo = folder(QStringLiteral("deadline/app"));
        makeRepository(repo);
        commitAt(repo, QStringLiteral("늦은 커밋"), dayStart + 3600);
        const QDateTime since = QDateTime::fromSecsSinceEpoch(dayStart, QTimeZone::utc());
        const GitLog::Scan late = GitLog::scan({ repo }, since, QDeadlineTimer(0));
        QVERIFY(late.commits.isEmpty());
        QVERIFY(!late.complete);
        QVERIFY(GitLog::scan({ repo }, since).complete);
        // A search of the folders cut short is no complete scan, though it found no repository.
        const QString none = folder(QStringLiteral("deadline/none/deeper"));
        QVERIFY(QDir().mkpath(none));
        QVERIFY(GitLog::scan({ none }, since).complete);
        QVERIFY(!GitLog::scan({ none }, since, QDeadlineTimer(0)).complete);
    }
};

TALLYDAY_TEST(GitLogTest)
#include "GitLogTest.moc"

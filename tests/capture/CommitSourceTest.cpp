/*
 * Tests the commit source against real git repositories built in a temporary home folder, except
 * `unseen`, which is checked on hand-made events. Each git test builds a repository layout with
 * the fixture's helpers and runs a scan synchronously through QCoro::waitFor. It then turns the
 * stored events into strings and compares them, so a failure names the commits involved. dayScan
 * chains scan and fresh the way one periodic look would, from a fresh source each time. The whole
 * case runs with the local zone pinned to UTC, so every day boundary is a UTC midnight reached
 * from kDay.
 */
#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "ZoneGuard.h"
#include "capture/CommitSource.h"
#include "core/LocalDay.h"

#include <QtTest>

namespace {

// Midnight in UTC; with the zone pinned to UTC it is also the local start of that day, which
// rewrittenWorkCountsOnce compares against LocalDay::start.
const QDateTime kDay = QDateTime(QDate(2025, 3, 10), QTime(0, 0), QTimeZone::utc());

// Builds a commit event in ActivityEvent's member order: `at` fills both of the first two time
// fields, the subject becomes the title, the repository becomes the project hint and `id` becomes
// the external id. The two empty braces leave the fields between kind and title empty. Reordering
// ActivityEvent's members would misplace these values.
ActivityEvent commit(const QDateTime& at, std::optional<QString> id,
    const QString& subject = QStringLiteral("로그인 수정"), const QString& repository = QStringLiteral("app"))
{
    return { at, at, ActivityEvent::Kind::commit, {}, {}, subject, repository, id };
}

// Each event as its external id (or "-"), subject and repository, so that a comparison names which
// events came through and in what order.
QStringList described(const QList<ActivityEvent>& events)
{
    QStringList lines;
    // A missing id shows as "-" and a missing title or project as nothing, e.g. "- 메모 하나 @app" for
    // a commit without an id.
    for (const auto& event : events)
        lines.append(event.externalID.value_or(QStringLiteral("-")) + QLatin1Char(' ') + event.title.value_or(QString())
            + QStringLiteral(" @") + event.projectHint.value_or(QString()));
    return lines;
}

// What a day's scan of the folders stores after `known`: "subject@project", "<none>" for a commit
// without a title.
QStringList storedTitles(const QList<ActivityEvent>& events)
{
    QStringList titles;
    for (const auto& event : events)
        titles.append(
            event.title.value_or(QStringLiteral("<none>")) + QLatin1Char('@') + event.projectHint.value_or(QString()));
    return titles;
}

// What a look reading the days from `day` through `last` (that day itself, when not given) stores
// after `known`.
QList<ActivityEvent> dayScan(const QStringList& folders, const QDateTime& day, const QList<ActivityEvent>& known = {},
    const std::optional<QDateTime>& last = std::nullopt)
{
    // The true flag turns git reading on; withoutGitNothingIsScanned shows that a source built
    // with false finds no commits.
    CommitSource source(true);
    // The last argument is the midnight after the last day read. For day Thursday and last Friday
    // it is Saturday's midnight, so both days count; with no last it is the midnight after `day`.
    return CommitSource::fresh(QCoro::waitFor(source.scan(folders, day)), known, day, last.value_or(day).addDays(1));
}

// Seconds since the epoch `hours` after the day's midnight; negative hours reach earlier days,
// e.g. at(kDay, -48) is two days before kDay's midnight.
qint64 at(const QDateTime& day, int hours)
{
    return day.addSecs(hours * 3600).toSecsSinceEpoch();
}

} // namespace

using Events = QList<ActivityEvent>;

// Commits and account tasks come back at every scan: only those not yet known and of the day pass.
class CommitSourceTest : public QObject {
    Q_OBJECT

    std::optional<ZoneGuard> m_zone;

private Q_SLOTS:
    // Held for the whole case and released only in cleanupTestCase, so every test sees UTC as the
    // local zone.
    void initTestCase() { m_zone.emplace("UTC"); }
    void cleanupTestCase() { m_zone.reset(); }

    void unseen_data()
    {
        QTest::addColumn<Events>("events");
        QTest::addColumn<Events>("known");
        QTest::addColumn<QStringList>("kept");
        // Ids, subjects and repositories differ per commit so each row can tell which event
        // passed.
        const auto noon = kDay.addSecs(12 * 3600);
        const auto a = commit(noon, QStringLiteral("git:a"), QStringLiteral("로그인 수정"));
        const auto b
            = commit(noon.addSecs(60), QStringLiteral("git:b"), QStringLiteral("결제 화면"), QStringLiteral("shop"));
        const auto c = commit(noon.addSecs(120), QStringLiteral("git:c"), QStringLiteral("배포 스크립트"));
        QTest::newRow("new commit") << Events { a } << Events {} << QStringList { "git:a 로그인 수정 @app" };
        QTest::newRow("known commit") << Events { a } << Events { a } << QStringList {};
        // The known commit sits in the middle; the expected list keeps c before b, so filtering
        // must keep the input order.
        QTest::newRow("known among new ones: the others in their order") << Events { c, a,
            b } << Events { a } << QStringList { "git:c 배포 스크립트 @app", "git:b 결제 화면 @shop" };
        // The known entry is three days old and has another title and repository, yet it still
        // hides b. A known event need not be of the day, and matching ignores everything but the
        // id.
        QTest::newRow("known under another subject and repository: the id decides")
            << Events { a, b }
            << Events { commit(noon.addDays(-3), QStringLiteral("git:b"), QStringLiteral("옛 제목")) }
            << QStringList { "git:a 로그인 수정 @app" };
        // The window starts at kDay inclusive and ends at the next midnight exclusive: a
        // millisecond before is dropped, the last millisecond of the day is kept, and the next
        // midnight is dropped.
        QTest::newRow("of the day before, the day itself and the next day")
            << Events { commit(kDay.addMSecs(-1), QStringLiteral("git:late"), QStringLiteral("어제 밤")),
                   commit(kDay, QStringLiteral("git:first"), QStringLiteral("자정")),
                   commit(kDay.addDays(1).addMSecs(-1), QStringLiteral("git:last"), QStringLiteral("자정 직전")),
                   commit(kDay.addDays(1), QStringLiteral("git:next"), QStringLiteral("내일")) }
            << Events {} << QStringList { "git:first 자정 @app", "git:last 자정 직전 @app" };
        // With no id there is nothing to match against the known list, so an event equal to a
        // known one and its neighbour both pass.
        QTest::newRow("without id, known or not: all kept")
            << Events { commit(noon, std::nullopt, QStringLiteral("메모 하나")),
                   commit(noon, std::nullopt, QStringLiteral("메모 둘")) }
            << Events { commit(noon, std::nullopt, QStringLiteral("메모 하나")) }
            << QStringList { "- 메모 하나 @app", "- 메모 둘 @app" };
    }

    void unseen()
    {
        QFETCH(Events, events);
        QFETCH(Events, known);
        QFETCH(QStringList, kept);
        // Only the day's start is passed here; the events are rendered by described so a mismatch
        // shows ids and order.
        QCOMPARE(described(CommitSource::unseen(events, known, kDay)), kept);
    }

    void withoutGitNothingIsScanned()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("dev/app"));
        makeRepository(repo);
        const QString hash = commitAt(repo, QStringLiteral("오늘 커밋"), kDay.addSecs(3600).toSecsSinceEpoch());
        commitAt(repo, QStringLiteral("남의 커밋"), kDay.addSecs(7200).toSecsSinceEpoch(),
            QStringLiteral("other@example.com"));
        CommitSource off(false);
        // The repository holds a commit of the day by the user, yet a source built with false
        // returns no commits.
        QVERIFY(QCoro::waitFor(off.scan({ repo }, kDay)).commits.isEmpty());
        CommitSource on(true);
        const QList<ActivityEvent> found = QCoro::waitFor(on.scan({ repo }, kDay)).commits;
        // The external id is "git:" followed by the full hash, and the commit by the other address
        // is absent.
        QCOMPARE(described(found), QStringList { QStringLiteral("git:") + hash + QStringLiteral(" 오늘 커밋 @app") });
        // The event starts at the commit's author time, one hour after midnight.
        QCOMPARE(found.first().start, kDay.addSecs(3600));
    }

    // The user is the whole address of the repository's user.email, in any case; an address that
    // holds it, or a name that does, is someone else.
    void onlyTheUsersOwnAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("counted");
        QTest::newRow("the address") << "me@example.com"
                                     << "Me" << true;
        QTest::newRow("the address in capitals") << "ME@Example.COM"
                                                 << "Me" << true;
        QTest::newRow("an address holding it") << "xme@example.com.evil"
                                               << "Mallory" << false;
        QTest::newRow("an address beginning with it") << "me@example.com.evil"
                                                      << "Mallory" << false;
        QTest::newRow("a name holding it") << "mallory@example.org"
                                           << "me@example.com" << false;
    }
    void onlyTheUsersOwnAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QFETCH(bool, counted);
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("dev/app"));
        makeRepository(repo);
        // commitAt takes the author address and then the author name after the time; only these
        // vary between rows.
        commitAt(repo, QStringLiteral("누가 한 일"), at(kDay, 10), address, name);
        // Each row expects either that single title or nothing at all.
        QCOMPARE(storedTitles(dayScan({ repo }, kDay)),
            counted ? QStringList { QStringLiteral("누가 한 일@app") } : QStringList());
    }

    // Branches, tags, remote-tracking branches and a detached checkout are the user's history; the
    // stash, notes and the originals filter-branch keeps are not.
    void onlyTheUsersHistory()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("dev/app"));
        makeRepository(repo);
        // A tracked file is committed first so that changing it later leaves something for git
        // stash to save.
        writeFile(repo + QStringLiteral("/notes.txt"), "first\n");
        git(repo, { QStringLiteral("add"), QStringLiteral("notes.txt") });
        commitAt(repo, QStringLiteral("브랜치 작업"), at(kDay, 9));
        // Makes a commit on a throwaway branch and points `ref` at it. It then returns to main and
        // deletes the branch, so only `ref` still reaches that commit.
        const auto aside = [&](const QString& subject, int hour, const QString& ref) {
            git(repo,
                { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("aside") });
            commitAt(repo, subject, at(kDay, hour));
            git(repo, { QStringLiteral("update-ref"), ref, QStringLiteral("HEAD") });
            git(repo, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main") });
            git(repo,
                { QStringLiteral("branch"), QStringLiteral("-q"), QStringLiteral("-D"), QStringLiteral("aside") });
        };
        // The hours differ for each aside so every commit falls inside the day and none shares a
        // second with another.
        aside(QStringLiteral("태그에만"), 10, QStringLiteral("refs/tags/v1"));
        aside(QStringLiteral("원격에만"), 11, QStringLiteral("refs/remotes/origin/topic"));
        aside(QStringLiteral("고치기 전"), 12, QStringLiteral("refs/original/refs/heads/main"));
        writeFile(repo + QStringLiteral("/notes.txt"), "changed\n");
        // gitDates dates the stash's commits at 13:00 so they are of the day and left out only
        // because the stash is not the user's history.
        git(repo, { QStringLiteral("stash"), QStringLiteral("-q") }, gitDates(at(kDay, 13)));
        git(repo, { QStringLiteral("notes"), QStringLiteral("add"), QStringLiteral("-m"), QStringLiteral("메모") },
            gitDates(at(kDay, 14)));
        // The detached checkout leaves HEAD as the only thing reaching the commit made next.
        git(repo, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach") });
        commitAt(repo, QStringLiteral("떨어진 커밋"), at(kDay, 15));
        // Every ref above holds a commit of the day by the user.
        QCOMPARE(git(repo, { QStringLiteral("log"), QStringLiteral("--all"), QStringLiteral("--format=%s") })
                     .split(QLatin1Char('\n'))
                     .size(),
            8);

        // Sorted because the order in which refs are read is not what this test checks.
        QStringList titles = storedTitles(dayScan({ repo }, kDay));
        titles.sort();
        // Kept are the branch, the tag, the remote-tracking branch and the detached commit; the
        // filter-branch original, the stash and the notes are not.
        QCOMPARE(titles,
            (QStringList { QStringLiteral("떨어진 커밋@app"), QStringLiteral("브랜치 작업@app"),
                QStringLiteral("원격에만@app"), QStringLiteral("태그에만@app") }));
    }

    // However the folder is written, its commits carry its name.
    void projectNameWhateverTheSpelling_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("with a slash") << "dev/Tallybar/";
        QTest::newRow("with two slashes") << "dev/Tallybar//";
        QTest::newRow("through a dot") << "dev/./Tallybar";
        // Scanning the parent folder still names the project after the repository folder found
        // below it, not after "dev".
        QTest::newRow("the parent with a slash") << "dev/";
    }
    void projectNameWhateverTheSpelling()
    {
        QFETCH(QString, spelling);
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("dev/Tallybar"));
        makeRepository(repo);
        commitAt(repo, QStringLiteral("own work"), at(kDay, 10));
        // The project is the repository folder's name whichever way the scanned path is spelled.
        QCOMPARE(
            storedTitles(dayScan({ home.file(spelling) }, kDay)), QStringList { QStringLiteral("own work@Tallybar") });
    }

    // A ".git" file naming the git folder (a submodule, --separate-git-dir, a linked worktree) is a
    // repository, and a link to a folder is followed once: a link back up neither loops nor reads a
    // repository twice. A commit's project is its repository's, as the files and the agents name
    // it: the folder a link leads to, the main repository of a worktree.
    void repositoriesThatAreNotPlainClones_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("workFolder"); // below the home folder
        QTest::addColumn<QStringList>("titles");
        // The part after "submodule:" is the submodule's path inside the superproject; the
        // expected project is its last folder name, spaces included.
        QTest::newRow("a submodule as the work folder") << "submodule:lib"
                                                        << "dev/super/lib" << QStringList { "라이브러리 고침@lib" };
        QTest::newRow("a submodule inside a repository found") << "submodule:lib"
                                                               << "dev" << QStringList { "라이브러리 고침@lib" };
        QTest::newRow("a submodule whose path has spaces") << "submodule:third party/ui kit"
                                                           << "dev" << QStringList { "라이브러리 고침@ui kit" };
        QTest::newRow("a separate git folder") << "separate"
                                               << "dev" << QStringList { "따로 둔 저장소@sep" };
        QTest::newRow("a linked folder") << "link"
                                         << "dev" << QStringList { "링크 너머@real" };
        // The expected list holds a single title: the repository reached twice through links is
        // read once.
        QTest::newRow("a link back up") << "loop"
                                        << "dev" << QStringList { "한 번만@app" };
        QTest::newRow("a worktree as the work folder") << "worktree"
                                                       << "dev/delta-wt" << QStringList { "작업 트리에서@delta" };
    }
    void repositoriesThatAreNotPlainClones()
    {
        QFETCH(QString, layout);
        QFETCH(QString, workFolder);
        QFETCH(QStringList, titles);
        TemporaryHome home;
        if (layout.startsWith(QLatin1String("submodule:"))) {
            const QString library = home.file(QStringLiteral("origin/lib"));
            makeRepository(library);
            // An older commit, two days back, gives the submodule something to clone and falls
            // outside the day.
            commitAt(library, QStringLiteral("처음"), at(kDay, -48));
            const QString super = home.file(QStringLiteral("dev/super"));
            makeRepository(super);
            const QString path = layout.section(QLatin1Char(':'), 1);
            // git refuses to clone a submodule over the file protocol by default; this setting
            // allows it for this one command.
            git(super,
                { QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
                    QStringLiteral("add"), QStringLiteral("-q"), library, path });
            const QString checkout = super + QLatin1Char('/') + path;
            // The checkout must hold a ".git" file, not a folder, so the case really tests a git
            // folder named by a file.
            QVERIFY(QFileInfo(checkout + QStringLiteral("/.git")).isFile());
            // Set in the checkout's own config so the commit made there is by the user.
            git(checkout, { QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("me@example.com") });
            commitAt(checkout, QStringLiteral("라이브러리 고침"), at(kDay, 10));
        } else if (layout == QLatin1String("separate")) {
            const QString repo = home.file(QStringLiteral("dev/sep"));
            QDir().mkpath(repo);
            QDir().mkpath(home.file(QStringLiteral("store")));
            // The git folder goes under "store", outside the scanned "dev" folder, leaving only a
            // ".git" file in the work folder.
            git(repo,
                { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main"),
                    QStringLiteral("--separate-git-dir=") + home.file(QStringLiteral("store/sep.git")) });
            QVERIFY(QFileInfo(repo + QStringLiteral("/.git")).isFile());
            git(repo, { QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("me@example.com") });
            commitAt(repo, QStringLiteral("따로 둔 저장소"), at(kDay, 10));
        } else if (layout == QLatin1String("link")) {
            const QString repo = home.file(QStringLiteral("elsewhere/real"));
            makeRepository(repo);
            commitAt(repo, QStringLiteral("링크 너머"), at(kDay, 10));
            QDir().mkpath(home.file(QStringLiteral("dev")));
            // The link is "dev/linked", but the expected project is "real", the name of the folder
            // the link leads to.
            QVERIFY(QFile::link(repo, home.file(QStringLiteral("dev/linked"))));
        } else if (layout == QLatin1String("worktree")) {
            const QString repo = home.file(QStringLiteral("dev/delta"));
            makeRepository(repo);
            commitAt(repo, QStringLiteral("기반"), at(kDay, -48));
            // The worktree sits beside the main repository, on its own branch "topic"; the
            // expected project is "delta", not the worktree folder's name.
            const QString worktree = home.file(QStringLiteral("dev/delta-wt"));
            git(repo,
                { QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
                    QStringLiteral("topic"), worktree });
            commitAt(worktree, QStringLiteral("작업 트리에서"), at(kDay, 10));
        } else {
            const QString repo = home.file(QStringLiteral("dev/app"));
            makeRepository(repo);
            commitAt(repo, QStringLiteral("한 번만"), at(kDay, 10));
            QDir().mkpath(home.file(QStringLiteral("dev/more")));
            QVERIFY(QFile::link(home.file(QStringLiteral("dev")), home.file(QStringLiteral("dev/more/up"))));
            QVERIFY(QFile::link(repo, home.file(QStringLiteral("dev/more/again"))));
        }
        // workFolder is relative to the home folder; a row may scan a parent folder or the
        // repository itself.
        QCOMPARE(storedTitles(dayScan({ home.file(workFolder) }, kDay)), titles);
    }

    // A repository git refuses as another user's is named in the log and kept for the folders'
    // rows until git reads it again.
    void aRefusedRepositoryIsReported()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("dev/shared"));
        makeRepository(repo);
        commitAt(repo, QStringLiteral("남의 소유"), at(kDay, 10));
        int changes = 0;
        // The third argument is called on each change of what the source reports; the counter
        // checks that it fires only on a change.
        CommitSource source(true, nullptr, [&changes] { ++changes; });
        // git's own switch for its tests: every repository looks owned by someone else.
        qputenv("GIT_TEST_ASSUME_DIFFERENT_OWNER", "1");
        // QTest fails the test if this warning is not emitted, so the refusal must be logged and
        // name the repository.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("git refuses .*dev/shared")));
        const auto refused = QCoro::waitFor(source.scan({ home.file(QStringLiteral("dev")) }, kDay)).commits;
        // Unset right after the scan so later git calls in this test run normally.
        qunsetenv("GIT_TEST_ASSUME_DIFFERENT_OWNER");
        QVERIFY(refused.isEmpty());
        QCOMPARE(source.refused(), QStringList { repo });
        // A parent folder with a trailing slash and the repository path itself both find the
        // refused repository.
        QCOMPARE(source.refusedIn(home.file(QStringLiteral("dev/"))), QStringList { repo });
        QCOMPARE(source.refusedIn(repo), QStringList { repo });
        // "de" is a string prefix of "dev" but not a folder above it, so nothing is found:
        // matching goes by whole folders.
        QVERIFY(source.refusedIn(home.file(QStringLiteral("de"))).isEmpty());
        QCOMPARE(changes, 1);
        // Scanned again with nothing new to say: no second notice, in the log or to the owner.
        qputenv("GIT_TEST_ASSUME_DIFFERENT_OWNER", "1");
        // From here on any further "git refuses" warning fails the test, so a repeated refusal
        // must stay silent.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("git refuses")));
        QCoro::waitFor(source.scan({ home.file(QStringLiteral("dev")) }, kDay));
        qunsetenv("GIT_TEST_ASSUME_DIFFERENT_OWNER");
        QCOMPARE(changes, 1);

        // Without the variable git reads the repository: its commit comes through, the refused
        // list empties and the callback fires a second time.
        const auto read = QCoro::waitFor(source.scan({ home.file(QStringLiteral("dev")) }, kDay)).commits;
        QCOMPARE(storedTitles(read), QStringList { QStringLiteral("남의 소유@shared") });
        QVERIFY(source.refused().isEmpty());
        QCOMPARE(changes, 2);
    }

    // A ref git cannot read is named in the log and kept for the folders' rows until it reads
    // again; the repository's other commits are read meanwhile.
    void anUnreadableRefIsReported()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("dev/api"));
        makeRepository(repo);
        commitAt(repo, QStringLiteral("읽히는 커밋"), at(kDay, 10));
        const QString broken = repo + QStringLiteral("/.git/refs/heads/lost");
        // A loose ref naming an object the repository does not hold, so git reports a bad object
        // for this one ref.
        writeFile(broken, "0123456789abcdef0123456789abcdef01234567\n");
        int changes = 0;
        CommitSource source(true, nullptr, [&changes] { ++changes; });
        // The warning must name the ref, the repository and git's reason, and say that the other
        // refs are still read.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("git cannot read refs/heads/lost of the repository .*dev/api \\(.*bad "
                                              "object.*\\): its other refs are read")));
        const auto found = QCoro::waitFor(source.scan({ home.file(QStringLiteral("dev")) }, kDay)).commits;
        QCOMPARE(storedTitles(found), QStringList { QStringLiteral("읽히는 커밋@api") });
        // Each entry lists the refs git could not read; asking about an unrelated folder returns
        // nothing.
        const auto inside = source.unreadableIn(home.file(QStringLiteral("dev")));
        QCOMPARE(inside.size(), 1);
        QCOMPARE(inside.first().refs, QStringList { QStringLiteral("refs/heads/lost") });
        QVERIFY(source.unreadableIn(home.file(QStringLiteral("other"))).isEmpty());
        QCOMPARE(changes, 1);
        // Nothing new to say: no second notice.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("git cannot read")));
        // The ref is still broken, but nothing changed, so the callback count stays at one.
        QCoro::waitFor(source.scan({ home.file(QStringLiteral("dev")) }, kDay));
        QCOMPARE(changes, 1);

        // Once the ref file is gone the report clears, which is a change and fires the callback
        // again.
        QVERIFY(QFile::remove(broken));
        QCoro::waitFor(source.scan({ home.file(QStringLiteral("dev")) }, kDay));
        QVERIFY(source.unreadableIn(home.file(QStringLiteral("dev"))).isEmpty());
        QCOMPARE(changes, 2);
    }

    // An empty subject gives no title (the commit still counts); a pasted 10 kB subject is cut.
    void emptyAndLongSubjects()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("dev/app"));
        makeRepository(repo);
        // gitDates dates this commit at 10:00; an empty message needs both allow flags for git to
        // accept it.
        git(repo,
            { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"),
                QStringLiteral("--allow-empty-message"), QStringLiteral("-m"), QString() },
            gitDates(at(kDay, 10)));
        const QString word = QStringLiteral("한글로 쓴 아주 긴 제목 ");
        QString long10k;
        // Repeats the phrase until its UTF-8 form reaches 10 KiB; each Hangul syllable takes three
        // bytes.
        while (long10k.toUtf8().size() < 10 * 1024)
            long10k += word;
        commitAt(repo, long10k, at(kDay, 11));
        const auto events = dayScan({ repo }, kDay);
        QCOMPARE(events.size(), 2);
        std::optional<QString> empty, cut;
        for (const auto& event : events)
            (event.start.toSecsSinceEpoch() == at(kDay, 10) ? empty : cut) = event.title;
        QCOMPARE(empty, std::nullopt);
        QVERIFY(cut);
        // The title is cut to at most 100 UTF-16 units, ends in an ellipsis, and what precedes the
        // ellipsis is the start of the subject. It is at least 90 units long, so the cut stays
        // close to the limit.
        QVERIFY2(cut->size() <= 100, qPrintable(QString::number(cut->size())));
        QVERIFY(cut->endsWith(QChar(0x2026)));
        QVERIFY(long10k.startsWith(cut->chopped(1)));
        QVERIFY(cut->size() >= 90);
    }

    // A commit belongs to the day its author made it. Work rewritten (rebased, amended) counts
    // once: the first form is gone from the history, or the new one copies it (same author time
    // and subject, not built on it: picked onto another branch, rewritten while a remote branch
    // still holds the first form). Commits made in one second are each counted.
    void rewrittenWorkCountsOnce_data()
    {
        QTest::addColumn<QString>("rewrite");
        QTest::addColumn<QList<int>>("perDay"); // commits stored on the first and the second day
        QTest::newRow("four commits rebased the next day") << "rebase" << QList<int> { 4, 0 };
        QTest::newRow("amended later the same day") << "amend" << QList<int> { 1, 0 };
        QTest::newRow("picked onto another branch the same day") << "pick" << QList<int> { 1, 0 };
        QTest::newRow("picked, then its branch deleted") << "pick and delete" << QList<int> { 1, 0 };
        QTest::newRow("amended after a push, pushed again") << "amend pushed" << QList<int> { 1, 0 };
        QTest::newRow("two commits a minute apart stay two") << "none" << QList<int> { 2, 0 };
        QTest::newRow("five commits in one second stay five") << "same second" << QList<int> { 5, 0 };
        QTest::newRow("five alike in one second stay five") << "same second, same subject" << QList<int> { 5, 0 };
        QTest::newRow("alike in one second on two branches, each its own change, stay two")
            << "two branches" << QList<int> { 2, 0 };
    }
    void rewrittenWorkCountsOnce()
    {
        QFETCH(QString, rewrite);
        QFETCH(QList<int>, perDay);
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("dev/app"));
        makeRepository(repo);
        const QDateTime thursday = kDay;
        const QDateTime friday = kDay.addDays(1);
        // The looks store what is new, as the controller does every fifteen minutes; the one after
        // midnight reads the day before too.
        Events stored;
        // Passes everything stored so far as known, so each look adds only what is new, as the
        // comment above describes.
        const auto scanDay = [&](const QDateTime& day) { stored += dayScan({ repo }, day, stored); };
        // A look spanning Thursday through Friday, run after every row's rewrite.
        const auto scanBoth = [&] { stored += dayScan({ repo }, thursday, stored, friday); };
        // A rewrite at the given time keeps the author time.
        const auto rewriting = [&](const QStringList& arguments, qint64 seconds) {
            // gitDates sets both dates. Removing the author date leaves git to keep the commit's
            // own author time while the committer time becomes `seconds`.
            QProcessEnvironment later = gitDates(seconds);
            later.remove(QStringLiteral("GIT_AUTHOR_DATE"));
            git(repo, arguments, later);
        };
        const auto branch = [&](const QStringList& arguments) {
            git(repo, QStringList { QStringLiteral("checkout"), QStringLiteral("-q") } + arguments);
        };
        // --allow-empty lets git amend commits that change no files.
        const QStringList amend { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--amend"),
            QStringLiteral("--allow-empty") };
        // A change of its own, as the work rewritten makes: an empty commit proves no copy.
        const auto change = [&](const QString& name) {
            // Writes a file named after itself and stages it, so the next commit changes that
            // file.
            writeFile(repo + QLatin1Char('/') + name, name.toUtf8() + "\n");
            git(repo, { QStringLiteral("add"), name });
        };
        const auto push = [&] {
            // Moving the remote-tracking ref stands in for a push; no remote is needed.
            git(repo,
                { QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/main"), QStringLiteral("HEAD") });
        };
        // The base is a day before Thursday, outside both days, and gives the rebase below a
        // parent for HEAD~4.
        commitAt(repo, QStringLiteral("기반"), at(thursday, -24));
        if (rewrite == QLatin1String("rebase")) {
            for (int i = 0; i < 4; ++i)
                commitAt(repo, QStringLiteral("목요일 작업 %1").arg(i), at(thursday, 10 + i));
            scanDay(thursday);
            // --force-rebase rewrites all four on Friday with new hashes but Thursday author
            // times; the originals leave the history, so four stay counted on Thursday and none on
            // Friday.
            rewriting({ QStringLiteral("rebase"), QStringLiteral("-q"), QStringLiteral("--force-rebase"),
                          QStringLiteral("HEAD~4") },
                at(friday, 9));
        } else if (rewrite == QLatin1String("amend")) {
            // The commit is stored under its first subject before the amend; the later look must
            // not add the amended form.
            commitAt(repo, QStringLiteral("처음 쓴 제목"), at(thursday, 10));
            scanDay(thursday);
            rewriting(amend + QStringList { QStringLiteral("-m"), QStringLiteral("고친 제목") }, at(thursday, 11));
            scanDay(thursday);
        } else if (rewrite.startsWith(QLatin1String("pick"))) {
            // The commit on "feature" changes a file, so main's cherry-picked copy shares author
            // time and subject but is not built on the original.
            branch({ QStringLiteral("-b"), QStringLiteral("feature") });
            change(QStringLiteral("picked.txt"));
            const QString picked = commitAt(repo, QStringLiteral("고른 커밋"), at(thursday, 10));
            branch({ QStringLiteral("main") });
            rewriting({ QStringLiteral("cherry-pick"), QStringLiteral("--allow-empty"), picked }, at(thursday, 11));
            scanDay(thursday);
            // Deleting the branch removes the original from the history; the copy already stored
            // still counts once.
            if (rewrite.endsWith(QLatin1String("delete"))) {
                git(repo,
                    { QStringLiteral("branch"), QStringLiteral("-q"), QStringLiteral("-D"),
                        QStringLiteral("feature") });
                scanDay(thursday);
            }
        } else if (rewrite == QLatin1String("amend pushed")) {
            // The remote-tracking ref keeps the first form while the amend makes a second with the
            // same subject and author time; pushing again then drops the first form.
            change(QStringLiteral("pushed.txt"));
            commitAt(repo, QStringLiteral("올린 커밋"), at(thursday, 10));
            push();
            scanDay(thursday);
            rewriting(amend + QStringList { QStringLiteral("--no-edit") }, at(thursday, 11));
            scanDay(thursday);
            push();
            scanDay(thursday);
        } else if (rewrite == QLatin1String("two branches")) {
            // The same fix made on two branches at once, each changing its own file.
            for (const QString& name : { QStringLiteral("feature"), QStringLiteral("main") }) {
                branch(
                    name == QLatin1String("main") ? QStringList { name } : QStringList { QStringLiteral("-b"), name });
                writeFile(repo + QLatin1Char('/') + name + QStringLiteral(".txt"), name.toUtf8() + "\n");
                git(repo, { QStringLiteral("add"), QStringLiteral("-A") });
                commitAt(repo, QStringLiteral("오타 수정"), at(thursday, 10));
            }
            scanDay(thursday);
        } else if (rewrite.startsWith(QLatin1String("same second"))) {
            // Five commits at one author second, each made on top of the previous one; the second
            // row gives all five the same subject.
            for (int i = 0; i < 5; ++i)
                commitAt(repo,
                    rewrite.endsWith(QLatin1String("subject")) ? QStringLiteral("wip")
                                                               : QStringLiteral("패치 %1/5").arg(i + 1),
                    at(thursday, 10));
            scanDay(thursday);
        } else {
            // The control row: two commits a minute apart.
            commitAt(repo, QStringLiteral("하나"), at(thursday, 10));
            commitAt(repo, QStringLiteral("둘"), at(thursday, 10) + 60);
            scanDay(thursday);
        }
        scanBoth();
        QList<int> counted { 0, 0 };
        for (const auto& event : std::as_const(stored))
            ++counted[LocalDay::start(event.start) == thursday ? 0 : 1];
        QCOMPARE(counted, perDay);
    }

    // Two repositories whose folders share a name are two: commits of the same second in both are
    // each counted, and a rewrite in one leaves the other's commit alone.
    void repositoriesOfOneNameAreTwo()
    {
        TemporaryHome home;
        // Both repositories are folders named "api", so their commits share a project name.
        const QString first = home.file(QStringLiteral("p/clientA/api"));
        const QString second = home.file(QStringLiteral("p/clientB/api"));
        makeRepository(first);
        makeRepository(second);
        commitAt(first, QStringLiteral("A사 작업"), at(kDay, 10));
        commitAt(second, QStringLiteral("B사 작업"), at(kDay, 10));
        CommitSource source(true);
        const QStringList folders { home.file(QStringLiteral("p")) };
        // Unlike dayScan, both looks here use one source, so whatever it keeps between scans takes
        // part.
        Events stored = source.take(QCoro::waitFor(source.scan(folders, kDay)), kDay, kDay, std::nullopt, {});
        QCOMPARE(
            storedTitles(stored), (QStringList { QStringLiteral("A사 작업@api"), QStringLiteral("B사 작업@api") }));

        // The amend keeps A's 10:00 author time and moves only the committer time.
        QProcessEnvironment later = gitDates(at(kDay, 11));
        later.remove(QStringLiteral("GIT_AUTHOR_DATE"));
        git(first,
            { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--amend"),
                QStringLiteral("--allow-empty"), QStringLiteral("-m"), QStringLiteral("A사 작업 고침") },
            later);
        // B's new commit shares the 10:00 author second with B's first commit.
        commitAt(second, QStringLiteral("B사 다음 작업"), at(kDay, 10));
        // A's first form is gone and the new one rewrites it; B's new commit of that second is
        // B's own work.
        stored += source.take(QCoro::waitFor(source.scan(folders, kDay)), kDay, kDay, std::nullopt, stored);
        // The amended A commit is not added, while B's new commit is; the rewrite in A does not
        // affect B.
        QCOMPARE(storedTitles(stored),
            (QStringList {
                QStringLiteral("A사 작업@api"), QStringLiteral("B사 작업@api"), QStringLiteral("B사 다음 작업@api") }));
    }

    void projectNameIsTheRepositorysAndRemembered()
    {
        TemporaryHome home;
        const QString repo = home.file(QStringLiteral("dev/tallyday"));
        makeRepository(repo);
        QDir().mkpath(repo + QStringLiteral("/src"));
        CommitSource source(true);
        // A folder inside a repository takes the repository folder's name.
        QCOMPARE(source.projectName(repo + QStringLiteral("/src")), QStringLiteral("tallyday"));
        // A folder outside any repository keeps its own name.
        QCOMPARE(source.projectName(home.file(QStringLiteral("notes"))), QStringLiteral("notes"));
        // The name is remembered: a repository removed later keeps its name for the folder.
        QDir(repo + QStringLiteral("/.git")).removeRecursively();
        // The git folder is gone, yet the same source still gives the repository's name for the
        // subfolder.
        QCOMPARE(source.projectName(repo + QStringLiteral("/src")), QStringLiteral("tallyday"));
    }
};

TALLYDAY_TEST(CommitSourceTest)
#include "CommitSourceTest.moc"

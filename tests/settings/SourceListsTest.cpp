/*
 * Checks the settings lists that show where records come from: work folders, agent hooks and
 * meeting calendars. Most tests build a SettingsFixture with a temporary home, start or construct
 * a Capture over it, and then put a list widget on that capture. They drive the list by clicking
 * its buttons and changing files, then read back the labels, rows and the capture's own state.
 * Work is done on other threads or on later turns of the event loop, so the tests either wait on
 * the coroutine with QCoro::waitFor or poll the widgets with QTRY_ macros.
 */
#include "TestRegistry.h"
#include "ViewSetup.h"

#include "SettingsFixture.h"
#include "settings/Form.h"
#include "settings/SourceLists.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

namespace {

// Creates the parent folders first, so callers can write into paths nested several levels deep
// under the test home. A failed open is recorded by QVERIFY but only returns from this helper, so
// the calling test goes on.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

class SourceListsTest : public QObject {
    Q_OBJECT

private:
    // Wraps every test function: init and cleanup begin and end it around each one, including each
    // data row.
    ViewSetup m_setup;

private Q_SLOTS:
    void init() { m_setup.begin(); }
    void cleanup() { m_setup.end(); }

    void shownPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        // The home is given as "/home/kim", so only paths under it, or the home itself, are folded
        // to "~".
        QTest::newRow("inside home") << "/home/kim/Projects/app"
                                     << "~/Projects/app";
        QTest::newRow("home itself") << "/home/kim"
                                     << "~";
        // Shares the text "/home/kim" with the home but is not inside it; the expected result
        // stays unchanged, so matching must stop at a path separator and not at any shared start
        // of the string.
        QTest::newRow("a neighbour with the same start") << "/home/kimberly/x"
                                                         << "/home/kimberly/x";
        QTest::newRow("outside") << "/srv/repos/app"
                                 << "/srv/repos/app";
    }

    void shownPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        QCOMPARE(FoldersList::shownPath(path, QStringLiteral("/home/kim")), shown);
    }

    void removingFolders_data()
    {
        // "both" makes the same repository chosen and learned at once, so removing it as chosen
        // still leaves it learned.
        QTest::addColumn<QString>("which"); // "common", "learned", "chosen", "both"
        // Whether the removal is kept in WorkFolders::removed; only folders that were not chosen
        // by hand expect true.
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<QString>("kindAfter"); // empty: no longer listed
        QTest::newRow("automatic code folder") << "common" << true << "";
        QTest::newRow("learned repository") << "learned" << true << "";
        QTest::newRow("chosen folder") << "chosen" << false << "";
        // In this row the row stays after the click with this kind text, because the learned entry
        // keeps it listed.
        QTest::newRow("chosen and learned") << "both" << false << "자동 · 커밋, 파일";
    }

    void removingFolders()
    {
        QFETCH(QString, which);
        QFETCH(bool, remembered);
        QFETCH(QString, kindAfter);
        SettingsFixture fixture;
        // A Projects folder directly under the home is made before the capture starts; the
        // "common" row expects it in the list without being chosen or learned.
        const QString common = fixture.home.filePath(QStringLiteral("Projects"));
        QDir().mkpath(common);
        const QString repo = fixture.home.filePath(QStringLiteral("work/app"));
        Capture& capture = fixture.start();
        WorkFolders folders;
        if (which == QLatin1String("learned") || which == QLatin1String("both"))
            folders.learned = { repo };
        if (which == QLatin1String("chosen") || which == QLatin1String("both"))
            folders.chosen = { repo };
        capture.setWorkFolders(folders);
        QStringList picked;
        // The picker lambda captures picked by reference, so setting picked later decides what the
        // add button receives.
        FoldersList list(&capture, &capture.fileChanges(), &capture.commits(), [&](QWidget*) { return picked; });
        const QString path = which == QLatin1String("common") ? common : repo;
        // Checked first so that a missing button fails the test instead of crashing on the click
        // below.
        QVERIFY(list.removeButton(path));
        list.removeButton(path)->click();
        QCOMPARE(capture.workFolders().removed.contains(path), remembered);
        QString kind;
        // If no row has the path, kind stays empty, which is what the rows expecting removal
        // compare against.
        for (const auto& row : list.rows())
            if (row.path == path)
                kind = row.kind;
        QCOMPARE(kind, kindAfter);
        // Picking the folder again lists it as chosen and forgets that it was removed.
        picked = { path };
        // Adding back the path must both clear it from removed and put it in chosen, whatever kind
        // it had before.
        list.addButton()->click();
        QVERIFY(!capture.workFolders().removed.contains(path));
        QVERIFY(capture.workFolders().chosen.contains(path));
    }

    // A work folder that cannot be watched whole says why in its own row, the other rows say
    // nothing: more subfolders than the system gives inotify watches for, or more folders than one
    // work folder is watched for (then only its upper folders are).
    void folderNotWatchedWhole_data()
    {
        QTest::addColumn<int>("fileWatchLimit");
        QTest::addColumn<int>("folderWatchLimit");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("text");
        // big holds eight folders (itself, src and m0 to m5) and small one, so a file watch limit
        // of 2 cannot cover both while 20000 folders per work folder is no limit.
        QTest::newRow("over the system's watches")
            << 2 << 20000 << "watchLimit"
            << "tooLarge"
            << "하위 폴더가 너무 많아 일부 변경은 기록되지 않습니다 (inotify 감시 한도)";
        // With 1000 system watches there is room for all nine folders, but big's eight folders are
        // over the four allowed for one work folder, while small's single folder is not.
        QTest::newRow("over the folders one work folder is watched for")
            << 1000 << 4 << "tooLarge"
            << "watchLimit"
            << "폴더가 너무 많아 위쪽 폴더만 지켜봅니다. 깊은 폴더의 파일 변경은 기록되지 않습니다";
    }

    void folderNotWatchedWhole()
    {
        QFETCH(int, fileWatchLimit);
        QFETCH(int, folderWatchLimit);
        QFETCH(QString, note);
        QFETCH(QString, other);
        QFETCH(QString, text);
        SettingsFixture fixture;
        const QString big = fixture.home.filePath(QStringLiteral("work/big"));
        const QString small = fixture.home.filePath(QStringLiteral("work/small"));
        // Six subfolders under src give big eight folders in all, more than either limit in the
        // rows that expect a note on it.
        for (int i = 0; i < 6; ++i)
            QVERIFY(QDir().mkpath(big + QStringLiteral("/src/m%1").arg(i)));
        QVERIFY(QDir().mkpath(small));
        CaptureEnvironment environment
            = fakeCaptureEnvironment([&fixture] { return fixture.now; }, fixture.settings.get(), fixture.home.path());
        environment.watchFiles = true;
        environment.fileWatchLimit = fileWatchLimit;
        environment.folderWatchLimit = folderWatchLimit;
        Capture capture(EventStore::inMemory(), environment);
        capture.start();
        // The picker returns nothing, since this test sets the folders directly.
        FoldersList list(&capture, &capture.fileChanges(), &capture.commits(), [](QWidget*) { return QStringList(); });
        WorkFolders folders;
        // small is listed before big; each row expects exactly one note, on big's row only.
        folders.chosen = { small, big };
        capture.setWorkFolders(folders);

        // The watches are set up on the watcher's thread; the row says it once they are.
        QTRY_COMPARE(list.findChildren<QLabel*>(note).size(), 1);
        const auto notes = list.findChildren<QLabel*>(note);
        QCOMPARE(notes.first()->text(), text);
        // The note is looked up by object name and then tied to its row through the parent widget,
        // which shows it sits in the big row and not elsewhere.
        auto* row = qobject_cast<Form::Row*>(notes.first()->parentWidget());
        QVERIFY(row);
        QCOMPARE(row->title()->text(), QStringLiteral("big"));
        // Each data row names the other kind of note, which must not appear, so the two causes are
        // never shown together.
        QVERIFY(list.findChildren<QLabel*>(other).isEmpty());
        capture.stop();
    }

    // A work folder holding a repository that git refuses as another user's says so in its row,
    // and stops saying it once git reads it.
    void folderWithARefusedRepository()
    {
        SettingsFixture fixture;
        // Keeps the machine's system git config out of the test, so a system-wide setting cannot
        // change whether git reads the repository.
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        const QString work = fixture.home.filePath(QStringLiteral("work"));
        const QString other = fixture.home.filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(work + QStringLiteral("/shared")) && QDir().mkpath(other));
        // Fails the test early if git is missing or cannot make the repository.
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/git"),
                     { QStringLiteral("init"), QStringLiteral("-q"), work + QStringLiteral("/shared") }),
            0);
        CaptureEnvironment environment
            = fakeCaptureEnvironment([&fixture] { return fixture.now; }, fixture.settings.get(), fixture.home.path());
        environment.readsGit = true;
        Capture capture(EventStore::inMemory(), environment);
        FoldersList list(&capture, &capture.fileChanges(), &capture.commits(), [](QWidget*) { return QStringList(); });
        // git's own switch for its tests: every repository looks owned by someone else.
        qputenv("GIT_TEST_ASSUME_DIFFERENT_OWNER", "1");
        // The capture logs a warning for the refused repository; without this expected message the
        // warning would fail the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("git refuses .*work/shared")));
        WorkFolders folders;
        // The trailing slash on work still gives a row titled "work" below. other holds no
        // repository and must add no note.
        folders.chosen = { work + QLatin1Char('/'), other };
        capture.setWorkFolders(folders);
        QCoro::waitFor(capture.refreshCommits());
        // Unset before the second refresh, which then reads the repository and must clear the
        // note.
        qunsetenv("GIT_TEST_ASSUME_DIFFERENT_OWNER");

        const auto notes = list.findChildren<QLabel*>(QStringLiteral("gitRefused"));
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first()->text(),
            QStringLiteral("다른 사용자 소유라 git이 읽지 않는 저장소가 있어 커밋이 기록되지 않습니다: shared "
                           "(git의 safe.directory에 넣으면 읽습니다)"));
        auto* row = qobject_cast<Form::Row*>(notes.first()->parentWidget());
        QVERIFY(row);
        QCOMPARE(row->title()->text(), QStringLiteral("work"));

        QCoro::waitFor(capture.refreshCommits());
        // Polled, since the note may be removed only after the refresh result reaches the list.
        QTRY_VERIFY(list.findChildren<QLabel*>(QStringLiteral("gitRefused")).isEmpty());
    }

    // A work folder holding a repository with a ref git cannot read says which on its row, and
    // stops saying it once the ref is gone.
    void folderWithAnUnreadableRef()
    {
        SettingsFixture fixture;
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        const QString work = fixture.home.filePath(QStringLiteral("work"));
        const QString repo = work + QStringLiteral("/api");
        QVERIFY(QDir().mkpath(repo));
        // Runs git with -C on the repository, so each command acts there whatever the current
        // folder is.
        const auto git = [&repo](const QStringList& arguments) {
            return QProcess::execute(
                QStringLiteral("/usr/bin/git"), QStringList { QStringLiteral("-C"), repo } + arguments);
        };
        QCOMPARE(git({ QStringLiteral("init"), QStringLiteral("-q") }), 0);
        // User name and email are passed per command, so the commit works without any user git
        // config.
        QCOMPARE(git({ QStringLiteral("-c"), QStringLiteral("user.name=Me"), QStringLiteral("-c"),
                     QStringLiteral("user.email=me@example.com"), QStringLiteral("commit"), QStringLiteral("-q"),
                     QStringLiteral("--allow-empty"), QStringLiteral("-m"), QStringLiteral("first") }),
            0);
        // Writes a branch ref by hand, holding a hex object id that no git command made; the test
        // expects git to report that ref as unreadable.
        const QString broken = repo + QStringLiteral("/.git/refs/heads/lost");
        QFile ref(broken);
        QVERIFY(ref.open(QIODevice::WriteOnly));
        ref.write("0123456789abcdef0123456789abcdef01234567\n");
        ref.close();
        CaptureEnvironment environment
            = fakeCaptureEnvironment([&fixture] { return fixture.now; }, fixture.settings.get(), fixture.home.path());
        environment.readsGit = true;
        Capture capture(EventStore::inMemory(), environment);
        FoldersList list(&capture, &capture.fileChanges(), &capture.commits(), [](QWidget*) { return QStringList(); });
        // The refresh logs a warning naming the ref; it must be declared expected or the test
        // fails.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("git cannot read refs/heads/lost")));
        WorkFolders folders;
        // Only the parent work folder is chosen; the note on the work row names the nested
        // repository api and its ref.
        folders.chosen = { work };
        capture.setWorkFolders(folders);
        QCoro::waitFor(capture.refreshCommits());

        const auto notes = list.findChildren<QLabel*>(QStringLiteral("gitUnreadable"));
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first()->text(),
            QStringLiteral("git이 읽지 못한 곳이 있어 그 커밋은 기록되지 않습니다: api의 refs/heads/lost "
                           "(git fsck로 확인할 수 있습니다)"));
        auto* row = qobject_cast<Form::Row*>(notes.first()->parentWidget());
        QVERIFY(row);
        QCOMPARE(row->title()->text(), QStringLiteral("work"));

        // Removing the ref file is what must clear the note on the next refresh.
        QVERIFY(QFile::remove(broken));
        QCoro::waitFor(capture.refreshCommits());
        QTRY_VERIFY(list.findChildren<QLabel*>(QStringLiteral("gitUnreadable")).isEmpty());
    }

    void noFolders()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        FoldersList list(&capture, &capture.fileChanges(), &capture.commits(), [](QWidget*) { return QStringList(); });
        // With no folders chosen, learned or found in the fixture home, no rows are listed and
        // some label must show the empty-list text instead.
        QVERIFY(list.rows().isEmpty());
        bool empty = false;
        for (auto* label : list.findChildren<QLabel*>())
            empty = empty || label->text().startsWith(QStringLiteral("아직 찾은 작업 폴더가 없습니다."));
        QVERIFY(empty);
    }

    void agentRows_data()
    {
        QTest::addColumn<bool>("folder");
        // An empty array means settings.json is not written at all.
        QTest::addColumn<QByteArray>("settings"); // empty: no file
        QTest::addColumn<QString>("shown"); // the button's text, or "설치 안 됨"
        // Without the .claude folder the row has no button and only a label with this text, which
        // the test checks below.
        QTest::newRow("not set up") << false << QByteArray() << "설치 안 됨";
        QTest::newRow("set up, no file") << true << QByteArray() << "연결하기";
        QTest::newRow("set up, not hooked") << true << QByteArray("{\"model\": \"x\"}") << "연결하기";
        // The value only mentions the inbox file inside an unrelated field; the row expects the
        // connected button text, so any mention counts as hooked.
        QTest::newRow("mentions the inbox anywhere")
            << true << QByteArray("{\"note\": \"agent-inbox.jsonl\"}") << "연결 끊기";
    }

    void agentRows()
    {
        QFETCH(bool, folder);
        QFETCH(QByteArray, settings);
        QFETCH(QString, shown);
        SettingsFixture fixture;
        const QString claude = fixture.home.filePath(QStringLiteral(".claude"));
        if (folder)
            QDir().mkpath(claude);
        if (!settings.isEmpty())
            writeFile(claude + QStringLiteral("/settings.json"), settings);
        AgentHooksList list(fixture.home.path(), fixture.environment.dataFolder, fixture.settings.get());
        list.show();
        QPushButton* button = list.button(QStringLiteral("claude"));
        if (shown == QStringLiteral("설치 안 됨")) {
            QVERIFY(!button);
            bool label = false;
            for (auto* l : list.row(QStringLiteral("claude"))->findChildren<QLabel*>())
                label = label || l->text() == shown;
            QVERIFY(label);
        } else {
            QVERIFY(button);
            QCOMPARE(button->text(), shown);
        }
    }

    void agentFailureStaysUntilTheNextSuccess()
    {
        SettingsFixture fixture;
        const QString file = fixture.home.filePath(QStringLiteral(".claude/settings.json"));
        // Broken JSON makes the first connect fail and set an error.
        writeFile(file, "{ not json");
        AgentHooksList list(fixture.home.path(), fixture.environment.dataFolder, fixture.settings.get());
        list.show();
        list.button(QStringLiteral("claude"))->click();
        QVERIFY(list.error());
        QVERIFY(list.error()->startsWith(QStringLiteral("Claude Code 설정을 바꾸지 못했습니다: ")));
        // A refresh alone must keep the error; only a later successful connect clears it.
        list.refresh();
        QVERIFY(list.error());
        writeFile(file, "{}");
        list.button(QStringLiteral("claude"))->click();
        // The success check only runs where jq and flock exist at these paths; elsewhere the
        // second click is made but its result is not checked.
        if (QFileInfo(QStringLiteral("/usr/bin/jq")).isExecutable()
            && QFileInfo(QStringLiteral("/usr/bin/flock")).isExecutable()) {
            QVERIFY(!list.error());
            QCOMPARE(list.installed().value(QStringLiteral("claude")), true);
            QCOMPARE(list.button(QStringLiteral("claude"))->text(), QStringLiteral("연결 끊기"));
        }
    }

    void meetingCalendars()
    {
        SettingsFixture fixture;
        const QString root = fixture.home.filePath(QStringLiteral("calendars"));
        fixture.settings->setValue("calendarFolder", root);
        // Each calendar is a folder under an account folder, with its shown name in a displayname
        // file.
        writeFile(root + QStringLiteral("/kim@example.com/personal/displayname"), "kim@example.com\n");
        writeFile(root + QStringLiteral("/kim@example.com/rooms/displayname"), "회의실 A\n");
        writeFile(root + QStringLiteral("/another/team/displayname"), "팀\n");
        Capture& capture = fixture.start();
        // The capture comes from fixture.start, so the calendar folder set above is already in the
        // settings when it reads.
        MeetingCalendarsList list(&capture);
        list.show();
        // Rows added to a shown list appear on a later turn of the event loop.
        QHash<QString, QCheckBox*> toggles;
        const auto shownRows = [&list, &toggles] {
            QStringList shown;
            toggles.clear();
            for (auto* toggle : list.findChildren<QCheckBox*>()) {
                // Without this check, rows from an earlier drawing would be counted twice.
                if (!toggle->isVisible())
                    continue; // a row of an earlier drawing, on its way out
                shown.append(toggle->accessibleName());
                toggles.insert(toggle->accessibleName(), toggle);
            }
            return shown;
        };
        // By account, then by title; the room calendar of an account with an address is off.
        QTRY_COMPARE(shownRows(),
            (QStringList { QStringLiteral("팀"), QStringLiteral("kim@example.com"), QStringLiteral("회의실 A") }));
        QVERIFY(toggles.value(QStringLiteral("kim@example.com"))->isChecked());
        QVERIFY(!toggles.value(QStringLiteral("회의실 A"))->isChecked());
        // Turning the room on must reach both the list's chosen set and the capture's calendar
        // source, keyed by account/calendar folder path.
        toggles.value(QStringLiteral("회의실 A"))->click();
        QVERIFY(list.chosen().contains(QStringLiteral("kim@example.com/rooms")));
        QVERIFY(capture.calendarSource().calendars().second.contains(QStringLiteral("kim@example.com/rooms")));
    }

    // A calendar left out (too large, too slow, of a refused shape) says so in its row, with why,
    // until it changes and is read.
    void aCalendarLeftOutSaysWhy()
    {
        SettingsFixture fixture;
        const QString root = fixture.home.filePath(QStringLiteral("calendars"));
        fixture.settings->setValue("calendarFolder", root);
        // One meeting on the day read below, written in UTC.
        const QByteArray meeting = "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:회의\r\nDTSTART:20250312T010000Z\r\n"
                                   "DTEND:20250312T020000Z\r\nEND:VEVENT\r\n";
        auto write = [&](const QString& name, const QByteArray& body) {
            writeFile(root + QLatin1Char('/') + name,
                "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:" + name.toUtf8() + "\r\n" + body
                    + "END:VCALENDAR\r\n");
        };
        // Twelve extra VEVENT levels wrap the meeting; the reader leaves this file out, so only
        // team.ics counts in the first read.
        write(QStringLiteral("deep.ics"),
            QByteArray("BEGIN:VEVENT\r\n").repeated(12) + meeting + QByteArray("END:VEVENT\r\n").repeated(12));
        write(QStringLiteral("team.ics"), meeting);
        CaptureEnvironment environment
            = fakeCaptureEnvironment([&fixture] { return fixture.now; }, fixture.settings.get(), fixture.home.path());
        environment.readsCalendar = true;
        Capture capture(EventStore::inMemory(), environment);
        MeetingCalendarsList list(&capture);
        list.show();
        // The day is taken in Seoul time, and that day's range covers the UTC meeting times above.
        const QDateTime day = QDateTime(QDate(2025, 3, 12), QTime(0, 0), QTimeZone("Asia/Seoul"));
        // Reading the meetings is what records which calendars were left out, so it comes before
        // the notes are checked.
        QCOMPARE(QCoro::waitFor(capture.calendarSource().readMeetings(day, day.addDays(1))).size(), 1);
        auto notes = [&] {
            QStringList shown;
            for (auto* label : list.findChildren<QLabel*>(QStringLiteral("calendarSkipped")))
                if (label->isVisible())
                    shown.append(qobject_cast<Form::Row*>(label->parentWidget())->title()->text() + QStringLiteral(": ")
                        + label->text());
            return shown;
        };
        QTRY_COMPARE(notes(),
            QStringList { QStringLiteral(
                "deep.ics: 읽지 못해 이 캘린더의 일정이 빠집니다: 파일의 구조가 너무 깊이 중첩되어 있습니다") });

        // Rewriting the file with the plain meeting lets it be read, so the next read gives two
        // meetings and the note must go away.
        write(QStringLiteral("deep.ics"), meeting);
        QCOMPARE(QCoro::waitFor(capture.calendarSource().readMeetings(day, day.addDays(1))).size(), 2);
        QTRY_VERIFY(notes().isEmpty());
    }

    // The row says where meetings come from and opens that folder, making it when missing; a
    // calendar dropped in afterwards shows up without pressing anything.
    void calendarFolderIsShownOpenedAndWatched()
    {
        SettingsFixture fixture;
        const QString root = fixture.home.filePath(QStringLiteral("calendars"));
        // The folder is set but not created; the row must still show it, folded to ~/calendars.
        fixture.settings->setValue("calendarFolder", root);
        Capture& capture = fixture.start();
        // Without watching, the calendar written at the end would not show up on its own.
        capture.calendarSource().watchForChanges(); // as the running program does
        QList<QUrl> opened;
        // The opener callback records the URL instead of starting a file manager.
        MeetingCalendarsList list(&capture, [&](const QUrl& url) { opened.append(url); });
        list.show();
        auto texts = [&] {
            QStringList shown;
            for (auto* label : list.findChildren<QLabel*>())
                if (label->isVisible())
                    shown.append(label->text());
            return shown;
        };
        QTRY_VERIFY(texts().contains(QStringLiteral("~/calendars")));
        QVERIFY(texts().contains(QStringLiteral("아직 캘린더가 없습니다")));

        QPushButton* reveal = nullptr;
        for (auto* button : list.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("파일 관리자에서 보기"))
                reveal = button;
        QVERIFY(reveal);
        reveal->click();
        // The click creates the missing folder before opening it, so the URL handed to the opener
        // points at a folder that exists.
        QVERIFY(QFileInfo(root).isDir());
        QCOMPARE(opened, QList<QUrl> { QUrl::fromLocalFile(root) });

        // The calendar is named by X-WR-CALNAME and has no events; the row must show it, and the
        // empty-list text must go.
        writeFile(root + QStringLiteral("/team.ics"),
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:팀 일정\r\nEND:VCALENDAR\r\n");
        QTRY_VERIFY(texts().contains(QStringLiteral("팀 일정")));
        QVERIFY(!texts().contains(QStringLiteral("아직 캘린더가 없습니다")));
    }
};

// Registers the test class with the program's test runner through TestRegistry.h.
TALLYDAY_TEST(SourceListsTest)
#include "SourceListsTest.moc"

/*
 * Tests the two halves of agent capture: AgentHook, which turns one JSON line from an agent hook
 * into an optional agent ActivityEvent (and a whole text into a list), and AgentInbox, which moves
 * the shared inbox file aside so it can be read. An inbox is consumed in a fixed order: take
 * renames it to the taking path, readTaken returns its bytes, and finishTaken deletes it. Lines a
 * hook appends in the meantime wait in a fresh inbox. A lock file in the data folder is shared
 * with writers, and watchArrivals makes take consult the file system only after a watcher has
 * reported a change.
 */
#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/AgentHook.h"

#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class AgentHookTest : public QObject {
    Q_OBJECT

    // Whether chattr can make entries immutable here (root on a file system that supports it).
    static bool setImmutable(const QString& path, bool on)
    {
        // waitForFinished also returns false when the process cannot be started, so a missing
        // chattr counts the same as a refusal and leads to a skip.
        QProcess chattr;
        chattr.start(QStringLiteral("chattr"), { on ? QStringLiteral("+i") : QStringLiteral("-i"), path });
        return chattr.waitForFinished(5000) && chattr.exitStatus() == QProcess::NormalExit && chattr.exitCode() == 0;
    }

private Q_SLOTS:
    void event_data()
    {
        QTest::addColumn<QByteArray>("line");
        // When "made" is false, AgentHook::event must return no value, and the other columns are
        // left empty because they are never read.
        QTest::addColumn<bool>("made");
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("title"); // "<none>" for an absent title
        QTest::addColumn<QString>("at");
        QTest::newRow("claude prompt") << QByteArray(
            R"({"agent":"claude","event":"UserPromptSubmit","cwd":null,"at":"2025-03-03T01:02:03Z"})")
                                       << true << "Claude Code"
                                       << "UserPromptSubmit"
                                       << "2025-03-03T01:02:03Z";
        // The at value 10:00 at +09:00 is 01:00 UTC. The expected text is therefore 01:00Z, and
        // QDateTime comparison matches the two instants.
        QTest::newRow("codex without cwd, extra members ignored")
            << QByteArray(R"({"agent":"codex","event":"Stop","at":"2025-03-03T10:00:00+09:00","x":1})") << true
            << "Codex"
            << "Stop"
            << "2025-03-03T01:00:00Z";
        QTest::newRow("unknown agent keeps its id")
            << QByteArray(R"({"agent":"aider","event":"PostToolUse","at":"2025-03-03T01:02:03Z"})") << true << "aider"
            << "PostToolUse"
            << "2025-03-03T01:02:03Z";
        QTest::newRow("null event gives no title")
            << QByteArray(R"({"agent":"claude","event":null,"at":"2025-03-03T01:02:03Z"})") << true << "Claude Code"
            << "<none>"
            << "2025-03-03T01:02:03Z";
        // All the rows from here on are rejected. The at value must be a full date-time with whole
        // seconds and a zone, the agent must be a string, and the line must be a JSON object.
        QTest::newRow("no at") << QByteArray(R"({"agent":"claude","event":"Stop"})") << false << ""
                               << ""
                               << "";
        QTest::newRow("date only") << QByteArray(R"({"agent":"claude","at":"2025-03-03"})") << false << ""
                                   << ""
                                   << "";
        QTest::newRow("fractional seconds")
            << QByteArray(R"({"agent":"claude","at":"2025-03-03T01:02:03.5Z"})") << false << ""
            << ""
            << "";
        QTest::newRow("no zone") << QByteArray(R"({"agent":"claude","at":"2025-03-03T01:02:03"})") << false << ""
                                 << ""
                                 << "";
        QTest::newRow("no agent") << QByteArray(R"({"event":"Stop","at":"2025-03-03T01:02:03Z"})") << false << ""
                                  << ""
                                  << "";
        QTest::newRow("agent not a text") << QByteArray(R"({"agent":1,"at":"2025-03-03T01:02:03Z"})") << false << ""
                                          << ""
                                          << "";
        QTest::newRow("not JSON") << QByteArray("claude did something") << false << ""
                                  << ""
                                  << "";
        QTest::newRow("not an object") << QByteArray(R"(["claude"])") << false << ""
                                       << ""
                                       << "";
    }
    void event()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, made);
        // An empty project-name callback is passed. No row has a usable cwd, so the callback is
        // never needed.
        const auto event = AgentHook::event(line, {});
        QCOMPARE(event.has_value(), made);
        if (!made)
            return;
        QCOMPARE(event->kind, ActivityEvent::Kind::agent);
        QTEST(*event->appName, "appName");
        QTEST(event->title.value_or(QStringLiteral("<none>")), "title");
        QFETCH(QString, at);
        QCOMPARE(event->start, QDateTime::fromString(at, Qt::ISODate));
        // A hook event is a point in time: its end equals its start.
        QCOMPARE(event->end, event->start);
        // With no project callback, all three optional links stay empty.
        QVERIFY(!event->projectHint && !event->externalID && !event->appBundleID);
    }

    void workingDirectoryMustBeAnExistingAbsoluteFolder_data()
    {
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<bool>("asked");
        // EXISTING and FILE are replaced at run time, because those paths exist only once the
        // temporary folder is made.
        QTest::newRow("existing folder") << QStringLiteral("EXISTING") << true;
        QTest::newRow("relative path") << QStringLiteral("src") << false;
        QTest::newRow("missing folder") << QStringLiteral("/nonexistent/folder/xyz") << false;
        // This text is not an absolute path, so it must never reach the callback.
        QTest::newRow("option-like text") << QStringLiteral("--upload-pack=touch /tmp/x") << false;
        QTest::newRow("a file") << QStringLiteral("FILE") << false;
    }
    void workingDirectoryMustBeAnExistingAbsoluteFolder()
    {
        QFETCH(QString, cwd);
        QFETCH(bool, asked);
        QTemporaryDir folder;
        writeFile(folder.filePath(QStringLiteral("f.txt")), "x");
        cwd.replace(QStringLiteral("EXISTING"), folder.path());
        cwd.replace(QStringLiteral("FILE"), folder.filePath(QStringLiteral("f.txt")));
        QStringList seen;
        const QJsonObject object { { "agent", "claude" }, { "event", "Stop" }, { "cwd", cwd },
            { "at", "2025-03-03T01:02:03Z" } };
        const auto event = AgentHook::event(
            QJsonDocument(object).toJson(QJsonDocument::Compact), [&](const QString& path) -> std::optional<QString> {
                seen.append(path);
                return QStringLiteral("proj");
            });
        QVERIFY(event);
        QCOMPARE(seen, asked ? QStringList { cwd } : QStringList {});
        // A rejected cwd still yields an event; only the project hint is missing.
        QCOMPARE(event->projectHint, asked ? std::optional<QString>(QStringLiteral("proj")) : std::nullopt);
    }

    void eventsSkipBadAndEmptyLines()
    {
        // A blank line and a non-JSON line sit between two good lines. Only the good lines
        // survive, in their original order.
        const QByteArray text = R"({"agent":"claude","event":"A","at":"2025-03-03T01:02:03Z"})"
                                "\n\nnot json\n"
                                R"({"agent":"codex","event":"B","at":"2025-03-03T01:02:04Z"})"
                                "\n";
        const auto events = AgentHook::events(text, {});
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].title, std::optional<QString>("A"));
        QCOMPARE(events[1].title, std::optional<QString>("B"));
    }

    void takingMovesTheInboxAside()
    {
        QTemporaryDir data;
        AgentInbox inbox(data.path());
        QVERIFY(!inbox.take()); // no inbox yet

        writeFile(inbox.inboxPath(), "one\n");
        // take moves the inbox to takingPath, so the inbox name is free again for writers.
        QVERIFY(inbox.take());
        QVERIFY(!QFile::exists(inbox.inboxPath()));
        // Lines written meanwhile wait in a new inbox while the taken file is still there.
        writeFile(inbox.inboxPath(), "two\n");
        // While a taken file still exists, take succeeds without replacing it. readTaken still
        // gives "one", and "two" stays in the inbox.
        QVERIFY(inbox.take());
        QCOMPARE(*inbox.readTaken(), QByteArray("one\n"));
        QCOMPARE(readFile(inbox.inboxPath()), QByteArray("two\n"));
        // Only once finishTaken has removed the taking file can the next take move "two" aside.
        inbox.finishTaken();
        QVERIFY(!QFile::exists(inbox.takingPath()));
        QVERIFY(inbox.take());
        QCOMPARE(*inbox.readTaken(), QByteArray("two\n"));
    }

    // Watched, the inbox is looked for only after it appeared: a tick at rest asks the file system
    // nothing, and the lines a hook wrote are taken once the event loop has heard of them.
    void aWatchedInboxIsLookedForOnceItAppeared()
    {
        QTemporaryDir data;
        AgentInbox inbox(data.path());
        // From here on, take looks for the inbox only after the watcher has reported an arrival.
        inbox.watchArrivals();
        QVERIFY(!inbox.take()); // none yet: looked for and found missing
        writeFile(inbox.inboxPath(), "one\n");
        QVERIFY(!inbox.take()); // not heard of yet, so not looked for
        // QTRY_VERIFY spins the event loop, so the watcher's notification can be delivered before
        // take is retried.
        QTRY_VERIFY(inbox.take());
        QCOMPARE(*inbox.readTaken(), QByteArray("one\n"));
        inbox.finishTaken();
        // Taken away under its name, the next inbox is waited for in the same way.
        writeFile(inbox.inboxPath(), "two\n");
        QVERIFY(!inbox.take());
        QTRY_VERIFY(inbox.take());
        QCOMPARE(*inbox.readTaken(), QByteArray("two\n"));
        inbox.finishTaken();

        // The folder made anew: the watch is gone with the old one, and every take looks again.
        QVERIFY(QDir(data.path()).removeRecursively());
        // Waiting lets the event loop deliver the folder's removal, which ends the watch.
        QTest::qWait(50);
        QVERIFY(QDir().mkpath(data.path()));
        QVERIFY(!inbox.take());
        writeFile(inbox.inboxPath(), "three\n");
        // With the watch gone, take looks on every call, so the file written just before is found
        // without waiting.
        QVERIFY(inbox.take());
        QCOMPARE(*inbox.readTaken(), QByteArray("three\n"));
    }

    // A hook is appending: the inbox is not renamed under it, and the tick does not wait for it.
    // The hook lets go only when the test says so, or after ten seconds for a take that waits.
    void takingWaitsForAWriterHoldingTheLock()
    {
        QTemporaryDir data;
        AgentInbox inbox(data.path());
        writeFile(inbox.inboxPath(), "line\n");
        // Opening a separate descriptor and taking an exclusive flock mimics a hook holding the
        // inbox lock while it appends. flock locks belong to the open file, so this lock conflicts
        // with AgentInbox's own descriptor even within one process.
        const int lock = ::open(
            QFile::encodeName(data.filePath(QStringLiteral("agent-inbox.lock"))).constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(lock >= 0);
        QCOMPARE(::flock(lock, LOCK_EX), 0);
        std::mutex mutex;
        std::condition_variable done;
        bool letGo = false;
        bool hookGaveUp = false;
        // This thread keeps the lock until letGo is set. If take blocked on the lock, it would
        // wait the full ten seconds, and hookGaveUp would be set.
        std::thread hook([&] {
            std::unique_lock held(mutex);
            if (!done.wait_for(held, std::chrono::seconds(10), [&] { return letGo; }))
                hookGaveUp = true;
            ::flock(lock, LOCK_UN);
        });
        // take must return false at once while the lock is held, leaving the inbox in place.
        const bool taken = inbox.take();
        {
            // Setting letGo under the mutex ensures the waiting predicate sees it.
            const std::lock_guard held(mutex);
            letGo = true;
        }
        done.notify_all();
        hook.join();
        ::close(lock);
        QVERIFY2(!hookGaveUp, "the take waited for the hook's lock");
        QVERIFY(!taken);
        QVERIFY(QFile::exists(inbox.inboxPath()));
        // Once the lock is released, the same inbox can be taken.
        QVERIFY(inbox.take());
    }

    void aTakenFileThatCannotBeDeletedIsNotReadTwice_data()
    {
        // An immutable folder makes deleting the taken file fail while its contents can still be
        // truncated. An immutable file can be neither deleted nor emptied.
        QTest::addColumn<bool>("lockFolder"); // else the file itself
        QTest::newRow("folder refuses deletion, file can be emptied") << true;
        QTest::newRow("neither deleted nor emptied") << false;
    }
    void aTakenFileThatCannotBeDeletedIsNotReadTwice()
    {
        QFETCH(bool, lockFolder);
        QTemporaryDir data;
        AgentInbox inbox(data.path());
        writeFile(inbox.inboxPath(),
            R"({"agent":"claude","at":"2025-03-03T01:02:03Z"})"
            "\n");
        QVERIFY(inbox.take());
        QCOMPARE(AgentHook::events(*inbox.readTaken(), {}).size(), 1);
        const QString target = lockFolder ? data.path() : inbox.takingPath();
        // chattr +i needs root and a file system that supports it, so the test skips when it
        // cannot be set.
        if (!setImmutable(target, true))
            QSKIP("chattr +i is not available here");
        // finishTaken cannot delete the file here. The next take must then either fail or yield
        // bytes that produce no events.
        inbox.finishTaken();
        const bool takenAgain = inbox.take();
        // The read happens before immutability is cleared, so it shows exactly what finishTaken
        // left behind.
        const auto again = takenAgain ? inbox.readTaken() : std::nullopt;
        // Clearing the attribute lets finishTaken, and later QTemporaryDir, remove the files.
        setImmutable(target, false);
        if (takenAgain) {
            QVERIFY(again.has_value());
            QVERIFY(AgentHook::events(*again, {}).isEmpty());
        }
        // With the attribute cleared, this finishTaken deletes the taken file, leaving nothing to
        // take.
        inbox.finishTaken();
        QVERIFY(!inbox.take());
        QVERIFY(!QFile::exists(inbox.takingPath()));
    }
};

// The .moc include that follows is needed because a Q_OBJECT class is declared in this .cpp file.
TALLYDAY_TEST(AgentHookTest)
#include "AgentHookTest.moc"

/*
 * Tests that Sessionizer::blocks turns a day of activity events into blocks of work, meetings and
 * agent sessions. The table-driven slot feeds each row's events and compares Fixtures::summary of
 * the result with the expected strings. The rows pin down when windows join or split, which flow
 * labels a block, how long blocks are cut into parts, how meetings and idle time carve work, and
 * where point-in-time events are attached. A second slot runs every ordering of one day to show
 * that input order never changes the result.
 */
#include "EventFixtures.h"
#include "TestRegistry.h"

#include "core/Sessionizer.h"

#include <QtTest>

#include <algorithm>

using namespace Fixtures;
using Kind = ActivityEvent::Kind;

class SessionizerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each expected string names the block's kind and label, its start and end, and the ids of the
    // events it holds.
    void blocks_data()
    {
        QTest::addColumn<QList<ActivityEvent>>("events");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("empty") << QList<ActivityEvent> {} << QStringList {};
        // Commits, notes and file events only attach to existing blocks; without a window they
        // produce nothing.
        QTest::newRow("moments alone are dropped") << QList<ActivityEvent> { moment(Kind::commit, at(9, 0), "c"),
            moment(Kind::note, at(9, 1), "n"), moment(Kind::file, at(9, 2), "f") }
                                                   << QStringList {};

        // From 9:10:00 to 9:14:59 is 299 s, under the 300 s run gap, so both windows share one
        // block; at exactly 300 s they split.
        QTest::newRow("gap of 299 s joins") << QList<ActivityEvent> { window(at(9, 0), at(9, 10), "a", {}, "w1"),
            window(at(9, 14, 59), at(9, 20), "a", {}, "w2") }
                                            << QStringList { "app:a 09:00:00-09:20:00 [w1,w2]" };
        QTest::newRow("gap of 300 s separates") << QList<ActivityEvent> {
            window(at(9, 0), at(9, 10), "a", {}, "w1"), window(at(9, 15), at(9, 20), "a", {}, "w2")
        } << QStringList { "app:a 09:00:00-09:10:00 [w1]", "app:a 09:15:00-09:20:00 [w2]" };
        QTest::newRow("overlapping events of one flow merge, input order does not matter") << QList<ActivityEvent> {
            window(at(9, 5), at(9, 20), "a", {}, "w2"), window(at(9, 0), at(9, 10), "a", {}, "w1")
        } << QStringList { "app:a 09:00:00-09:20:00 [w1,w2]" };
        // A window with a project hint, even a null QString, is labelled by the project instead of
        // its app, so this block reads "project:" with an empty name.
        QTest::newRow("project hint beats bundle id, empty hint counts")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 10), "code", QString(), "w1") }
            << QStringList { "project: 09:00:00-09:10:00 [w1]" };

        // The 2-minute slack window between two code windows of project P is absorbed, and P, with
        // 21 minutes, keeps the label.
        QTest::newRow("short detour is absorbed into the project")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 10), "code", "P", "p1"),
                   window(at(9, 11), at(9, 13), "slack", {}, "s"), window(at(9, 14), at(9, 25), "code", "P", "p2") }
            << QStringList { "project:P 09:00:00-09:25:00 [p1,s,p2]" };
        // The block takes the flow with the most time: b1 has 4.5 minutes against a1's 4. At 4
        // minutes each, a keeps the label.
        QTest::newRow("detour with strictly more time takes the block") << QList<ActivityEvent> {
            window(at(9, 0), at(9, 4), "a", {}, "a1"), window(at(9, 5), at(9, 9, 30), "b", {}, "b1")
        } << QStringList { "app:b 09:00:00-09:09:30 [a1,b1]" };
        QTest::newRow("detour with equal time keeps the block's flow") << QList<ActivityEvent> {
            window(at(9, 0), at(9, 4), "a", {}, "a1"), window(at(9, 5), at(9, 9), "b", {}, "b1")
        } << QStringList { "app:a 09:00:00-09:09:00 [a1,b1]" };
        // a has 1 minute, while b and c have 3 each; the tie goes to b because it appears first.
        QTest::newRow("tie between two other flows goes to the one seen first")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 1), "a", {}, "a1"),
                   window(at(9, 1), at(9, 4), "b", {}, "b1"), window(at(9, 4), at(9, 7), "c", {}, "c1") }
            << QStringList { "app:b 09:00:00-09:07:00 [a1,b1,c1]" };
        // b1 lasts 5 minutes and stays its own block despite the 1-minute gap, whereas the
        // 4.5-minute b1 above was absorbed.
        QTest::newRow("long block after a short gap is not absorbed") << QList<ActivityEvent> {
            window(at(9, 0), at(9, 10), "a", {}, "a1"), window(at(9, 11), at(9, 16), "b", {}, "b1")
        } << QStringList { "app:a 09:00:00-09:10:00 [a1]", "app:b 09:11:00-09:16:00 [b1]" };

        // Blocks over 1800 s are split into equal parts: 1801 s gives two parts of 900.5 s, and
        // three hours give six 30-minute parts. Each part lists only the events that overlap it.
        QTest::newRow("1800 s is not split") << QList<ActivityEvent> { window(at(9, 0), at(9, 30), "a", {}, "w") }
                                             << QStringList { "app:a 09:00:00-09:30:00 [w]" };
        QTest::newRow("1801 s gives two halves")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 30, 1), "a", {}, "w") }
            << QStringList { "app:a 09:00:00-09:15:00.500 [w]", "app:a 09:15:00.500-09:30:01 [w]" };
        QTest::newRow("three hours give six parts, events clipped to each")
            << QList<ActivityEvent> { window(at(9, 0), at(10, 0), "a", {}, "w1"),
                   window(at(10, 0), at(12, 0), "a", {}, "w2") }
            << QStringList { "app:a 09:00:00-09:30:00 [w1]", "app:a 09:30:00-10:00:00 [w1]",
                   "app:a 10:00:00-10:30:00 [w2]", "app:a 10:30:00-11:00:00 [w2]", "app:a 11:00:00-11:30:00 [w2]",
                   "app:a 11:30:00-12:00:00 [w2]" };

        // A meeting becomes its own block, named by its title, and removes the overlapping work,
        // leaving 30 minutes of window on each side.
        QTest::newRow("meeting cuts the work around it")
            << QList<ActivityEvent> { window(at(9, 30), at(11, 30), "a", {}, "w"),
                   ev(Kind::calendar, at(10, 0), at(11, 0), {}, {}, "standup") }
            << QStringList { "app:a 09:30:00-10:00:00 [w]", "meeting:standup 10:00:00-11:00:00 [standup]",
                   "app:a 11:00:00-11:30:00 [w]" };
        // Idle forms no block of its own. Its 10-minute hole exceeds the run gap and splits the
        // work, while a 2-minute hole keeps both pieces in one block, where w is listed once per
        // piece.
        QTest::newRow("idle cuts without a block, the gap separates")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 20), "a", {}, "w"), ev(Kind::idle, at(9, 5), at(9, 15)) }
            << QStringList { "app:a 09:00:00-09:05:00 [w]", "app:a 09:15:00-09:20:00 [w]" };
        QTest::newRow("short idle leaves the pieces in one block")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 20), "a", {}, "w"), ev(Kind::idle, at(9, 5), at(9, 7)) }
            << QStringList { "app:a 09:00:00-09:20:00 [w,w]" };
        // Idle from 9:10 to 9:40 cuts a at 9:10 and removes the first 10 minutes of b, and the
        // 30-minute hole keeps the two apart.
        QTest::newRow("idle longer than the run gap leaves two blocks")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 30), "a", {}, "w1"),
                   window(at(9, 30), at(9, 50), "b", {}, "w2"), ev(Kind::idle, at(9, 10), at(9, 40)) }
            << QStringList { "app:a 09:00:00-09:10:00 [w1]", "app:b 09:40:00-09:50:00 [w2]" };
        // A meeting without a title gets an empty label and "-" as its id. Overlapping meetings
        // are neither merged nor cut by each other.
        QTest::newRow("meeting without title and overlapping meetings") << QList<ActivityEvent> {
            ev(Kind::calendar, at(10, 0), at(11, 0)), ev(Kind::calendar, at(10, 30), at(11, 30), {}, {}, "m2")
        } << QStringList { "meeting: 10:00:00-11:00:00 [-]", "meeting:m2 10:30:00-11:30:00 [m2]" };

        // A zero-length window alone still makes a block, but any cutting event, even an idle span
        // hours away, removes it. A zero-length idle splits a window into touching pieces that
        // rejoin.
        QTest::newRow("zero-length window forms a block without cutting events")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 0), "a", {}, "w") }
            << QStringList { "app:a 09:00:00-09:00:00 [w]" };
        QTest::newRow("zero-length window disappears with any cutting event")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 0), "a", {}, "w"), ev(Kind::idle, at(15, 0), at(15, 10)) }
            << QStringList {};
        QTest::newRow("zero-length idle splits a piece in two touching pieces")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 10), "a", {}, "w"), ev(Kind::idle, at(9, 5), at(9, 5)) }
            << QStringList { "app:a 09:00:00-09:10:00 [w,w]" };

        // A moment on a boundary goes to the block that starts there; at the day's last end it
        // goes to the last block; before the first block it goes to that block.
        QTest::newRow("commit at a block's end goes to the block that starts there")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 10), "a", {}, "a1"),
                   window(at(9, 10), at(9, 20), "b", {}, "b1"), moment(Kind::commit, at(9, 10), "c") }
            << QStringList { "app:a 09:00:00-09:10:00 [a1]", "app:b 09:10:00-09:20:00 [b1,c]" };
        QTest::newRow("commit at the day's last end goes to the last block")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 10), "a", {}, "a1"), moment(Kind::commit, at(9, 10), "c") }
            << QStringList { "app:a 09:00:00-09:10:00 [a1,c]" };
        QTest::newRow("moment before the first block goes to it")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 10), "a", {}, "a1"), moment(Kind::note, at(8, 50), "n") }
            << QStringList { "app:a 09:00:00-09:10:00 [a1,n]" };
        // 9:40 is 30 minutes after a ends and 20 minutes before b starts, so f goes to b. At 9:35
        // both distances are 25 minutes, and the earlier block wins.
        QTest::newRow("moment in a gap goes to the nearer block")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 10), "a", {}, "a1"),
                   window(at(10, 0), at(10, 10), "b", {}, "b1"), moment(Kind::file, at(9, 40), "f") }
            << QStringList { "app:a 09:00:00-09:10:00 [a1]", "app:b 10:00:00-10:10:00 [b1,f]" };
        QTest::newRow("moment equally near goes to the earlier block")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 10), "a", {}, "a1"),
                   window(at(10, 0), at(10, 10), "b", {}, "b1"), moment(Kind::file, at(9, 35), "f") }
            << QStringList { "app:a 09:00:00-09:10:00 [a1,f]", "app:b 10:00:00-10:10:00 [b1]" };
        // The meeting does not cut the zero-length agent event, so both blocks survive, and the
        // commit at 9:45 joins the meeting block, which is listed first.
        QTest::newRow("moment inside a meeting that overlaps a work block goes to the first containing block")
            << QList<ActivityEvent> { ev(Kind::calendar, at(9, 0), at(10, 0), {}, {}, "m"),
                   ev(Kind::agent, at(9, 30), at(9, 30), {}, "claude", "prompt", "P"),
                   moment(Kind::commit, at(9, 45), "c") }
            << QStringList { "meeting:m 09:00:00-10:00:00 [m,c]", "agent:P 09:30:00-09:30:00 [prompt]" };

        // Agent events are grouped by project even when another project interleaves. The 900 s
        // pause from 9:02 to 9:17 starts a new P block, an agent event without a project is
        // labelled by its tool name, and blocks come out ordered by start.
        QTest::newRow("interleaved agents give one block per project, 900 s pause starts a new one")
            << QList<ActivityEvent> { ev(Kind::agent, at(9, 0), at(9, 0), {}, "claude", "a1", "P"),
                   ev(Kind::agent, at(9, 1), at(9, 1), {}, "codex", "b1", "Q"),
                   ev(Kind::agent, at(9, 2), at(9, 2), {}, "claude", "a2", "P"),
                   ev(Kind::agent, at(9, 17), at(9, 17), {}, "claude", "a3", "P"),
                   ev(Kind::agent, at(9, 3), at(9, 3), {}, "codex", "b2") }
            << QStringList { "agent:P 09:00:00-09:02:00 [a1,a2]", "agent:Q 09:01:00-09:01:00 [b1]",
                   "agent:codex 09:03:00-09:03:00 [b2]", "agent:P 09:17:00-09:17:00 [a3]" };
        // Blocks with equal starts are ordered work, then meeting, then agent.
        QTest::newRow("equal starts: work, then meeting, then agent")
            << QList<ActivityEvent> { ev(Kind::agent, at(9, 0), at(9, 0), {}, "claude", "x", "P"),
                   ev(Kind::calendar, at(9, 0), at(9, 0), {}, {}, "m"), window(at(9, 0), at(9, 10), "a", {}, "w") }
            << QStringList { "app:a 09:00:00-09:10:00 [w]", "meeting:m 09:00:00-09:00:00 [m]",
                   "agent:P 09:00:00-09:00:00 [x]" };
        // m1 cuts the window first, but all of it lies inside m2, so nothing of it remains; m2
        // comes first because it starts earlier.
        QTest::newRow("work inside one meeting is gone, whatever cut it before")
            << QList<ActivityEvent> { ev(Kind::calendar, at(9, 5), at(9, 12), {}, {}, "m1"),
                   ev(Kind::calendar, at(9, 0), at(9, 30), {}, {}, "m2"), window(at(9, 10), at(9, 30), "a", {}, "w") }
            << QStringList { "meeting:m2 09:00:00-09:30:00 [m2]", "meeting:m1 09:05:00-09:12:00 [m1]" };
        // The idle span inside the meeting does not change the result; the one second of the
        // window after 9:30 survives as its own block.
        QTest::newRow("work a second past the meeting keeps that second")
            << QList<ActivityEvent> { ev(Kind::calendar, at(9, 0), at(9, 30), {}, {}, "m"),
                   ev(Kind::idle, at(9, 29), at(9, 30)), window(at(9, 0), at(9, 30, 1), "a", {}, "w") }
            << QStringList { "meeting:m 09:00:00-09:30:00 [m]", "app:a 09:30:00-09:30:01 [w]" };
        // The touching meetings remove 9:05 to 9:20 from the window, so only the 5 minutes after
        // m2 remain.
        QTest::newRow("meetings that only touch leave nothing between them")
            << QList<ActivityEvent> { ev(Kind::calendar, at(9, 0), at(9, 10), {}, {}, "m1"),
                   ev(Kind::calendar, at(9, 10), at(9, 20), {}, {}, "m2"), window(at(9, 5), at(9, 25), "a", {}, "w") }
            << QStringList { "meeting:m1 09:00:00-09:10:00 [m1]", "meeting:m2 09:10:00-09:20:00 [m2]",
                   "app:a 09:20:00-09:25:00 [w]" };
        // Task events neither form blocks nor attach to one.
        QTest::newRow("tasks neither form nor join blocks")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 10), "a", {}, "w"), moment(Kind::task, at(9, 5), "jira") }
            << QStringList { "app:a 09:00:00-09:10:00 [w]" };
    }

    void blocks()
    {
        QFETCH(QList<ActivityEvent>, events);
        QFETCH(QStringList, expected);
        QCOMPARE(Fixtures::summary(Sessionizer::blocks(events)), expected);
    }

    // The same day given in a different order of equal-start events yields the same blocks.
    // The callers hand the events over in whatever order the store and the calendar gave them: every
    // order of the same day must give the same blocks, events and all.
    void isDeterministic()
    {
        // All six starts differ, so every arrangement is distinct. Idle from 9:05 to 9:06 splits
        // c1 in two, which is why c1 is listed twice, and b's 3 minutes beat c's remaining 2, so b
        // labels the block.
        QList<ActivityEvent> events { window(at(9, 0), at(9, 1), "a", {}, "a1"),
            window(at(9, 1), at(9, 4), "b", {}, "b1"), window(at(9, 4), at(9, 7), "c", {}, "c1"),
            ev(Kind::idle, at(9, 5), at(9, 6)), moment(Kind::commit, at(9, 2), "commit"),
            ev(Kind::calendar, at(9, 30), at(10, 0), {}, {}, "standup") };
        const auto first = Sessionizer::blocks(events);
        QCOMPARE(summary(first),
            QStringList(
                { "app:b 09:00:00-09:07:00 [a1,b1,c1,c1,commit]", "meeting:standup 09:30:00-10:00:00 [standup]" }));

        // next_permutation steps from the ascending arrangement to the last one, so it must start
        // from the events sorted by start to visit all of them.
        std::sort(events.begin(), events.end(),
            [](const ActivityEvent& x, const ActivityEvent& y) { return x.start < y.start; });
        const QList<ActivityEvent> sorted = events;
        int orders = 0;
        do {
            ++orders;
            const auto blocks = Sessionizer::blocks(events);
            // Whole blocks are compared, not only their summaries, so event order inside a block
            // must also match.
            if (blocks != first)
                QFAIL(qPrintable(
                    QStringLiteral("order %1 gave %2").arg(orders).arg(summary(blocks).join(QStringLiteral(" | ")))));
        } while (std::next_permutation(events.begin(), events.end(),
            [](const ActivityEvent& x, const ActivityEvent& y) { return x.start < y.start; }));
        // Every arrangement was tried, and the input really was reordered each time.
        QCOMPARE(events, sorted);
        // Six distinct starts give 6! = 720 arrangements; next_permutation returns false after the
        // last and leaves the range sorted again.
        QCOMPARE(orders, 720);
    }
};

TALLYDAY_TEST(SessionizerTest)
#include "SessionizerTest.moc"

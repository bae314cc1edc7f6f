/*
 * Checks DailyDraft::items, which turns a day's activity events into daily log lines, and
 * DailyDraft::duration, which writes seconds as hours and minutes. Each row builds events with the
 * shared fixtures and compares the items written as "status | text"; every item must also carry a
 * non-null id. The rows cover which kinds give lines, how repeats merge, how commits and window
 * time group by project, a 300-second threshold and an eight-line cap.
 */
#include "EventFixtures.h"
#include "TestRegistry.h"

#include "core/DailyDraft.h"

#include <QtTest>

using namespace Fixtures;
using Kind = ActivityEvent::Kind;

namespace {

// Joins the status word and the text so that a whole draft compares as one string list and a
// failure shows readable lines.
QStringList lines(const QList<LogItem>& items)
{
    QStringList result;
    for (const auto& item : items)
        result.append(QStringLiteral("%1 | %2").arg(ItemStatuses::word(item.status), item.text));
    return result;
}

// Every commit falls in the 10 o'clock hour at the given minute. Without a project it lands in the
// "git" group.
ActivityEvent commit(int minute, const QString& title, std::optional<QString> project = std::nullopt)
{
    return moment(Kind::commit, at(10, minute), title, project);
}

} // namespace

class DailyDraftTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void items_data()
    {
        QTest::addColumn<QList<ActivityEvent>>("events");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("nothing") << QList<ActivityEvent> {} << QStringList {};
        QTest::newRow("idle and files give nothing") << QList<ActivityEvent> { ev(Kind::idle, at(9, 0), at(10, 0)),
            moment(Kind::file, at(9, 5), "a.txt") } << QStringList {};
        // The note with equal start and end and no title gives nothing. Lines follow start time,
        // so "하나" at 9:01 comes before "둘" at 9:02.
        QTest::newRow("notes: untitled gives nothing, repeats kept, start order")
            << QList<ActivityEvent> { moment(Kind::note, at(9, 2), "둘"), ev(Kind::note, at(9, 0), at(9, 0)),
                   moment(Kind::note, at(9, 1), "하나"), moment(Kind::note, at(9, 3), "둘") }
            << QStringList { "done | 하나", "done | 둘", "done | 둘" };
        QTest::newRow("meetings: repeats once, untitled, status from title") << QList<ActivityEvent> {
            ev(Kind::calendar, at(9, 0), at(9, 30), {}, {}, "주간 회의"),
            ev(Kind::calendar, at(11, 0), at(11, 30), {}, {}, "주간 회의"), ev(Kind::calendar, at(12, 0), at(12, 30)),
            ev(Kind::calendar, at(13, 0), at(13, 30), {}, {}, "출시 예정 검토")
        } << QStringList { "done | [회의] 주간 회의", "done | [회의] ", "nextWeek | [회의] 출시 예정 검토" };
        // Pay's titles a, b, a, c, d merge to four; three are named and the fourth is counted.
        QTest::newRow("commit group: three titles and the rest counted, repeats once")
            << QList<ActivityEvent> { commit(1, "a", "Pay"), commit(2, "b", "Pay"), commit(3, "a", "Pay"),
                   commit(4, "c", "Pay"), commit(5, "d", "Pay"), commit(6, "a", "Web") }
            << QStringList { "done | [Pay] a, b, c 외 1건", "done | [Web] a" };
        // "PAY" and "pay" form one group named by the later spelling. A task without a project
        // joins the untitled commit under "git".
        QTest::newRow("commits and tasks without project share git; last spelling wins") << QList<ActivityEvent> {
            commit(1, "fix"), moment(Kind::task, at(10, 2), "PAY-1"), commit(3, "x", "PAY"), commit(4, "y", "pay")
        } << QStringList { "done | [git] fix, PAY-1", "done | [pay] x, y" };
        // Big has a commit, so its 20 window minutes give no line, and commit groups come before
        // work lines.
        QTest::newRow("group with commits gets no work line and comes first")
            << QList<ActivityEvent> { window(at(9, 0), at(9, 20), "code", "Big", "x"),
                   window(at(10, 0), at(11, 0), "code", "Pay", "y"), commit(30, "배포", "Big") }
            << QStringList { "done | [Big] 배포", "done | [Pay] code 작업 1시간" };
        // 9:00 to 9:05 is exactly 300 s and is kept. The other window falls 100 ms short and gives
        // nothing.
        QTest::newRow("300 s threshold") << QList<ActivityEvent> { window(at(9, 0), at(9, 5), "a", {}, "Plan"),
            ev(Kind::window, at(10, 0), at(10, 4, 59, 900), "b", "b", "Other") }
                                         << QStringList { "done | [a] Plan" };
        // Four app minutes plus the one minute between the two agent prompts make 5 minutes. The
        // agents' "pay" joins "Pay".
        QTest::newRow("agent time joins the project's time")
            << QList<ActivityEvent> { ev(Kind::app, at(9, 0), at(9, 4), "code", "Code", {}, "Pay"),
                   ev(Kind::agent, at(9, 10), at(9, 10), {}, "claude", "prompt", "pay"),
                   ev(Kind::agent, at(9, 11), at(9, 11), {}, "claude", "prompt", "pay") }
            << QStringList { "done | [Pay] Code 작업 5분" };
        // The 6 minutes come from the gap between the two prompts.
        QTest::newRow("agent-only project: no application name")
            << QList<ActivityEvent> { ev(Kind::agent, at(9, 0), at(9, 0), {}, "claude", "p", "Solo"),
                   ev(Kind::agent, at(9, 6), at(9, 6), {}, "claude", "p", "Solo") }
            << QStringList { "done | [Solo] 작업 6분" };
        // The title equal to the app name is passed over despite its 20 minutes. Of the rest, "이슈
        // 정리" with 6 minutes beats 5, and the line drops the app suffix.
        QTest::newRow("application line names its longest title, not the app's own name")
            << QList<ActivityEvent> { ev(Kind::window, at(9, 0), at(9, 20), "ff", "Firefox", "Firefox"),
                   ev(Kind::window, at(9, 20), at(9, 25), "ff", "Firefox", "계획 - Firefox"),
                   ev(Kind::window, at(9, 25), at(9, 31), "ff", "Firefox", "이슈 정리 - Firefox") }
            << QStringList { "issue | [Firefox] 이슈 정리" };
        // With equal time, "A" sorts before "b 이슈".
        QTest::newRow("equal seconds: ascending key, status from the project name") << QList<ActivityEvent> {
            window(at(9, 0), at(9, 10), "code", "b 이슈"), window(at(10, 0), at(10, 10), "code", "A")
        } << QStringList { "done | [A] code 작업 10분", "issue | [b 이슈] code 작업 10분" };
        // Notes, the meeting and the commit groups take five lines. Of the five work lines, those
        // with 15 and 10 minutes are dropped, and the rest are listed by time, most first.
        QTest::newRow("at most eight lines, work lines of least time go first")
            << QList<ActivityEvent> { moment(Kind::note, at(8, 0), "n1"), moment(Kind::note, at(8, 1), "n2"),
                   ev(Kind::calendar, at(8, 0), at(8, 10), {}, {}, "m1"), commit(1, "c1", "G1"), commit(2, "c2", "G2"),
                   window(at(11, 0), at(11, 10), "x", "P1"), window(at(12, 0), at(12, 20), "x", "P2"),
                   window(at(13, 0), at(13, 30), "x", "P3"), window(at(14, 0), at(14, 15), "x", "P4"),
                   window(at(15, 0), at(15, 25), "x", "P5") }
            << QStringList { "done | n1", "done | n2", "done | [회의] m1", "done | [G1] c1", "done | [G2] c2",
                   "done | [P3] x 작업 30분", "done | [P5] x 작업 25분", "done | [P2] x 작업 20분" };
    }

    void items()
    {
        QFETCH(QList<ActivityEvent>, events);
        QFETCH(QStringList, expected);
        const auto items = DailyDraft::items(events);
        QCOMPARE(lines(items), expected);
        // Each item must get an id of its own making, whatever the input.
        for (const auto& item : items)
            QVERIFY(!item.id.isNull());
    }

    // Minutes are cut toward zero: 59 s and -30 s give 0분, -90 s gives -1분, and NaN gives 0분. A
    // whole hour drops its minutes.
    void duration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << 0.0 << "0분";
        QTest::newRow("59") << 59.0 << "0분";
        QTest::newRow("61") << 61.0 << "1분";
        QTest::newRow("3600") << 3600.0 << "1시간";
        QTest::newRow("3660") << 3660.0 << "1시간 1분";
        QTest::newRow("5400") << 5400.0 << "1시간 30분";
        QTest::newRow("7200") << 7200.0 << "2시간";
        QTest::newRow("36000") << 36000.0 << "10시간";
        QTest::newRow("-90") << -90.0 << "-1분";
        QTest::newRow("-30") << -30.0 << "0분";
        QTest::newRow("not a number") << std::nan("") << "0분";
    }

    void duration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(DailyDraft::duration(seconds), expected);
    }
};

// Registers the class under its own name, so the area's executable can run it alone.
TALLYDAY_TEST(DailyDraftTest)
#include "DailyDraftTest.moc"

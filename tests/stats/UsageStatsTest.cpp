/*
 * Exercises UsageStats, DayStats and StatsStyle through Qt Test slots. Helpers build ActivityEvent
 * lists, either timed application events, zero-length moments or seeded random days, and feed them
 * to UsageStats::make or merge or to DayStats::make. The resulting totals, ranked rows, hour
 * spreads, focus runs and agent time are checked against hand-worked numbers or against separate
 * reference computations built from Sessionizer blocks and ForegroundTime. Each data-driven slot
 * pairs a `_data` method that declares columns and adds rows with a test method that fetches them,
 * so QtTest runs the test once per row. Each inner list passed to make is one day's events, in day
 * order, and UTC is the zone unless a row names another.
 */
#include "TestRegistry.h"
#include "ZoneGuard.h"

#include "core/ForegroundTime.h"
#include "core/Sessionizer.h"
#include "stats/DayStats.h"
#include "stats/StatsStyle.h"
#include "stats/UsageStats.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

using Kind = ActivityEvent::Kind;
using Rows = QList<UsageStats::Row>;

// Passed as the zone to make, so the hour slots of every UTC-built event are its UTC clock hours.
const QTimeZone kUtc = QTimeZone::utc();

// Every test instant shares one month; only the day number changes, so tests spanning days use 10,
// 11, 12 in order.
QDateTime utc(int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute, second), kUtc);
}

// Name and identifier are optional so a test can build an event with neither; such an event is
// expected to show as "?" in the application rows.
ActivityEvent app(const std::optional<QString>& name, const std::optional<QString>& bundle, const QDateTime& start,
    double seconds, const std::optional<QString>& project = std::nullopt)
{
    ActivityEvent event;
    event.kind = Kind::app;
    event.start = start;
    // Seconds become whole milliseconds; a negative length puts end before start, e.g. -60 gives
    // an end one minute before the start, which is how tests build backward events.
    event.end = start.addMSecs(qint64(seconds * 1000));
    event.appName = name;
    event.appBundleID = bundle;
    event.projectHint = project;
    return event;
}

// An application known by name and identifier alike ("A" is "id.A").
ActivityEvent named(
    const QString& name, const QDateTime& start, double seconds, const std::optional<QString>& project = std::nullopt)
{
    // The project defaults to none, so the event counts only toward its application unless a
    // project is passed.
    return app(name, QStringLiteral("id.") + name, start, seconds, project);
}

// Start equals end, so the event has zero length; commits, tasks, notes and agent marks are built
// this way, and externalID is what duplicates are matched on.
ActivityEvent moment(Kind kind, const QDateTime& at, const std::optional<QString>& externalID = std::nullopt)
{
    ActivityEvent event;
    event.kind = kind;
    event.start = at;
    event.end = at;
    event.externalID = externalID;
    return event;
}

double sum(const QList<double>& values)
{
    // Used to check that a day's per-hour minutes times 60 add back up to its recorded seconds.
    double total = 0;
    for (double v : values)
        total += v;
    return total;
}

// Agent time and focus steps read off the sessionizer's work blocks: what a day's partial holds.
std::pair<qint64, QList<DayStats::FocusStep>> fromBlocks(const QList<ActivityEvent>& day)
{
    using Step = DayStats::FocusStep;
    using Case = WorkBlock::Flow::Case;
    // Reference walk built only from Sessionizer output, against which DayStats' own single-pass
    // figures are compared.
    QList<WorkBlock> blocks = Sessionizer::blocks(day);
    // Stable sort so blocks with equal starts keep the sessionizer's order; DayStats::focus is
    // expected to list steps in this same order.
    std::stable_sort(
        blocks.begin(), blocks.end(), [](const WorkBlock& a, const WorkBlock& b) { return a.start < b.start; });
    qint64 agent = 0;
    QList<Step> steps;
    for (const WorkBlock& block : std::as_const(blocks)) {
        // Agent blocks only add to the agent total and never become a focus step, so they cannot
        // split or end a run in the expected list.
        if (block.flow.kind == Case::agent) {
            agent += block.start.msecsTo(block.end);
        } else if (block.flow.kind == Case::meeting) {
            // Meeting steps carry an empty name; only their times matter.
            steps.append({ Step::Kind::meeting, {}, block.start, block.end });
        } else if (block.flow.kind == Case::project) {
            steps.append({ Step::Kind::project, block.flow.name, block.start, block.end });
        } else {
            // An application block's flow name is an identifier; the step takes the display name
            // of the first event carrying that identifier, and keeps the identifier when no event
            // matches or the matching event has no name.
            QString name = block.flow.name;
            for (const ActivityEvent& event : block.events) {
                if (event.appBundleID == block.flow.name) {
                    name = event.appName.value_or(name);
                    break;
                }
            }
            steps.append({ Step::Kind::app, name, block.start, block.end });
        }
    }
    return { agent, steps };
}

// How a made-up day leans.
enum class DayShape { mixed, noCuts, shortStints, momentsWithApps };

// A day of a few hundred events from a seed, made to meet the sessionizer's edges: gaps and
// detours near five minutes, blocks past half an hour, one application under two names or none,
// projects differing in case, meetings and idle stretches over the work (a few of them backwards),
// overlapping and empty events, agents near a quarter of an hour apart, and events reaching over
// midnight. Moments carry an application only in their own shape, short stints tie detours with
// the block they leave.
QList<ActivityEvent> randomDay(quint32 seed, DayShape shape)
{
    // Seeded so every data row rebuilds the same day on every run and a failing seed can be rerun
    // alone.
    QRandomGenerator random(seed);
    // The empty entry lets some events carry an empty identifier rather than none, which the
    // sessionizer treats as a distinct value.
    const QStringList bundles { "id.code", "id.web", "id.chat", "" };
    const QStringList names { "Code", "Web", "Chat", "Other" };
    // "web" and "Web" differ only in case, so project grouping and first-met spelling are
    // exercised.
    const QStringList projects { "web", "Web", "billing", "ops" };
    // Gaps in seconds sit on both sides of 60, 300 and 900 (59/60/61, 299/300/301, 899/900/901) so
    // every threshold is hit from below, at and above.
    const QList<int> gaps = shape == DayShape::shortStints
        ? QList<int> { 0, 30, 60, 120, 240, 300, 400 }
        : QList<int> { 0, 5, 59, 60, 61, 240, 299, 300, 301, 600, 899, 900, 901, 2400 };
    // Agent spacing straddles a quarter of an hour (899, 900, 901 s), testing whether neighbouring
    // agent marks join into one stretch.
    const QList<int> agentGaps { 60, 899, 900, 901, 1800 };
    QList<ActivityEvent> day;
    // Starts between 18:00 and 22:00 on day 10; with 300 events of up to 2400 s steps the day
    // usually runs past midnight.
    QDateTime at = utc(10, 22).addSecs(-qint64(random.bounded(4 * 3600)));
    QDateTime agentAt = at;
    for (int i = 0; i < 300; ++i) {
        ActivityEvent event;
        const int draw = int(random.bounded(100));
        // Draws 0–69 are application or window events (odd draws applications), 70–75 calendar,
        // 76–81 idle, 82–89 agent, 90–93 commit, 94–96 file, 97–99 note.
        event.kind = draw < 70 ? (draw % 2 ? Kind::app : Kind::window)
            : draw < 76        ? Kind::calendar
            : draw < 82        ? Kind::idle
            : draw < 90        ? Kind::agent
            : draw < 94        ? Kind::commit
            : draw < 97        ? Kind::file
                               : Kind::note;
        // With no cuts, meetings and idle become window events so blocks are only split by gaps
        // and detours.
        if (shape == DayShape::noCuts && (event.kind == Kind::calendar || event.kind == Kind::idle))
            event.kind = Kind::window;
        const int app = int(random.bounded(bundles.size()));
        // An empty identifier is kept only half the time; the other half leaves the event with no
        // identifier at all.
        if (!bundles[app].isEmpty() || random.bounded(2))
            event.appBundleID = bundles[app];
        if (app < names.size() && random.bounded(8))
            event.appName = random.bounded(10) ? names[app] : names[app] + QStringLiteral(" 2");
        if (random.bounded(3) == 0)
            event.projectHint = projects[random.bounded(projects.size())];
        const bool moment = event.kind == Kind::agent || event.kind == Kind::commit || event.kind == Kind::file
            || event.kind == Kind::note;
        // Commits, files and notes lose their identifier except in the momentsWithApps shape;
        // agent marks keep theirs.
        if (moment && event.kind != Kind::agent && shape != DayShape::momentsWithApps)
            event.appBundleID.reset();
        // Blocks with no identifier among their pieces are named by what is attached to them.
        if (!moment && shape == DayShape::momentsWithApps && random.bounded(2))
            event.appBundleID.reset();
        // Agent marks advance on their own clock, independent of the main cursor, so they land
        // inside, between or after other events.
        if (event.kind == Kind::agent) {
            agentAt = agentAt.addSecs(agentGaps[random.bounded(agentGaps.size())]);
            event.start = event.end = agentAt;
            day.append(event);
            continue;
        }
        // Mostly forward, sometimes back over what came before.
        at = at.addSecs(random.bounded(6) ? gaps[random.bounded(gaps.size())] : -qint64(random.bounded(1800)));
        event.start = at;
        // Moments have zero length; short stints last 30, 60, 120 or 240 s; otherwise one event in
        // twenty is 30 s backward and the rest take a gap length.
        qint64 length = moment               ? 0
            : shape == DayShape::shortStints ? 30 * (1 << random.bounded(4))
            : random.bounded(20) == 0        ? -30
                                             : gaps[random.bounded(gaps.size())];
        // Meetings and idle last 1 to 49 minutes (60–2940 s), and one in fifteen is negative, i.e.
        // ends before it starts.
        if (event.kind == Kind::calendar || event.kind == Kind::idle)
            length = (random.bounded(15) ? 60 : -60) * qint64(random.bounded(1, 50));
        event.end = at.addSecs(length);
        // Only ordinary events push the cursor to their end, so meetings and idle lie over the
        // work that follows them; std::max keeps a backward event from pulling the cursor back.
        if (!moment && event.kind != Kind::calendar && event.kind != Kind::idle)
            at = std::max(at, event.end);
        day.append(event);
    }
    return day;
}

} // namespace

// Lets QTest columns and QFETCH carry a list of days and a DayShape.
Q_DECLARE_METATYPE(QList<QList<ActivityEvent>>)
Q_DECLARE_METATYPE(DayShape)

class UsageStatsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noDaysGiveEmptyStatistics()
    {
        // With no days every figure is zero or empty, yet commitsByHour still has all 24 slots,
        // and there is no longest focus.
        const UsageStats stats = UsageStats::make({}, kUtc);
        QCOMPARE(stats.recorded, 0.0);
        QCOMPARE(stats.agent, 0.0);
        QCOMPARE(stats.commits + stats.tasks + stats.switches, 0);
        QVERIFY(stats.apps.isEmpty() && stats.projects.isEmpty());
        QVERIFY(stats.minutesByDayHour.isEmpty() && stats.recordedByDay.isEmpty() && stats.segmentsByDay.isEmpty());
        QCOMPARE(stats.commitsByHour, QList<int>(24, 0));
        QVERIFY(!stats.longestFocus);
    }

    void everyDayKeepsItsPlace()
    {
        // The empty middle day still has its row of 24 zero minutes, its 0 and its empty stints.
        const UsageStats stats
            = UsageStats::make({ { named("A", utc(10, 9), 600) }, {}, { named("B", utc(12, 9), 300) } }, kUtc);
        // Three rows although the middle day had no events: the row index is the day's position in
        // the input.
        QCOMPARE(stats.minutesByDayHour.size(), 3);
        QCOMPARE(stats.minutesByDayHour[1], QList<double>(24, 0.0));
        QCOMPARE(stats.recordedByDay, (QList<double> { 600, 0, 300 }));
        QVERIFY(stats.segmentsByDay[1].isEmpty());
        QCOMPARE(stats.recorded, 900.0);
    }

    void onlyForegroundEventsCount()
    {
        // The system application's 600 s and the note moment are expected to contribute no
        // recorded time.
        QList<ActivityEvent> day { app("Login", "com.apple.loginwindow", utc(10, 9), 600),
            moment(Kind::note, utc(10, 9, 5)), named("A", utc(10, 10), 120) };
        ActivityEvent meeting = named("Meet", utc(10, 11), 1800);
        // A calendar event with an application name still counts toward no application.
        meeting.kind = Kind::calendar;
        day.append(meeting);
        day.append(app(std::nullopt, std::nullopt, utc(10, 12), 60));
        const UsageStats stats = UsageStats::make({ day }, kUtc);
        // Only A's 120 s and the nameless event's 60 s count, so recorded is 180 and switching
        // from A to "?" is the single switch.
        QCOMPARE(stats.apps, (Rows { { "A", 120 }, { "?", 60 } }));
        QCOMPARE(stats.recorded, 180.0);
        QCOMPARE(stats.switches, 1);
        QCOMPARE(stats.segmentsByDay[0].size(), 2);
        // "?" has no identifier to map; the system application is not looked at.
        QCOMPARE(stats.bundleOfApp, (QHash<QString, QString> { { "A", "id.A" } }));
        // Three recorded minutes across the hour slots times 60 gives back the 180 s.
        QCOMPARE(sum(stats.minutesByDayHour[0]) * 60, 180.0);
    }

    void bundleOfAppTakesTheLatest()
    {
        // Beta is seen with b.one on day 10 and b.two on day 11; the later identifier wins. An
        // event with no name is keyed by its identifier.
        const UsageStats stats = UsageStats::make(
            { { app("Beta", "b.one", utc(10, 9), 60) },
                { app("Beta", "b.two", utc(11, 9), 60), app(std::nullopt, "only.id", utc(11, 10), 60) } },
            kUtc);
        QCOMPARE(stats.bundleOfApp.value("Beta"), QStringLiteral("b.two"));
        QCOMPARE(stats.bundleOfApp.value("only.id"), QStringLiteral("only.id"));
    }

    void switches_data()
    {
        QTest::addColumn<QList<QList<ActivityEvent>>>("days");
        QTest::addColumn<int>("switches");
        QTest::addColumn<QStringList>("segments");
        // Switches count name changes between consecutive segments: A→A none, A→B and B→A two.
        QTest::newRow("A A B A") << QList<QList<ActivityEvent>> { { named("A", utc(10, 9), 60),
            named("A", utc(10, 9, 1), 60), named("B", utc(10, 9, 2), 60), named("A", utc(10, 9, 3), 60) } }
                                 << 2 << QStringList { "A", "A", "B", "A" };
        // The last segment of one day and the first of the next still count as one switch.
        QTest::newRow("across days") << QList<QList<ActivityEvent>> { { named("A", utc(10, 9), 60) },
            { named("B", utc(11, 9), 60) } }
                                     << 1 << QStringList { "A", "B" };
        // Segments are ordered by start, giving A(9:00) B(9:01) B(9:02) A(9:03) and two switches.
        QTest::newRow("out of order") << QList<QList<ActivityEvent>> { { named("A", utc(10, 9, 3), 60),
            named("B", utc(10, 9, 1), 60), named("A", utc(10, 9), 60), named("B", utc(10, 9, 2), 60) } }
                                      << 2 << QStringList { "A", "B", "B", "A" };
        // B at 8:00 comes first; B and A both at 9:00 keep their input order, so B B A gives one
        // switch.
        QTest::newRow("equal starts keep their order") << QList<QList<ActivityEvent>> {
            { named("B", utc(10, 9), 60), named("A", utc(10, 9), 60), named("B", utc(10, 8), 60) }
        } << 1 << QStringList { "B", "B", "A" };
    }

    void switches()
    {
        QFETCH(QList<QList<ActivityEvent>>, days);
        QFETCH(int, switches);
        QFETCH(QStringList, segments);
        const UsageStats stats = UsageStats::make(days, kUtc);
        QCOMPARE(stats.switches, switches);
        QStringList names;
        // Segment names of all days are joined in day order to compare with the expected sequence.
        for (const auto& day : stats.segmentsByDay)
            for (const auto& segment : day)
                names.append(segment.app);
        QCOMPARE(names, segments);
    }

    void commitsAndTasks_data()
    {
        QTest::addColumn<QList<QList<ActivityEvent>>>("days");
        QTest::addColumn<int>("commits");
        QTest::addColumn<int>("tasks");
        QTest::addColumn<int>("commitsAtNine");
        // The same identifier on two days counts as one commit, but both land in the nine o'clock
        // slot, so the hour histogram counts every event.
        QTest::newRow("same id on two days") << QList<QList<ActivityEvent>> {
            { moment(Kind::commit, utc(10, 9), "c1") }, { moment(Kind::commit, utc(11, 9, 30), "c1") }
        } << 1 << 0 << 2;
        // Commits with no identifier cannot be matched, so each one counts.
        QTest::newRow("no ids count every time")
            << QList<QList<ActivityEvent>> { { moment(Kind::commit, utc(10, 9)), moment(Kind::commit, utc(10, 9, 1)) } }
            << 2 << 0 << 2;
        // T-1 twice and T-2 once give two tasks; the commit reusing T-2 at 14:00 is expected to
        // add no commit and nothing at nine.
        QTest::newRow("tasks apart from commits") << QList<QList<ActivityEvent>> {
            { moment(Kind::task, utc(10, 9), "T-1"), moment(Kind::task, utc(10, 10), "T-1"),
                moment(Kind::task, utc(10, 11), "T-2"), moment(Kind::commit, utc(10, 14), "T-2") }
        } << 0 << 2 << 0;
    }

    void commitsAndTasks()
    {
        QFETCH(QList<QList<ActivityEvent>>, days);
        QFETCH(int, commits);
        QFETCH(int, tasks);
        QFETCH(int, commitsAtNine);
        const UsageStats stats = UsageStats::make(days, kUtc);
        QCOMPARE(stats.commits, commits);
        QCOMPARE(stats.tasks, tasks);
        QCOMPARE(stats.commitsByHour.size(), 24);
        QCOMPARE(stats.commitsByHour[9], commitsAtNine);
    }

    void hourSpreading_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QList<int>>("hours");
        QTest::addColumn<QList<double>>("minutes");
        const QTimeZone seoul("Asia/Seoul");
        const QTimeZone berlin("Europe/Berlin");
        // 09:50 for 30 minutes puts 10 minutes in slot 9 and 20 in slot 10.
        QTest::newRow("09:50-10:20") << "Asia/Seoul" << QDateTime(QDate(2025, 3, 10), QTime(9, 50), seoul) << 1800.0
                                     << QList<int> { 9, 10 } << QList<double> { 10, 20 };
        // 23:30 for an hour gives 30 minutes to slot 23 and 30 to slot 0 of the same day's row
        // rather than to a next day.
        QTest::newRow("past midnight stays in its day")
            << "Asia/Seoul" << QDateTime(QDate(2025, 3, 10), QTime(23, 30), seoul) << 3600.0 << QList<int> { 23, 0 }
            << QList<double> { 30, 30 };
        // 30 March 2025: clocks go from 2:00 to 3:00; an hour from 1:30 covers 1:30-2:00 and 3:00-3:30.
        QTest::newRow("Berlin spring forward") << "Europe/Berlin" << QDateTime(QDate(2025, 3, 30), QTime(1, 30), berlin)
                                               << 3600.0 << QList<int> { 1, 3 } << QList<double> { 30, 30 };
        // 26 October 2025: 3:00 becomes 2:00 again; two real hours from 1:30 give slot 2 ninety minutes.
        QTest::newRow("Berlin fall back") << "Europe/Berlin" << QDateTime(QDate(2025, 10, 26), QTime(1, 30), berlin)
                                          << 7200.0 << QList<int> { 1, 2 } << QList<double> { 30, 90 };
        // A negative length spreads nothing over the hours.
        QTest::newRow("ends before it starts") << "Asia/Seoul" << QDateTime(QDate(2025, 3, 10), QTime(9, 0), seoul)
                                               << -60.0 << QList<int> {} << QList<double> {};
    }

    void hourSpreading()
    {
        QFETCH(QString, zone);
        QFETCH(QDateTime, start);
        QFETCH(double, seconds);
        QFETCH(QList<int>, hours);
        QFETCH(QList<double>, minutes);
        const UsageStats stats
            = UsageStats::make({ { named("A", start.toUTC(), seconds) } }, QTimeZone(zone.toLatin1()));
        // Expected row: 24 zeros, with the listed hours set to the listed minutes.
        QList<double> expected(24, 0.0);
        for (int i = 0; i < hours.size(); ++i)
            expected[hours[i]] = minutes[i];
        for (int h = 0; h < 24; ++h)
            QVERIFY2(qAbs(stats.minutesByDayHour[0][h] - expected[h]) < 1e-9, qPrintable(QString::number(h)));
        // Every second lands in the day's row, and a backward event still counts its length.
        QCOMPARE(stats.recordedByDay[0], seconds);
        // Only a forward event is checked to sum back to its length; the backward one has an empty
        // row.
        if (seconds > 0)
            QVERIFY(qAbs(sum(stats.minutesByDayHour[0]) * 60 - seconds) < 1e-6);
    }

    void focus_data()
    {
        QTest::addColumn<QList<ActivityEvent>>("day");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        // A project block and an application block of the same name ("Code"), which the sessionizer
        // never merges itself: the statistics join them into one run across a gap of at most 60 s.
        QTest::newRow("gap of 60 s joins")
            << QList<ActivityEvent> { named("Editor", utc(10, 9), 1800, "Code"), named("Code", utc(10, 9, 31), 1740) }
            << "Code" << utc(10, 9) << utc(10, 10);
        // A 61 s gap splits the runs; both last 1800 s, and the earlier one is kept.
        QTest::newRow("gap of 61 s splits, the first of equals stays") << QList<ActivityEvent> {
            named("Editor", utc(10, 9), 1800, "Code"), named("Code", utc(10, 9, 31, 1), 1800)
        } << "Code" << utc(10, 9) << utc(10, 9, 30);
        // The second run is one second longer, so it wins: 9:31:01 plus 1801 s ends at 10:01:02.
        QTest::newRow("the longer of two runs") << QList<ActivityEvent> { named("Editor", utc(10, 9), 1800, "Code"),
            named("Code", utc(10, 9, 31, 1), 1801) }
                                                << "Code" << utc(10, 9, 31, 1) << utc(10, 10, 1, 2);
        // The agent mark falls in the gap; the run still goes from 9:00 to the later block's end
        // at 10:00:40.
        QTest::newRow("an agent block between does not split")
            << QList<ActivityEvent> { named("Editor", utc(10, 9), 1800, "Code"),
                   moment(Kind::agent, utc(10, 9, 30, 20)), named("Code", utc(10, 9, 30, 40), 1800) }
            << "Code" << utc(10, 9) << utc(10, 10, 0, 40);
        // The run is named by the application's display name, not its identifier, and lasts 40
        // minutes.
        QTest::newRow("an application block is named by its first event")
            << QList<ActivityEvent> { app("Firefox", "org.mozilla.firefox", utc(10, 14), 2400) } << "Firefox"
            << utc(10, 14) << utc(10, 14, 40);
    }

    void focus()
    {
        QFETCH(QList<ActivityEvent>, day);
        QFETCH(QString, name);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        const UsageStats stats = UsageStats::make({ day }, kUtc);
        QVERIFY(stats.longestFocus);
        QCOMPARE(stats.longestFocus->name, name);
        QCOMPARE(stats.longestFocus->start, start);
        QCOMPARE(stats.longestFocus->end, end);
    }

    void meetingSplitsARun()
    {
        // A 30 s meeting at 9:30:10 sits between a 30-minute project block and a 20-minute
        // application block of the same name.
        ActivityEvent meeting = named("Zoom", utc(10, 9, 30, 10), 30);
        meeting.kind = Kind::calendar;
        meeting.title = QStringLiteral("회의");
        const UsageStats stats = UsageStats::make(
            { { named("Editor", utc(10, 9), 1800, "Code"), meeting, named("Code", utc(10, 9, 30, 50), 1200) } }, kUtc);
        QVERIFY(stats.longestFocus);
        // The run stops at the meeting, so the longer first part ending at 9:30 is the longest
        // focus.
        QCOMPARE(stats.longestFocus->end, utc(10, 9, 30));
    }

    void runsNeverSpanDays()
    {
        // Day 10 runs 40 minutes to midnight and day 11 runs 30 minutes from midnight; together
        // they would make 70.
        const UsageStats stats = UsageStats::make(
            { { named("Code", utc(10, 23, 20), 2400, "web") }, { named("Code", utc(11, 0), 1800, "web") } }, kUtc);
        QCOMPARE(stats.longestFocus->start, utc(10, 23, 20));
        // The runs stay apart, so the 40-minute one on day 10 is the longest.
        QCOMPARE(stats.longestFocus->end, utc(11, 0));
    }

    // Each day's partial keeps its focus steps unnamed: the run of a later day takes the spelling
    // the whole period met first, as the project row does.
    void aLaterDaysFocusTakesThePeriodsSpelling()
    {
        // Day 10 spells the project "Web" for 10 minutes, day 11 "web" for an hour.
        const UsageStats stats = UsageStats::make(
            { { named("Code", utc(10, 9), 600, "Web") }, { named("Code", utc(11, 9), 3600, "web") } }, kUtc);
        QVERIFY(stats.longestFocus);
        // The longest run is day 11's, yet it carries day 10's spelling.
        QCOMPARE(stats.longestFocus->name, QStringLiteral("Web"));
        QCOMPARE(stats.longestFocus->start, utc(11, 9));
        QCOMPARE(stats.projects.first().name, QStringLiteral("Web"));
    }

    // A day's agent time and focus steps, worked out in one walk, agree with the sessionizer's
    // blocks on days made to meet every edge of its rules.
    void partialsAgreeWithTheBlocks_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<DayShape>("shape");
        // Four shapes times fifteen seeds give sixty rows.
        const QList<std::pair<DayShape, const char*>> shapes { { DayShape::mixed, "mixed" },
            { DayShape::noCuts, "no meetings or idle" }, { DayShape::shortStints, "short stints" },
            // Moments with an application can name the block the sessionizer attaches them to.
            { DayShape::momentsWithApps, "moments with applications" } };
        for (const auto& [shape, name] : shapes) {
            for (quint32 seed = 1; seed <= 15; ++seed)
                QTest::addRow("%s, seed %u", name, seed) << seed << shape;
        }
    }

    void partialsAgreeWithTheBlocks()
    {
        QFETCH(quint32, seed);
        QFETCH(DayShape, shape);
        const QList<ActivityEvent> day = randomDay(seed, shape);
        // Reference figures from the sessionizer, compared with DayStats' own below.
        const auto [agent, steps] = fromBlocks(day);
        const DayStats stats = DayStats::make(day, kUtc);
        // Agent milliseconds must match exactly; step counts are checked before steps so indexing
        // stays in range.
        QCOMPARE(stats.agentMs, agent);
        QCOMPARE(stats.focus.size(), steps.size());
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const auto& got = stats.focus[i];
            // Each step must equal its reference; the message prints both names and ISO times to
            // locate the first difference.
            QVERIFY2(got == steps[i],
                qPrintable(
                    QStringLiteral("step %1: %2 %3–%4, expected %5 %6–%7")
                        .arg(i)
                        .arg(got.name, got.start.toString(Qt::ISODate), got.end.toString(Qt::ISODate), steps[i].name,
                            steps[i].start.toString(Qt::ISODate), steps[i].end.toString(Qt::ISODate))));
        }
    }

    // A kept closed day holds only its figures, yet a period merged from kept days shows what their
    // events give (but the stints, which only a period of today alone draws), whatever the days
    // before it spell its projects as: a project joins an application's run only where the period
    // spells it as the application is named, and two spellings of one project join only where the
    // period spells it at all.
    void keptDaysMergeAsTheirEvents_data()
    {
        QTest::addColumn<QList<QList<ActivityEvent>>>("days");
        // Ten minutes of the application "Code", then twenty of the project "code" in an editor.
        const QList<ActivityEvent> codeDay { named("Editor", utc(11, 9), 1200, "code"),
            named("Code", utc(11, 8, 49), 600) };
        // One day alone: its project "code" stays apart from the application "Code".
        QTest::newRow("the day's own spelling keeps the project apart") << QList<QList<ActivityEvent>> { codeDay };
        // An earlier day names the application "Code", so the project spelled "code" joins the
        // application's run.
        QTest::newRow("an earlier day spells it as the application")
            << QList<QList<ActivityEvent>> { { named("Code", utc(10, 9), 60) }, codeDay };
        // An earlier day spells the project "CODE", not as the application is named, so no join
        // follows.
        QTest::newRow("an earlier day spells it otherwise")
            << QList<QList<ActivityEvent>> { { named("Editor", utc(10, 9), 60, "CODE") }, codeDay };
        // Two spellings of a project only a system application's events carry.
        const QList<ActivityEvent> systemDay { app("Login", "com.apple.loginwindow", utc(11, 9), 1200, "Ops"),
            app("Login", "com.apple.loginwindow", utc(11, 9, 20, 30), 1200, "ops") };
        QTest::newRow("a project no day spells") << QList<QList<ActivityEvent>> { systemDay };
        // A later day spells the project "OPS", which lets the two spellings join.
        QTest::newRow("a project another day spells")
            << QList<QList<ActivityEvent>> { systemDay, { named("Editor", utc(12, 9), 60, "OPS") } };
        // Twelve seeds, three days each; seeds seed*3+day never repeat across rows (1 gives 3, 4,
        // 5; 2 gives 6, 7, 8), and the third day is momentsWithApps.
        for (quint32 seed = 1; seed <= 12; ++seed) {
            QList<QList<ActivityEvent>> days;
            for (quint32 day = 0; day < 3; ++day)
                days.append(randomDay(seed * 3 + day, day == 2 ? DayShape::momentsWithApps : DayShape::mixed));
            QTest::addRow("seed %u", seed) << days;
            // Reversing the days changes which spelling the period meets first, and the merge must
            // still agree.
            std::reverse(days.begin(), days.end());
            QTest::addRow("seed %u, days reversed", seed) << days;
        }
    }

    void keptDaysMergeAsTheirEvents()
    {
        QFETCH(QList<QList<ActivityEvent>>, days);
        QList<DayStats> made;
        QList<DayStats> kept;
        for (const QList<ActivityEvent>& day : std::as_const(days)) {
            // Each day is kept twice: once with all its parts, once cut to figures only.
            made.append(DayStats::make(day, kUtc));
            kept.append(made.last());
            kept.last().keepFiguresOnly();
            // Cutting a day sets focusInCases and empties its focus steps and segments.
            QVERIFY(kept.last().focusInCases && kept.last().focus.isEmpty() && kept.last().segments.isEmpty());
        }
        UsageStats expected = UsageStats::merge(made);
        const UsageStats got = UsageStats::merge(kept);
        // Longest focus is compared field by field first, so a mismatch names the field before the
        // whole-object check.
        QCOMPARE(got.longestFocus.has_value(), expected.longestFocus.has_value());
        if (expected.longestFocus) {
            QCOMPARE(got.longestFocus->name, expected.longestFocus->name);
            QCOMPARE(got.longestFocus->start, expected.longestFocus->start);
            QCOMPARE(got.longestFocus->end, expected.longestFocus->end);
        }
        // Kept days carry no segments, so the expected period is given one empty segment list per
        // day before comparing everything else.
        expected.segmentsByDay = QList<QList<UsageStats::Segment>>(days.size());
        QVERIFY(got == expected);
    }

    // An application block none of whose events carry its identifier takes the name of the first
    // commit, file change or note that falls to it with the identifier; a moment goes to the
    // nearest block, agent stretches included, the earlier of two equally near ones.
    void momentsNameABlockWithoutIdentifier_data()
    {
        QTest::addColumn<QDateTime>("commitAt");
        QTest::addColumn<QString>("name");
        // The block runs 9:00–9:20 and an agent mark sits at 9:30; a commit at 9:10 lies inside
        // the block and names it.
        QTest::newRow("inside the block") << utc(10, 9, 10) << "Git";
        // At 9:29 the commit is 9 minutes from the block and 1 from the agent, so it goes to the
        // agent and the block keeps its empty name.
        QTest::newRow("nearer the agent") << utc(10, 9, 29) << "";
        // At 9:25 both are 5 minutes away; the earlier, the block, takes it.
        QTest::newRow("as near as the agent") << utc(10, 9, 25) << "Git";
        QTest::newRow("nearer the block") << utc(10, 9, 21) << "Git";
    }

    void momentsNameABlockWithoutIdentifier()
    {
        QFETCH(QDateTime, commitAt);
        QFETCH(QString, name);
        ActivityEvent commit = moment(Kind::commit, commitAt, QStringLiteral("c1"));
        // The commit carries the same empty identifier as the block's flow, so it can name the
        // block.
        commit.appBundleID = QString();
        commit.appName = QStringLiteral("Git");
        // A bundle-less application: the block's flow has the empty identifier, which no event has.
        const QList<ActivityEvent> day { app("Other", std::nullopt, utc(10, 9), 1200), commit,
            moment(Kind::agent, utc(10, 9, 30)) };
        const DayStats stats = DayStats::make(day, kUtc);
        // DayStats must agree with the sessionizer walk before its single step's name is checked.
        QCOMPARE(stats.focus, fromBlocks(day).second);
        QCOMPARE(stats.focus.size(), 1);
        QCOMPARE(stats.focus.first().name, name);
    }

    void agentTime()
    {
        const UsageStats stats
            = UsageStats::make({ { moment(Kind::agent, utc(10, 9)), moment(Kind::agent, utc(10, 9, 10)) },
                                   { named("A", utc(11, 9), 60) } },
                kUtc);
        // Two agent marks ten minutes apart on day 10 are expected to give 600 s of agent time;
        // day 11 adds none.
        QCOMPARE(stats.agent, 600.0);
    }

    void ranking()
    {
        // Ties go by name; projects that differ in case are one row named as first met.
        const UsageStats stats
            = UsageStats::make({ { named("Beta", utc(10, 9), 120, "Web"), named("Gamma", utc(10, 10), 300),
                                     named("Zero", utc(10, 11), 0) },
                                   { named("Alpha", utc(11, 9), 60, "web"), named("Alpha", utc(11, 10), 60, "api"),
                                       named("Beta", utc(11, 11), 0, "api") } },
                kUtc);
        // Gamma 300; Alpha 60+60 = 120 ties Beta 120+0 and ranks first by name; Zero's 0 s leaves
        // it out.
        QCOMPARE(stats.apps, (Rows { { "Gamma", 300 }, { "Alpha", 120 }, { "Beta", 120 } }));
        // "Web" 120 plus "web" 60 make one 180 s row under the first spelling; api has 60 plus a
        // zero-length event.
        QCOMPARE(stats.projects, (Rows { { "Web", 180 }, { "api", 60 } }));
        // 120 + 300 + 0 + 60 + 60 + 0 = 540 s.
        QCOMPARE(stats.recorded, 540.0);
    }

    void projectTiesFollowTheLowerCasedKey()
    {
        // "b" and "A" tie: ranked by their keys "a" < "b", whatever their spelling.
        const UsageStats stats
            = UsageStats::make({ { named("X", utc(10, 9), 60, "b"), named("X", utc(10, 10), 60, "A") } }, kUtc);
        QCOMPARE(stats.projects, (Rows { { "A", 60 }, { "b", 60 } }));
    }

    void totalsAgreeWithForegroundTime()
    {
        // Generated days of mixed applications, spellings, projects, system applications and kinds:
        // the rows are the foreground totals of the joined lists, ranked.
        QRandomGenerator random(5);
        const QStringList names { "Code", "code", "Firefox", "?", "" };
        const QStringList bundles { "id.code", "com.apple.dock", "", "id.fire" };
        const QStringList projects { "Web", "web", "API", "api", "Code" };
        QList<QList<ActivityEvent>> days(3);
        for (auto& day : days) {
            for (int i = 0; i < 300; ++i) {
                const int pick = int(random.bounded(6));
                auto event = app(pick == 5 ? std::nullopt : std::optional<QString>(names[pick % names.size()]),
                    random.bounded(5) == 0 ? std::nullopt : std::optional<QString>(bundles[random.bounded(4)]),
                    utc(10, 9).addSecs(random.bounded(40000)), random.bounded(600) - 20,
                    random.bounded(2) ? std::optional<QString>(projects[random.bounded(5)]) : std::nullopt);
                if (random.bounded(7) == 0)
                    event.kind = Kind::note;
                day.append(event);
            }
        }
        QList<ActivityEvent> all;
        for (const auto& day : days)
            all += day;
        // The reference totals are taken over all days joined into one list.
        const ForegroundTime time(all);
        const UsageStats stats = UsageStats::make(days, kUtc);

        Rows apps;
        // Only positive totals become rows, ranked by seconds descending and then by name, as
        // UsageStats ranks.
        for (const QString& name : time.secondsByApp.names())
            if (time.secondsByApp.value(name) > 0)
                apps.append({ name, time.secondsByApp.value(name) });
        std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
            return a.seconds != b.seconds ? a.seconds > b.seconds : a.name < b.name;
        });
        QCOMPARE(stats.apps.size(), apps.size());
        for (qsizetype i = 0; i < apps.size(); ++i) {
            QCOMPARE(stats.apps[i].name, apps[i].name);
            // Seconds are compared within a tolerance since both are summed from doubles.
            QVERIFY(qAbs(stats.apps[i].seconds - apps[i].seconds) < 1e-6);
        }
        Rows projectRows;
        for (const QString& key : time.secondsByProject.names())
            if (time.secondsByProject.value(key) > 0)
                projectRows.append({ key, time.secondsByProject.value(key) });
        std::sort(projectRows.begin(), projectRows.end(), [](const auto& a, const auto& b) {
            return a.seconds != b.seconds ? a.seconds > b.seconds : a.name < b.name;
        });
        QCOMPARE(stats.projects.size(), projectRows.size());
        for (qsizetype i = 0; i < projectRows.size(); ++i)
            QCOMPARE(stats.projects[i].name, time.nameOfKey.value(projectRows[i].name));
    }

    void top_data()
    {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<Rows>("expected");
        // Rows are named a, b, c… in the order of the seconds given.
        const auto rowsOf = [](QList<double> seconds) {
            Rows rows;
            for (int i = 0; i < seconds.size(); ++i)
                rows.append({ QString(QChar('a' + i)), seconds[i] });
            return rows;
        };
        // top(rows, 8, 60) keeps rows of at least 60 s and folds the rest into one row: 30 s folds
        // alone.
        QTest::newRow("small rows fold") << rowsOf({ 120, 90, 30 })
                                         << Rows { { "a", 120 }, { "b", 90 }, { "기타", 30 } };
        Rows ten = rowsOf({ 900, 800, 700, 600, 500, 400, 300, 200, 100, 60 });
        // Ten large rows: seven are kept and 200+100+60 = 360 folds, so eight rows show.
        QTest::newRow("ten large rows") << ten << (ten.mid(0, 7) << UsageStats::Row { "기타", 360 });
        Rows eight = rowsOf({ 900, 800, 700, 600, 500, 400, 300, 200, 20, 10 });
        // Eight large rows stay whole; the two small ones fold into 30.
        QTest::newRow("eight large then small") << eight << (eight.mid(0, 8) << UsageStats::Row { "기타", 30 });
        QTest::newRow("all large, few") << rowsOf({ 90, 60 }) << rowsOf({ 90, 60 });
        QTest::newRow("empty") << Rows {} << Rows {};
        // A zero-second rest makes no fold row.
        QTest::newRow("small rest of nothing") << (rowsOf({ 90 }) << UsageStats::Row { "z", 0 }) << rowsOf({ 90 });
        // All nine are under 60 s, so everything folds into one 180 s row.
        QTest::newRow("nine small rows") << rowsOf({ 50, 40, 30, 20, 10, 9, 8, 7, 6 }) << Rows { { "기타", 180 } };
    }

    void top()
    {
        QFETCH(Rows, rows);
        QFETCH(Rows, expected);
        QCOMPARE(UsageStats::top(rows, 8, 60), expected);
    }

    void periodDays_data()
    {
        QTest::addColumn<QString>("period");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("today") << "today" << QDate(2025, 3, 12) << QDate(2025, 3, 12) << 1;
        // A week starts on Monday: a Wednesday gives three days from the Monday before, a Monday
        // one day, a Sunday seven.
        QTest::newRow("this week on a Wednesday") << "thisWeek" << QDate(2025, 3, 12) << QDate(2025, 3, 10) << 3;
        QTest::newRow("this week on a Monday") << "thisWeek" << QDate(2025, 3, 10) << QDate(2025, 3, 10) << 1;
        QTest::newRow("this week on a Sunday") << "thisWeek" << QDate(2025, 3, 16) << QDate(2025, 3, 10) << 7;
        // Last week is the seven days from the previous Monday, even when it starts in the
        // previous year.
        QTest::newRow("last week") << "lastWeek" << QDate(2025, 3, 12) << QDate(2025, 3, 3) << 7;
        QTest::newRow("last week over a year end") << "lastWeek" << QDate(2025, 1, 1) << QDate(2024, 12, 23) << 7;
    }

    void periodDays()
    {
        QFETCH(QString, period);
        QFETCH(QDate, today);
        QFETCH(QDate, first);
        QFETCH(int, count);
        // Late in the evening in Seoul is still the same day there, whatever the day in UTC.
        const QTimeZone seoul("Asia/Seoul");
        // 23:30 in Seoul is 14:30 UTC that same day, so the date is still today's in the zone
        // passed to days.
        const QDateTime now(today, QTime(23, 30), seoul);
        const auto days = UsageStats::days(*UsageStats::periodFromWord(period), now.toUTC(), seoul);
        QCOMPARE(days.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(days[i], first.addDays(i).startOfDay(seoul));
    }

    void periodWords()
    {
        for (auto period : UsageStats::allPeriods())
            QCOMPARE(UsageStats::periodFromWord(UsageStats::word(period)), period);
        // Parsing is case-sensitive and an empty string names no period.
        QVERIFY(!UsageStats::periodFromWord(QStringLiteral("Today")));
        QVERIFY(!UsageStats::periodFromWord(QString()));
    }

    // The rank decides the tint: the first four applications the accent at falling strength, the
    // rest and unknown names grey; an accent that already stands out is the first tint unchanged,
    // and every later rank is less colourful than the one before.
    void tint_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("strength"); // -1: grey
        QTest::newRow("first") << "A" << 1.0;
        QTest::newRow("second") << "B" << 0.7;
        QTest::newRow("third") << "C" << 0.5;
        QTest::newRow("fourth") << "D" << 0.35;
        QTest::newRow("fifth") << "E" << -1.0;
        QTest::newRow("unknown") << "X" << -1.0;
        QTest::newRow("repeated name: the first decides") << "B2" << 0.5;
    }

    void tint()
    {
        QFETCH(QString, name);
        QFETCH(double, strength);
        UsageStats stats;
        // The list is A, B, B2, D, E, B2; unless B2 is asked for, the third name becomes C, so B2
        // then appears at ranks 3 and 6.
        for (const char* n : { "A", "B", "B2", "D", "E", "B2" })
            stats.apps.append({ QString::fromLatin1(n), 100 });
        if (name != "B2")
            stats.apps[2].name = "C";
        QPalette palette;
        // A light window, black text and a blue accent fix the palette the shades are derived
        // from.
        palette.setColor(QPalette::Active, QPalette::Window, QColor(239, 239, 239));
        palette.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
        palette.setColor(QPalette::Active, QPalette::Highlight, QColor(10, 20, 200));
        const QColor colour = StatsStyle::tint(name, stats, palette);
        // Every tint is fully opaque.
        QCOMPARE(colour.alphaF(), 1.0f);
        if (strength < 0) {
            // Grey ranks must match the palette's grey exactly and be nearly unsaturated.
            QCOMPARE(colour.rgb(), StatsStyle::grey(palette).rgb());
            QVERIFY(colour.hslSaturationF() < 0.05f);
            return;
        }
        QCOMPARE(colour.rgb(), StatsStyle::shade(palette, strength).rgb());
        if (strength == 1.0)
            QCOMPARE(colour.rgb(), QColor(10, 20, 200).rgb());
        // Told apart from the rank above it: less colourful.
        for (const double above : { 1.0, 0.7, 0.5 })
            if (above > strength)
                QVERIFY(colour.hslSaturationF() < StatsStyle::shade(palette, above).hslSaturationF());
    }

    void iconNeedsAnIdentifier()
    {
        UsageStats stats;
        stats.apps.append({ "Nameless", 100 });
        // With no identifier mapped, no icon is found.
        QVERIFY(!StatsStyle::icon("Nameless", stats).has_value());
        stats.bundleOfApp.insert("Nameless", "no.such.application.installed");
        // An identifier that resolves to no installed application also gives none.
        QVERIFY(!StatsStyle::icon("Nameless", stats).has_value());
    }

    void duration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << 0.0 << "0분";
        // Zero and negative durations read the same.
        QTest::newRow("negative") << -5.0 << "0분";
        // Under a minute has its own text rather than rounding to zero or one.
        QTest::newRow("45 s") << 45.0 << "1분 미만";
        QTest::newRow("60 s") << 60.0 << "1분";
        // 119 s shows one minute: minutes are rounded down.
        QTest::newRow("119 s") << 119.0 << "1분";
        // 5400 s is one hour and thirty minutes.
        QTest::newRow("hours") << 5400.0 << "1시간 30분";
    }

    void duration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(StatsStyle::duration(seconds), text);
    }

    void clockTextKeepsTheMinute()
    {
        // Sets Seoul as the local zone and Korean as the default locale so the formatted time is
        // judged there.
        ZoneGuard zone("Asia/Seoul");
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
        const QDateTime at(QDate(2025, 3, 10), QTime(9, 59, 59), QTimeZone("Asia/Seoul"));
        // 9:59:59 local, given as a UTC instant, must still show 9:59, not a minute rounded up.
        const QString text = StatsStyle::time(at.toUTC());
        // The saved default locale is put back before any assertion, so a failure does not leave
        // Korean as the default for later tests.
        QLocale::setDefault(saved);
        QVERIFY2(text.contains(QStringLiteral("9:59")), qPrintable(text));
        // The text must also carry the Korean locale's marker for the morning half.
        QVERIFY(text.contains(QStringLiteral("오전")));
    }
};

TALLYDAY_TEST(UsageStatsTest)
#include "UsageStatsTest.moc"

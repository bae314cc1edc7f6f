#include "stats/DayStats.h"

#include "core/AppTables.h"
#include "core/CutIndex.h"
#include "core/Sessionizer.h"

#include <QSet>

#include <algorithm>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

using Kind = ActivityEvent::Kind;

constexpr qint64 kHourMs = 3'600'000;
// The longest gap within one run of the longest focus.
constexpr qint64 kRunGapMs = 60'000;
// The most ways of spelling a kept day's projects that are worked out ahead; past them the day
// keeps its focus steps.
constexpr qsizetype kMostFocusCases = 16;
constexpr qint64 kDayMs = 86'400'000;

qint64 ms(const QDateTime& at)
{
    return at.toMSecsSinceEpoch();
}

qint64 floorMod(qint64 value, qint64 divisor)
{
    const qint64 rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

// Whether events are foreground events, remembering the last identifier asked about: a day's
// thousands of events come from a handful of applications, mostly one after another.
class ForegroundTest {
public:
    bool operator()(const ActivityEvent& event)
    {
        if (event.kind != Kind::app && event.kind != Kind::window)
            return false;
        const QString& bundle = event.appBundleID ? *event.appBundleID : m_empty;
        if (!m_known || bundle != m_bundle) {
            m_known = true;
            m_bundle = bundle;
            m_system = AppTables::systemApps().contains(bundle);
        }
        return !m_system;
    }

private:
    const QString m_empty;
    bool m_known = false;
    QString m_bundle;
    bool m_system = false;
};

// The offset of a zone from UTC, remembered until the zone's next transition so that a day's
// thousands of events ask the zone only a few times.
class ZoneOffsets {
public:
    explicit ZoneOffsets(const QTimeZone& zone)
        : m_zone(zone)
    { }

    qint64 offsetMs(qint64 at)
    {
        if (at < m_from || at >= m_until) {
            const QDateTime moment = QDateTime::fromMSecsSinceEpoch(at, QTimeZone::utc());
            m_offset = qint64(m_zone.offsetFromUtc(moment)) * 1000;
            // Without transition data every lookup asks again over a one-hour window.
            m_from = at;
            m_until = at + kHourMs;
            if (m_zone.hasTransitions()) {
                const auto previous = m_zone.previousTransition(moment.addMSecs(1));
                const auto next = m_zone.nextTransition(moment);
                m_from = previous.atUtc.isValid() ? ms(previous.atUtc) : std::numeric_limits<qint64>::min();
                m_until = next.atUtc.isValid() ? ms(next.atUtc) : std::numeric_limits<qint64>::max();
                if (m_from > at || m_until <= at) {
                    m_from = at;
                    m_until = at + 1;
                }
            }
        }
        return m_offset;
    }

    // The hour of the day (0 to 23) of a moment in the zone.
    int hour(qint64 at) { return int(floorMod(at + offsetMs(at), kDayMs) / kHourMs); }

    // The end of the zone's hour that holds the moment.
    qint64 hourEnd(qint64 at) { return at - floorMod(at + offsetMs(at), kHourMs) + kHourMs; }

private:
    QTimeZone m_zone;
    qint64 m_offset = 0;
    qint64 m_from = 1;
    qint64 m_until = 0;
};

// Foreground milliseconds per application and per lower-cased project, and the first spelling of
// each lower-cased name, in the events' given order.
void addTotals(DayStats& stats, const QList<ActivityEvent>& day)
{
    ForegroundTest foreground;
    QString lastApp;
    qint64* lastAppMs = nullptr;
    bool appSpelled = false;
    QString lastHint;
    qint64* lastProjectMs = nullptr;
    for (const auto& event : day) {
        if (!foreground(event))
            continue;
        const qint64 length = ms(event.end) - ms(event.start);
        const QString name = event.shownAppName();
        // Runs of one application skip the lookups.
        // (A pointer into a hash stays good until that hash grows, which only happens here.)
        if (!lastAppMs || name != lastApp) {
            lastAppMs = &stats.appMs[name];
            lastApp = name;
            appSpelled = false;
        }
        *lastAppMs += length;
        if (event.projectHint) {
            if (!lastProjectMs || *event.projectHint != lastHint) {
                const QString key = event.projectHint->toLower();
                if (!stats.spellingOfKey.contains(key))
                    stats.spellingOfKey.insert(key, *event.projectHint);
                lastProjectMs = &stats.projectMs[key];
                lastHint = *event.projectHint;
            }
            *lastProjectMs += length;
        } else if (!appSpelled) {
            // An application's own name is a spelling where it stands without a project.
            appSpelled = true;
            const QString key = name.toLower();
            if (!stats.spellingOfKey.contains(key))
                stats.spellingOfKey.insert(key, name);
        }
    }
}

// A stretch of a work event left after meetings and idle time are cut out of it.
struct Piece {
    qint64 start = 0;
    qint64 end = 0;
    const ActivityEvent* event = nullptr;
};

bool isProject(const ActivityEvent& event)
{
    return event.projectHint.has_value();
}

// The text of the work flow an event belongs to: its project, else its application identifier.
const QString& flowName(const ActivityEvent& event)
{
    static const QString none;
    if (event.projectHint)
        return *event.projectHint;
    return event.appBundleID ? *event.appBundleID : none;
}

bool sameFlow(const ActivityEvent& a, const ActivityEvent& b)
{
    return isProject(a) == isProject(b) && flowName(a) == flowName(b);
}

// The work events (system applications included) with every meeting and idle stretch cut out, in
// the events' order and then, stably, by start: the pieces the sessionizer's blocks are made of.
std::vector<Piece> workPieces(const QList<ActivityEvent>& day)
{
    std::vector<CutIndex::Span> cuts;
    for (const Kind kind : { Kind::calendar, Kind::idle }) {
        for (const auto& event : day) {
            if (event.kind == kind)
                cuts.push_back({ ms(event.start), ms(event.end) });
        }
    }
    const CutIndex index(cuts);

    std::vector<Piece> pieces;
    pieces.reserve(size_t(day.size()));
    std::vector<std::pair<qint64, qint64>> parts, next;
    for (const auto& event : day) {
        if (event.kind != Kind::app && event.kind != Kind::window)
            continue;
        const qint64 start = ms(event.start), end = ms(event.end);
        // With nothing to cut, every work event is a piece as it stands, even an empty one.
        if (cuts.empty()) {
            pieces.push_back({ start, end, &event });
            continue;
        }
        if (!(start < end))
            continue;
        if (index.covered(start, end))
            continue;
        // Cut by each touching cut in turn, meetings before idle stretches, each in the day's order.
        const std::vector<qsizetype> touching = index.overlapping(start, end);
        if (touching.empty()) {
            pieces.push_back({ start, end, &event });
            continue;
        }
        parts.assign(1, { start, end });
        for (const qsizetype position : touching) {
            const CutIndex::Span& cut = cuts[size_t(position)];
            next.clear();
            for (const auto& [from, to] : parts) {
                if (from < std::min(to, cut.start))
                    next.emplace_back(from, std::min(to, cut.start));
                if (std::max(cut.end, from) < to)
                    next.emplace_back(std::max(cut.end, from), to);
            }
            std::swap(parts, next);
            if (parts.empty())
                break;
        }
        for (const auto& [from, to] : parts)
            pieces.push_back({ from, to, &event });
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.start < b.start; });
    return pieces;
}

// Seconds per flow over a grown block, flows in the order first met, so that a tie goes to the
// flow seen first; the block takes the flow with the most time when it is strictly more than
// its own flow's.
class FlowSeconds {
public:
    void clear() { m_flows.clear(); }
    void add(const ActivityEvent& flow, double seconds)
    {
        for (auto& [known, total] : m_flows) {
            if (sameFlow(*known, flow)) {
                total += seconds;
                return;
            }
        }
        m_flows.emplace_back(&flow, seconds);
    }
    const ActivityEvent* dominant(const ActivityEvent* current) const
    {
        if (m_flows.empty())
            return current;
        size_t best = 0;
        for (size_t i = 1; i < m_flows.size(); ++i)
            if (m_flows[i].second > m_flows[best].second)
                best = i;
        double currentTotal = 0;
        for (const auto& [known, total] : m_flows) {
            if (sameFlow(*known, *current)) {
                currentTotal = total;
                break;
            }
        }
        return m_flows[best].second > currentTotal ? m_flows[best].first : current;
    }

private:
    std::vector<std::pair<const ActivityEvent*, double>> m_flows;
};

// A step of the day as the sessionizer orders its blocks: a work block (or part of one), a
// meeting or a stretch of agent time. An application's step with none of its pieces under the
// application's identifier is named by what the sessionizer attaches to it, if anything.
struct Step {
    enum class Source { work, meeting, agent };
    Source source = Source::work;
    DayStats::FocusStep focus;
    bool unnamed = false;
    QString bundle; // of an unnamed step
};

QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// A block's step over pieces [first, last): a project's step goes by the project; an
// application's by the name of its first piece with the application's identifier. A part of a
// cut block, [from, to), looks only at the pieces reaching into it.
Step workStep(const ActivityEvent& flow, const std::vector<Piece>& pieces, size_t first, size_t last,
    std::optional<std::pair<qint64, qint64>> part, qint64 start, qint64 end)
{
    if (isProject(flow))
        return { Step::Source::work, { DayStats::FocusStep::Kind::project, *flow.projectHint, at(start), at(end) },
            false, {} };
    const QString& bundle = flowName(flow);
    for (size_t i = first; i < last; ++i) {
        const Piece& piece = pieces[i];
        if (part) {
            if (piece.start >= part->second)
                break;
            if (!(std::max(piece.start, part->first) < std::min(piece.end, part->second)))
                continue;
        }
        const ActivityEvent& event = *piece.event;
        if (event.appBundleID && *event.appBundleID == bundle) {
            return { Step::Source::work,
                { DayStats::FocusStep::Kind::app, event.appName.value_or(bundle), at(start), at(end) }, false, {} };
        }
    }
    return { Step::Source::work, { DayStats::FocusStep::Kind::app, bundle, at(start), at(end) }, true, bundle };
}

// The steps of one work block over pieces [first, last): the block itself, or its equal parts
// when it is longer than a block may be.
void addBlockSteps(std::vector<Step>& steps, const ActivityEvent& flow, const std::vector<Piece>& pieces, size_t first,
    size_t last, qint64 start, qint64 end)
{
    const qint64 length = end - start;
    const qint64 count = length > 0 ? (length + Sessionizer::blockLengthMs - 1) / Sessionizer::blockLengthMs : 0;
    if (count < 2) {
        steps.push_back(workStep(flow, pieces, first, last, std::nullopt, start, end));
        return;
    }
    for (qint64 i = 0; i < count; ++i) {
        // start + i·length/count, rounded to the millisecond
        const qint64 from = start + (2 * i * length + count) / (2 * count);
        const qint64 to = i + 1 < count ? start + (2 * (i + 1) * length + count) / (2 * count) : end;
        steps.push_back(workStep(flow, pieces, first, last, std::pair { from, to }, from, to));
    }
}

// The step a moment at `t` is attached to: the first step holding it, else the nearest (the
// first of equally near ones).
size_t stepFor(const std::vector<Step>& steps, qint64 t)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        if (ms(steps[i].focus.start) <= t && t < ms(steps[i].focus.end))
            return i;
    }
    size_t best = 0;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (size_t i = 0; i < steps.size(); ++i) {
        const qint64 distance = std::max({ ms(steps[i].focus.start) - t, t - ms(steps[i].focus.end), qint64(0) });
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Names the unnamed application steps after the first commit, file change or note attached to
// them that carries their identifier (the recorder never gives moments one; imported journals may).
void nameByMoments(std::vector<Step>& steps, const QList<ActivityEvent>& day)
{
    std::vector<bool> named(steps.size(), false);
    for (const auto& event : day) {
        if (!event.appBundleID || (event.kind != Kind::commit && event.kind != Kind::file && event.kind != Kind::note))
            continue;
        Step& step = steps[stepFor(steps, ms(event.start))];
        const size_t index = size_t(&step - steps.data());
        if (!step.unnamed || named[index] || step.bundle != *event.appBundleID)
            continue;
        named[index] = true;
        step.focus.name = event.appName.value_or(step.bundle);
    }
}

// Agent time and the steps towards the longest focus, without building the day's work blocks:
// the pieces left of the work events are walked once by start, joined into runs of one flow,
// short detours folded into the block before them and long blocks cut into equal parts, as the
// sessionizer does; meetings are steps of their own, and each agent's events within a quarter of
// an hour of each other make one stretch of agent time. `order` is the day by start.
void addWork(DayStats& stats, const QList<ActivityEvent>& day, const std::vector<std::pair<qint64, qsizetype>>& order)
{
    const std::vector<Piece> pieces = workPieces(day);
    std::vector<Step> steps;

    // The block being grown: pieces [blockFirst, runFirst) and its flow; the run being joined:
    // pieces [runFirst, i).
    size_t blockFirst = 0, runFirst = 0;
    const ActivityEvent* blockFlow = nullptr;
    qint64 blockStart = 0, blockEnd = 0;
    qint64 runStart = 0, runEnd = 0;
    FlowSeconds seconds;
    const auto endRun = [&](size_t runLast) {
        const ActivityEvent& runFlow = *pieces[runFirst].event;
        if (blockFlow) {
            const qint64 gap = runStart - blockEnd;
            const qint64 length = runEnd - runStart;
            if (gap < Sessionizer::detourGapMs
                && (length < Sessionizer::detourLengthMs || sameFlow(runFlow, *blockFlow))) {
                blockEnd = std::max(blockEnd, runEnd);
                for (size_t k = runFirst; k < runLast; ++k)
                    seconds.add(runFlow, (pieces[k].end - pieces[k].start) / 1000.0);
                blockFlow = seconds.dominant(blockFlow);
                return;
            }
            addBlockSteps(steps, *blockFlow, pieces, blockFirst, runFirst, blockStart, blockEnd);
        }
        blockFirst = runFirst;
        blockFlow = &runFlow;
        blockStart = runStart;
        blockEnd = runEnd;
        seconds.clear();
        for (size_t k = runFirst; k < runLast; ++k)
            seconds.add(runFlow, (pieces[k].end - pieces[k].start) / 1000.0);
    };
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (i > runFirst && sameFlow(*pieces[runFirst].event, *piece.event)
            && piece.start - runEnd < Sessionizer::runGapMs) {
            runEnd = std::max(runEnd, piece.end);
            continue;
        }
        if (i > runFirst)
            endRun(i);
        runFirst = i;
        runStart = piece.start;
        runEnd = piece.end;
    }
    if (!pieces.empty()) {
        endRun(pieces.size());
        addBlockSteps(steps, *blockFlow, pieces, blockFirst, pieces.size(), blockStart, blockEnd);
    }
    for (const auto& event : day) {
        if (event.kind == Kind::calendar)
            steps.push_back({ Step::Source::meeting, { DayStats::FocusStep::Kind::meeting, {}, event.start, event.end },
                false, {} });
    }

    // Per agent (its project, else its name), the stretch still open to a next event, by its
    // place among the agent stretches.
    QHash<QString, size_t> open;
    std::vector<std::pair<qint64, qint64>> agents;
    for (const auto& [start, index] : order) {
        const ActivityEvent& event = day[index];
        if (event.kind != Kind::agent)
            continue;
        const QString name = event.projectHint ? *event.projectHint : event.appName.value_or(QString());
        const qint64 end = ms(event.end);
        const auto found = open.find(name);
        if (found != open.end() && start - agents[*found].second < Sessionizer::agentGapMs) {
            agents[*found].second = std::max(agents[*found].second, end);
            continue;
        }
        open.insert(name, agents.size());
        agents.emplace_back(start, end);
    }
    for (const auto& [start, end] : agents)
        stats.agentMs += end - start;

    const bool unnamed = std::any_of(steps.begin(), steps.end(), [](const Step& step) { return step.unnamed; });
    if (unnamed) {
        // The moments go to the nearest of all the day's blocks, agent stretches included.
        for (const auto& [start, end] : agents)
            steps.push_back(
                { Step::Source::agent, { DayStats::FocusStep::Kind::meeting, {}, at(start), at(end) }, false, {} });
    }
    std::stable_sort(
        steps.begin(), steps.end(), [](const Step& a, const Step& b) { return ms(a.focus.start) < ms(b.focus.start); });
    if (unnamed)
        nameByMoments(steps, day);
    stats.focus.reserve(qsizetype(steps.size()));
    for (Step& step : steps) {
        if (step.source != Step::Source::agent)
            stats.focus.append(std::move(step.focus));
    }
}

// What decides whether two focus steps within a minute of each other join one run: the name the
// period shows them under, or for a project whose shown name no step can share, its lower-cased name.
struct RunName {
    bool projectKey = false;
    QString text;
    bool operator==(const RunName&) const = default;
};

// The longest run of `steps`: consecutive steps of one name within a minute of each other, a
// meeting ending any run; the first of the longest, and only one of at least a millisecond.
template <typename NameOf>
std::optional<DayStats::Run> longestOf(const QList<DayStats::FocusStep>& steps, NameOf nameOf)
{
    std::optional<DayStats::Run> best;
    qint64 bestLength = 0;
    std::optional<DayStats::Run> run;
    RunName runName;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const DayStats::FocusStep& step = steps[i];
        if (step.kind == DayStats::FocusStep::Kind::meeting) {
            run.reset();
            continue;
        }
        RunName name = nameOf(i, step);
        if (run && runName == name && ms(step.start) - ms(run->end) <= kRunGapMs) {
            run->end = step.end;
        } else {
            run = DayStats::Run { step, step.end };
            runName = std::move(name);
        }
        const qint64 length = ms(run->end) - ms(run->first.start);
        if (best ? length > bestLength : length > 0) {
            best = run;
            bestLength = length;
        }
    }
    return best;
}

// A copy of a text in memory of its own, so that it holds nothing of the event it came from.
QString own(const QString& text)
{
    return text.isNull() ? QString() : QString(text.constData(), text.size());
}

std::optional<QString> own(const std::optional<QString>& text)
{
    return text ? std::optional<QString>(own(*text)) : std::nullopt;
}

template <typename Value> QHash<QString, Value> own(const QHash<QString, Value>& hash)
{
    QHash<QString, Value> copy;
    copy.reserve(hash.size());
    for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
        if constexpr (std::is_same_v<Value, QString>)
            copy.insert(own(it.key()), own(it.value()));
        else
            copy.insert(own(it.key()), it.value());
    }
    return copy;
}

} // namespace

std::optional<DayStats::Run> DayStats::longestRun(const QHash<QString, QString>& nameOfKey) const
{
    if (!focusInCases) {
        return longestOf(focus, [&](qsizetype, const FocusStep& step) {
            return RunName { false,
                step.kind == FocusStep::Kind::project ? nameOfKey.value(step.name.toLower(), step.name) : step.name };
        });
    }
    QList<Spelling> spellings;
    spellings.reserve(openNames.size());
    for (const OpenName& open : openNames) {
        const auto found = nameOfKey.constFind(open.key);
        if (found == nameOfKey.cend())
            spellings.append({ Spelling::Kind::none, {} });
        else if (open.applications.contains(*found))
            spellings.append({ Spelling::Kind::application, *found });
        else
            spellings.append({ Spelling::Kind::other, {} });
    }
    for (const FocusCase& focusCase : focusCases) {
        if (focusCase.spellings == spellings)
            return focusCase.longest;
    }
    return std::nullopt;
}

void DayStats::keepFiguresOnly()
{
    segments = {};
    if (!focusInCases) {
        // A project's steps join an application's only where the period spells the project as that
        // application is named, and join each other whatever their case only where the period
        // spells them at all, which it does for every name a foreground event of the day spelled.
        QHash<QString, QStringList> applicationsOf;
        QList<QString> keys(focus.size());
        for (qsizetype i = 0; i < focus.size(); ++i) {
            const FocusStep& step = focus[i];
            if (step.kind == FocusStep::Kind::meeting)
                continue;
            keys[i] = step.name.toLower();
            if (step.kind == FocusStep::Kind::app) {
                QStringList& names = applicationsOf[keys[i]];
                if (!names.contains(step.name))
                    names.append(step.name);
            }
        }
        QStringList open;
        for (qsizetype i = 0; i < focus.size(); ++i) {
            if (focus[i].kind == FocusStep::Kind::project && !open.contains(keys[i])
                && (!spellingOfKey.contains(keys[i]) || applicationsOf.contains(keys[i])))
                open.append(keys[i]);
        }
        std::sort(open.begin(), open.end());
        // Each open name's possible spellings: none (only where the day spelled it nowhere), each
        // application name it shares, or another.
        QList<QList<Spelling>> choices;
        qsizetype cases = 1;
        for (const QString& key : std::as_const(open)) {
            QList<Spelling> choice;
            if (!spellingOfKey.contains(key))
                choice.append({ Spelling::Kind::none, {} });
            for (const QString& name : applicationsOf.value(key))
                choice.append({ Spelling::Kind::application, name });
            choice.append({ Spelling::Kind::other, {} });
            cases = std::min(cases * choice.size(), kMostFocusCases + 1);
            choices.append(choice);
        }
        if (cases <= kMostFocusCases) {
            QHash<QString, qsizetype> openAt;
            for (qsizetype i = 0; i < open.size(); ++i)
                openAt.insert(open[i], i);
            QList<FocusCase> made;
            QList<qsizetype> picked(open.size(), 0);
            for (qsizetype n = 0; n < cases; ++n) {
                FocusCase focusCase;
                for (qsizetype i = 0; i < open.size(); ++i)
                    focusCase.spellings.append(choices[i][picked[i]]);
                focusCase.longest = longestOf(focus, [&](qsizetype i, const FocusStep& step) -> RunName {
                    if (step.kind != FocusStep::Kind::project)
                        return { false, step.name };
                    const auto at = openAt.constFind(keys[i]);
                    if (at == openAt.cend())
                        return { true, keys[i] };
                    const Spelling& spelling = focusCase.spellings[*at];
                    switch (spelling.kind) {
                    case Spelling::Kind::none:
                        return { false, step.name };
                    case Spelling::Kind::application:
                        return { false, spelling.application };
                    case Spelling::Kind::other:
                        break;
                    }
                    return { true, keys[i] };
                });
                if (focusCase.longest)
                    focusCase.longest->first.name = own(focusCase.longest->first.name);
                made.append(std::move(focusCase));
                // The next combination, the last name's choice turning fastest.
                for (qsizetype i = open.size() - 1; i >= 0; --i) {
                    if (++picked[i] < choices[i].size())
                        break;
                    picked[i] = 0;
                }
            }
            openNames.clear();
            for (qsizetype i = 0; i < open.size(); ++i) {
                QStringList applications;
                for (const QString& name : applicationsOf.value(open[i]))
                    applications.append(own(name));
                openNames.append({ own(open[i]), applications });
            }
            focusCases = std::move(made);
            focusInCases = true;
            focus = {};
        } else {
            QList<FocusStep> steps;
            steps.reserve(focus.size());
            for (const FocusStep& step : std::as_const(focus))
                steps.append({ step.kind, own(step.name), step.start, step.end });
            focus = std::move(steps);
        }
    }
    appMs = own(appMs);
    projectMs = own(projectMs);
    spellingOfKey = own(spellingOfKey);
    bundleOfApp = own(bundleOfApp);
    firstApp = own(firstApp);
    lastApp = own(lastApp);
    ids.texts = own(ids.texts);
    ids.ends = QList<std::pair<ActivityEvent::Kind, qsizetype>>(ids.ends.cbegin(), ids.ends.cend());
    minutesByHour = QList<double>(minutesByHour.cbegin(), minutesByHour.cend());
    commitsByHour = QList<int>(commitsByHour.cbegin(), commitsByHour.cend());
}

DayStats DayStats::make(const QList<ActivityEvent>& day, const QTimeZone& zone)
{
    DayStats stats;
    addTotals(stats, day);

    ZoneOffsets offsets(zone);
    ForegroundTest foreground;
    std::optional<std::pair<QString, QString>> lastMapped; // the last name and identifier put in bundleOfApp

    // By start, equal starts in their given order.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(size_t(day.size()));
    for (qsizetype i = 0; i < day.size(); ++i)
        order.emplace_back(ms(day[i].start), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // Each read event holds its own copy of its application's name; the segments, which a kept
    // day holds thousands of, share one copy per application.
    QSet<QString> names;
    for (const auto& [start, index] : order) {
        const ActivityEvent& event = day[index];
        if (!foreground(event))
            continue;
        auto named = names.constFind(event.shownAppName());
        if (named == names.constEnd())
            named = names.insert(event.shownAppName());
        const QString name = *named;
        if (event.appBundleID
            && (!lastMapped || lastMapped->first != name || lastMapped->second != *event.appBundleID)) {
            stats.bundleOfApp.insert(name, *event.appBundleID);
            lastMapped.emplace(name, *event.appBundleID);
        }
        if (!stats.firstApp)
            stats.firstApp = name;
        else if (*stats.lastApp != name)
            ++stats.switches;
        stats.lastApp = name;
        stats.segments.append({ name, event.start, event.end });
        const qint64 end = ms(event.end);
        stats.recorded += (end - start) / 1000.0;
        for (qint64 cursor = start; cursor < end;) {
            const qint64 sliceEnd = std::min(offsets.hourEnd(cursor), end);
            stats.minutesByHour[offsets.hour(cursor)] += (sliceEnd - cursor) / 60000.0;
            cursor = sliceEnd;
        }
    }

    QSet<QString> seen;
    for (const auto& event : day) {
        if (event.kind == Kind::commit)
            ++stats.commitsByHour[offsets.hour(ms(event.start))];
        if (event.kind != Kind::commit && event.kind != Kind::task)
            continue;
        if (!event.externalID) {
            ++(event.kind == Kind::commit ? stats.commitsWithoutId : stats.tasksWithoutId);
        } else if (!seen.contains(*event.externalID)) {
            seen.insert(*event.externalID);
            stats.ids.append(event.kind, *event.externalID);
        }
    }

    addWork(stats, day, order);
    return stats;
}

bool DayStatsCache::invalidate(const QDateTime& from, const QDateTime& to)
{
    const qint64 lower = from.isValid() ? from.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    const qint64 upper = to.isValid() ? to.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    bool dropped = false;
    for (auto it = m_days.begin(); it != m_days.end();) {
        if (it.key() <= upper && lower < it->end) {
            it = m_days.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    return dropped;
}

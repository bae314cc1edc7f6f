#include "Sessionizer.h"

#include "core/CutIndex.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

using Kind = ActivityEvent::Kind;
using Flow = WorkBlock::Flow;

qint64 ms(const QDateTime& at)
{
    return at.toMSecsSinceEpoch();
}

// The event clipped to [from, to]; nothing when the clipped stretch is empty.
std::optional<ActivityEvent> clip(const ActivityEvent& event, const QDateTime& from, const QDateTime& to)
{
    const QDateTime& start = event.start < from ? from : event.start;
    const QDateTime& end = event.end < to ? event.end : to;
    if (!(start < end))
        return std::nullopt;
    ActivityEvent piece = event;
    piece.start = start;
    piece.end = end;
    return piece;
}

Flow flowOf(const ActivityEvent& event)
{
    if (event.projectHint)
        return Flow::project(*event.projectHint);
    return Flow::app(event.appBundleID.value_or(QString()));
}

double seconds(const ActivityEvent& event)
{
    return (ms(event.end) - ms(event.start)) / 1000.0;
}

// Cuts every work event by every cutting event, in order: a piece is replaced by its part before
// the cutting event and its part after it. Cutting events that cannot change an event are
// skipped, which gives the same pieces as trying them all.
QList<ActivityEvent> subtract(const QList<ActivityEvent>& cuts, const QList<const ActivityEvent*>& work)
{
    QList<ActivityEvent> result;
    result.reserve(work.size());
    if (cuts.isEmpty()) {
        for (const auto* event : work)
            result.append(*event);
        return result;
    }
    std::vector<CutIndex::Span> spans;
    spans.reserve(size_t(cuts.size()));
    for (const auto& cut : cuts)
        spans.push_back({ ms(cut.start), ms(cut.end) });
    const CutIndex index(spans);
    QList<ActivityEvent> pieces, next;
    for (const auto* pointer : work) {
        const auto& event = *pointer;
        const qint64 start = ms(event.start), end = ms(event.end);
        // An empty stretch has no part before or after any cutting event.
        if (!(start < end) || index.covered(start, end))
            continue;
        const auto relevant = index.overlapping(start, end);
        if (relevant.empty()) {
            result.append(event);
            continue;
        }
        pieces = { event };
        for (const auto position : relevant) {
            const auto& cut = cuts[position];
            next.clear();
            for (const auto& piece : pieces) {
                if (auto before = clip(piece, piece.start, cut.start))
                    next.append(std::move(*before));
                if (auto after = clip(piece, cut.end, piece.end))
                    next.append(std::move(*after));
            }
            std::swap(pieces, next);
            if (pieces.isEmpty())
                break;
        }
        result.append(pieces);
    }
    return result;
}

QList<WorkBlock> runs(QList<ActivityEvent> pieces)
{
    // Sort positions by start once converted, rather than the events themselves.
    std::vector<std::pair<qint64, qsizetype>> order(pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i)
        order[i] = { ms(pieces[i].start), i };
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<WorkBlock> result;
    for (const auto& [start, position] : order) {
        auto& piece = pieces[position];
        const Flow flow = flowOf(piece);
        if (!result.isEmpty()) {
            auto& last = result.last();
            if (last.flow == flow && ms(piece.start) - ms(last.end) < Sessionizer::runGapMs) {
                if (last.end < piece.end)
                    last.end = piece.end;
                last.events.append(std::move(piece));
                continue;
            }
        }
        WorkBlock block { flow, piece.start, piece.end, {} };
        block.events.append(std::move(piece));
        result.append(std::move(block));
    }
    return result;
}

// Per-flow totals of a block's events, kept in the order in which each flow first appeared so
// that a tie between two flows goes to the one seen first.
struct FlowTotals {
    QList<Flow> flows;
    QList<double> totals;
    QHash<Flow, qsizetype> index;

    void add(const ActivityEvent& event)
    {
        const Flow flow = flowOf(event);
        const auto found = index.constFind(flow);
        if (found != index.constEnd()) {
            totals[*found] += seconds(event);
            return;
        }
        index.insert(flow, flows.size());
        flows.append(flow);
        totals.append(seconds(event));
    }

    // The flow with the largest total when it is strictly larger than the current flow's total,
    // else the current flow.
    Flow dominant(const Flow& current) const
    {
        if (flows.isEmpty())
            return current;
        qsizetype best = 0;
        for (qsizetype i = 1; i < totals.size(); ++i)
            if (totals[i] > totals[best])
                best = i;
        const auto found = index.constFind(current);
        const double currentTotal = found == index.constEnd() ? 0.0 : totals[*found];
        return totals[best] > currentTotal ? flows[best] : current;
    }
};

// Short detours, and returns to the same flow, close after a block are absorbed into it; the
// grown block takes the flow that has the most time in it.
QList<WorkBlock> absorbDetours(QList<WorkBlock> blocks)
{
    QList<WorkBlock> result;
    FlowTotals totals;
    for (auto& block : blocks) {
        if (!result.isEmpty()) {
            auto& last = result.last();
            const qint64 gap = ms(block.start) - ms(last.end);
            const qint64 length = ms(block.end) - ms(block.start);
            if (gap < Sessionizer::detourGapMs && (length < Sessionizer::detourLengthMs || block.flow == last.flow)) {
                if (last.end < block.end)
                    last.end = block.end;
                for (auto& event : block.events) {
                    totals.add(event);
                    last.events.append(std::move(event));
                }
                last.flow = totals.dominant(last.flow);
                continue;
            }
        }
        totals = {};
        for (const auto& event : block.events)
            totals.add(event);
        result.append(std::move(block));
    }
    return result;
}

// Blocks longer than the block length are cut into equal parts, each with its events clipped.
QList<WorkBlock> split(QList<WorkBlock> blocks)
{
    QList<WorkBlock> result;
    result.reserve(blocks.size());
    for (auto& block : blocks) {
        const qint64 start = ms(block.start);
        const qint64 length = ms(block.end) - start;
        const qint64 count = length > 0 ? (length + Sessionizer::blockLengthMs - 1) / Sessionizer::blockLengthMs : 0;
        if (count < 2) {
            result.append(std::move(block));
            continue;
        }
        std::vector<WorkBlock> parts(count);
        std::vector<qint64> starts(count);
        for (qint64 i = 0; i < count; ++i) {
            // start + i·length/count, rounded to the millisecond
            starts[i] = start + (2 * i * length + count) / (2 * count);
            parts[i].flow = block.flow;
            parts[i].start = i == 0 ? block.start : block.start.addMSecs(starts[i] - start);
        }
        for (qint64 i = 0; i < count; ++i)
            parts[i].end = i + 1 < count ? parts[i + 1].start : block.end;
        for (const auto& event : block.events) {
            const qint64 eventStart = ms(event.start), eventEnd = ms(event.end);
            auto first = std::upper_bound(starts.begin(), starts.end(), eventStart) - starts.begin() - 1;
            for (auto i = std::max<qint64>(first, 0); i < count && starts[i] < eventEnd; ++i)
                if (auto piece = clip(event, parts[i].start, parts[i].end))
                    parts[i].events.append(std::move(*piece));
        }
        for (auto& part : parts)
            result.append(std::move(part));
    }
    return result;
}

QList<WorkBlock> agentBlocks(const QList<ActivityEvent>& events)
{
    QList<ActivityEvent> agents;
    for (const auto& event : events)
        if (event.kind == Kind::agent)
            agents.append(event);
    std::stable_sort(
        agents.begin(), agents.end(), [](const ActivityEvent& a, const ActivityEvent& b) { return a.start < b.start; });
    QList<WorkBlock> result;
    QHash<QString, qsizetype> lastOfName;
    for (const auto& event : agents) {
        const QString name = event.projectHint ? *event.projectHint : event.appName.value_or(QString());
        const auto found = lastOfName.constFind(name);
        if (found != lastOfName.constEnd()) {
            auto& block = result[*found];
            if (ms(event.start) - ms(block.end) < Sessionizer::agentGapMs) {
                if (block.end < event.end)
                    block.end = event.end;
                block.events.append(event);
                continue;
            }
        }
        lastOfName.insert(name, result.size());
        result.append({ Flow::agent(name), event.start, event.end, { event } });
    }
    return result;
}

// The block a moment at t belongs to: the first block containing t, else the nearest one (the
// first of equally near ones), else none. Blocks are sorted by start.
class MomentIndex {
public:
    explicit MomentIndex(const QList<WorkBlock>& blocks)
    {
        const auto count = blocks.size();
        m_starts.resize(count);
        m_ends.resize(count);
        m_maxEnd.resize(count);
        m_firstOfMaxEnd.resize(count);
        for (qsizetype i = 0; i < count; ++i) {
            m_starts[i] = ms(blocks[i].start);
            m_ends[i] = ms(blocks[i].end);
            m_inverted = m_inverted || m_ends[i] < m_starts[i];
            if (i == 0 || m_ends[i] > m_maxEnd[i - 1]) {
                m_maxEnd[i] = m_ends[i];
                m_firstOfMaxEnd[i] = i;
            } else {
                m_maxEnd[i] = m_maxEnd[i - 1];
                m_firstOfMaxEnd[i] = m_firstOfMaxEnd[i - 1];
            }
        }
    }

    qsizetype blockFor(qint64 t) const
    {
        if (m_starts.empty())
            return -1;
        if (m_inverted)
            return scan(t);
        // Blocks starting at or before t form a prefix; the first of them ending after t is the
        // first index where the running maximum of ends passes t.
        const qsizetype started = std::upper_bound(m_starts.begin(), m_starts.end(), t) - m_starts.begin();
        const qsizetype containing
            = std::upper_bound(m_maxEnd.begin(), m_maxEnd.begin() + started, t) - m_maxEnd.begin();
        if (containing < started)
            return containing;
        // None contains t: before t the nearest is the first with the latest end; after t it is
        // the first to start.
        qsizetype best = -1;
        qint64 bestDistance = 0;
        if (started > 0) {
            best = m_firstOfMaxEnd[started - 1];
            bestDistance = t - m_ends[best];
        }
        if (started < qsizetype(m_starts.size()) && (best < 0 || m_starts[started] - t < bestDistance))
            best = started;
        return best;
    }

private:
    // The literal rule, for the rare day holding a block that ends before it starts.
    qsizetype scan(qint64 t) const
    {
        for (size_t i = 0; i < m_starts.size(); ++i)
            if (m_starts[i] <= t && t < m_ends[i])
                return i;
        qsizetype best = -1;
        qint64 bestDistance = 0;
        for (size_t i = 0; i < m_starts.size(); ++i) {
            const qint64 distance = std::max({ m_starts[i] - t, t - m_ends[i], qint64(0) });
            if (best < 0 || distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        return best;
    }

    std::vector<qint64> m_starts, m_ends, m_maxEnd;
    std::vector<qsizetype> m_firstOfMaxEnd;
    bool m_inverted = false;
};

} // namespace

QList<WorkBlock> Sessionizer::blocks(const QList<ActivityEvent>& events)
{
    QList<ActivityEvent> meetings, cuts;
    QList<const ActivityEvent*> work;
    work.reserve(events.size());
    for (const auto& event : events) {
        if (event.kind == Kind::calendar)
            meetings.append(event);
        else if (event.kind == Kind::app || event.kind == Kind::window)
            work.append(&event);
    }
    cuts = meetings;
    for (const auto& event : events)
        if (event.kind == Kind::idle)
            cuts.append(event);

    QList<WorkBlock> all = split(absorbDetours(runs(subtract(cuts, work))));
    for (const auto& meeting : meetings)
        all.append({ Flow::meeting(meeting.title.value_or(QString())), meeting.start, meeting.end, { meeting } });
    all.append(agentBlocks(events));
    std::stable_sort(all.begin(), all.end(), [](const WorkBlock& a, const WorkBlock& b) { return a.start < b.start; });

    const MomentIndex index(all);
    for (const auto& event : events) {
        if (event.kind != Kind::commit && event.kind != Kind::file && event.kind != Kind::note)
            continue;
        const auto chosen = index.blockFor(ms(event.start));
        if (chosen >= 0)
            all[chosen].events.append(event);
    }
    return all;
}

double Sessionizer::agentSeconds(const QList<WorkBlock>& blocks)
{
    double seconds = 0;
    for (const auto& block : blocks)
        if (block.flow.kind == WorkBlock::Flow::Case::agent)
            seconds += block.start.msecsTo(block.end) / 1000.0;
    return seconds;
}

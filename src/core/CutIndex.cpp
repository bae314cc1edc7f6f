/*
 * Builds three views of the cuts once, each sorted by a span's lower end: the sort order, a
 * running maximum of forward ends for covered(), and a max segment tree of upper ends for
 * overlapping(). overlapping() binary-searches how many lower ends fall before its end. It then
 * descends the tree, skipping every subtree whose highest upper end does not pass its start, and
 * returns the positions in the order the cuts were given.
 */
#include "core/CutIndex.h"

#include <algorithm>
#include <limits>

CutIndex::CutIndex(const std::vector<Span>& cuts)
{
    const auto count = qsizetype(cuts.size());
    const auto lo = [&](qsizetype i) { return std::min(cuts[size_t(i)].start, cuts[size_t(i)].end); };
    m_order.resize(size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        m_order[size_t(i)] = i;
    // Cuts with equal lower ends keep their given order.
    std::stable_sort(m_order.begin(), m_order.end(), [&](qsizetype a, qsizetype b) { return lo(a) < lo(b); });
    m_sortedLo.resize(size_t(count));
    m_coveredUntil.resize(size_t(count));
    qint64 reach = std::numeric_limits<qint64>::min();
    // The leaf count is padded to a power of two; 5 cuts give 8 leaves. The unused leaves keep the
    // minimum, so they are never collected.
    while (m_size < count)
        m_size *= 2;
    m_tree.assign(size_t(2 * m_size), std::numeric_limits<qint64>::min());
    for (qsizetype i = 0; i < count; ++i) {
        const Span& cut = cuts[size_t(m_order[size_t(i)])];
        m_sortedLo[size_t(i)] = std::min(cut.start, cut.end);
        // Backward spans leave the reach unchanged, since they cover nothing.
        if (cut.start <= cut.end)
            reach = std::max(reach, cut.end);
        m_coveredUntil[size_t(i)] = reach;
        m_tree[size_t(m_size + i)] = std::max(cut.start, cut.end);
    }
    // Each inner node holds the larger upper end of its two children.
    for (qsizetype node = m_size - 1; node >= 1; --node)
        m_tree[size_t(node)] = std::max(m_tree[size_t(2 * node)], m_tree[size_t(2 * node + 1)]);
}

std::vector<qsizetype> CutIndex::overlapping(qint64 start, qint64 end) const
{
    std::vector<qsizetype> found;
    // limit counts the cuts whose lower end is strictly below end, and only sorted positions under
    // it are visited.
    const auto limit = std::lower_bound(m_sortedLo.begin(), m_sortedLo.end(), end) - m_sortedLo.begin();
    if (limit > 0)
        collect(1, 0, m_size, limit, start, found);
    // The tree yields cuts in lower-end order; this sort turns them back into ascending given
    // positions.
    std::sort(found.begin(), found.end());
    return found;
}

bool CutIndex::covered(qint64 start, qint64 end) const
{
    // upTo counts the cuts with lower end ≤ start. For cuts [0, 10] and [5, 8], covered(2, 9)
    // finds upTo = 2 and a reach of 10 ≥ 9, so it is true.
    const auto upTo = std::upper_bound(m_sortedLo.begin(), m_sortedLo.end(), start) - m_sortedLo.begin();
    return upTo > 0 && m_coveredUntil[size_t(upTo - 1)] >= end;
}

void CutIndex::collect(
    qsizetype node, qsizetype from, qsizetype to, qsizetype limit, qint64 start, std::vector<qsizetype>& found) const
{
    // A subtree is skipped when it lies wholly at or past limit, or when every upper end in it is
    // ≤ start; merely touching at start is not an overlap.
    if (from >= limit || m_tree[size_t(node)] <= start)
        return;
    if (to - from == 1) {
        found.push_back(m_order[size_t(from)]);
        return;
    }
    const auto middle = (from + to) / 2;
    collect(2 * node, from, middle, limit, start, found);
    collect(2 * node + 1, middle, to, limit, start, found);
}

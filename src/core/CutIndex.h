#pragma once

#include <QtGlobal>

#include <vector>

// Finds, for a stretch of work, the meetings and idle stretches that can cut it. The day's
// blocks and its statistics both cut every work event by every cut in turn; a day of thousands
// of cuts (a calendar of thousands of meetings) makes trying them all, or walking back over the
// hundreds that overlap one another, cost more than the rest of the day.
class CutIndex {
public:
    struct Span {
        qint64 start = 0, end = 0;
    };

    // `cuts` in the order they cut; a span may run backwards (its end before its start).
    explicit CutIndex(const std::vector<Span>& cuts);

    bool isEmpty() const { return m_order.empty(); }

    // Positions (in the cuts as given) of those whose span [lo, hi] (lo the earlier of start and
    // end) starts before `end` and ends after `start`, ascending: the cuts that can change the
    // stretch. Each lookup costs in proportion to what it finds.
    std::vector<qsizetype> overlapping(qint64 start, qint64 end) const;

    // Whether one forward cut alone spans all of [start, end]: cutting by it leaves nothing of any
    // part of the stretch, whatever the other cuts did before, so nothing needs to be found. In a
    // day of overlapping meetings nearly every work event inside one is so covered. A backward cut
    // keeps both its sides of a part, so it covers nothing.
    bool covered(qint64 start, qint64 end) const;

private:
    void collect(qsizetype node, qsizetype from, qsizetype to, qsizetype limit, qint64 start,
        std::vector<qsizetype>& found) const;

    std::vector<qsizetype> m_order; // positions sorted by lo
    std::vector<qint64> m_sortedLo;
    std::vector<qint64> m_coveredUntil; // the latest forward end among the first i + 1 sorted
    std::vector<qint64> m_tree; // a max-segment tree of hi over the sorted positions
    qsizetype m_size = 1;
};

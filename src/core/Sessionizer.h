#pragma once

#include "ActivityEvent.h"

#include <QList>

// Turns one day's events into work blocks: stretches of work on one project or application,
// one block per meeting and blocks of coding-agent activity, with every commit, file change and
// note attached to the block it fell into. Pure: the same input always gives the same blocks.
struct Sessionizer {
    // Events in any order; blocks ordered by start.
    static QList<WorkBlock> blocks(const QList<ActivityEvent>& events);
    // Seconds of the coding agents' blocks among `blocks` (what blocks() made of a day).
    static double agentSeconds(const QList<WorkBlock>& blocks);

    // The block rules' gaps and lengths, in milliseconds. The statistics' one-pass walk uses them
    // too, since its agent time and longest focus must come out as these blocks give them.
    static constexpr qint64 runGapMs = 300'000;
    static constexpr qint64 detourGapMs = 300'000;
    static constexpr qint64 detourLengthMs = 300'000;
    static constexpr qint64 blockLengthMs = 1'800'000;
    static constexpr qint64 agentGapMs = 900'000;
};

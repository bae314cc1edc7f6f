#pragma once

#include "ActivityEvent.h"

#include <QList>

// Turns one day's events into work blocks: stretches of work on one project or application,
// one block per meeting and blocks of coding-agent activity, with every commit, file change and
// note attached to the block it fell into. Pure: the same input always gives the same blocks.
struct Sessionizer {
    // Events in any order; blocks ordered by start.
    static QList<WorkBlock> blocks(const QList<ActivityEvent>& events);
};

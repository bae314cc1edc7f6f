#pragma once

#include "core/ActivityEvent.h"

#include <QList>
#include <QTimeZone>

// Stretches that run over a local midnight are stored as one piece per day, so no stretch counts in
// two days and each day's events hold only that day's time. The split is made when a stretch is
// closed, never while it is open: only then is its end known (an open window may still turn out to
// have ended where the input stopped, before midnight).
namespace DaySplit {

// The events with each one that crosses a local day start cut there; pieces keep every other field.
// No piece is empty: a stretch that ends exactly at midnight stays whole, and an event of no length
// is never cut.
QList<ActivityEvent> split(const QList<ActivityEvent>& events, const QTimeZone& zone);

} // namespace DaySplit

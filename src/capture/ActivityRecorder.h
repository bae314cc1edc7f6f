#pragma once

#include "FrontApp.h"
#include "RecordingPolicy.h"

#include "core/ActivityEvent.h"

#include <QDateTime>
#include <QList>

#include <optional>

// Turns the five-second samples of the front application into closed app, window and idle
// events under the recording policy. Reads no clock: everything arrives through update().
struct ActivityRecorder {
    // Seconds without input after which the user counts as idle (the threshold itself included).
    static constexpr double idleThreshold = 300;

    RecordingPolicy policy;
    std::optional<ActivityEvent> open; // the app or window event in progress
    std::optional<QDateTime> idleSince; // start of the idle stretch in progress
    // Where the last app or window event ended: an idle stretch never starts before it, even when
    // the last input came earlier (the front window can change without any input).
    std::optional<QDateTime> lastEnd;
    // The last sample's wall-clock time and monotonic reading (milliseconds), to notice the wall
    // clock being set. Not part of what the recorder shows, so not compared.
    std::optional<QDateTime> lastSampleAt;
    qint64 lastSampleElapsed = 0;

    // How far the wall clock may run ahead of the monotonic clock between two samples.
    static constexpr qint64 clockSlackMs = 2000;

    // Window managers clear the active window for a few milliseconds on every activation. A front
    // window that went away is taken as gone only once it stayed away this long; coming back
    // unchanged within it continues the open event as if it had never left.
    static constexpr qint64 frontGraceMs = 800;
    // When the open event's window went away, while it may still come back.
    std::optional<QDateTime> frontGoneAt;

    bool operator==(const ActivityRecorder& other) const
    {
        return policy == other.policy && open == other.open && idleSince == other.idleSince
            && frontGoneAt == other.frontGoneAt;
    }

    struct ClockCheck {
        bool stepped = false;
        QList<ActivityEvent> closed;
    };
    // Called with each sample's wall-clock time and monotonic reading before the sample is used.
    // When the wall clock went backwards, or moved further than the time that really elapsed, an
    // open event would end before it starts or span time that never passed: the open event and
    // the idle stretch are closed at the last good sample instead, and recording starts anew.
    ClockCheck followClock(const QDateTime& at, qint64 elapsedMs);

    // Takes the current sample (none when nothing is in front or the screen is locked), the
    // seconds since the last input and the current time; returns the events this sample closed,
    // an idle event before a closed app or window event. `mayReturn`: an empty sample is the
    // desktop's passing "no active window" rather than a lock or sleep, so the open event waits
    // `frontGraceMs` for its window before it closes where the window went.
    QList<ActivityEvent> update(
        const std::optional<FrontApp>& front, double idleSeconds, const QDateTime& at, bool mayReturn = false);

    // The open event as a day starting at `day` counts it at `now`: from the day's start at the
    // earliest, and never ending before it began (until the next tick notices a clock set back).
    std::optional<ActivityEvent> openSince(const QDateTime& day, const QDateTime& now) const;
    // The open event, ended where its window went should it not come back, and the idle stretch
    // in progress, both ending at `now` and starting no earlier than `day`.
    // With `lastInput`, the open event ends at the idle threshold after it at the latest (what a
    // death now would keep), and one that held no time yet is left out.
    QList<ActivityEvent> inProgress(
        const QDateTime& day, const QDateTime& now, const std::optional<QDateTime>& lastInput = std::nullopt) const;

    // Drops the open event and the idle stretch without closing them.
    void discardOpen(const QDateTime& at);

    // The event the sample would open at t; none for excluded and system applications and for
    // titles with a private-browsing marker or an excluded word.
    std::optional<ActivityEvent> candidate(const FrontApp& front, const QDateTime& at) const;

private:
    QList<ActivityEvent> close(const QDateTime& at);

    // The sample and policy the open event was made from: the same sample under the same policy
    // continues it without looking at its title again. Not part of what the recorder shows.
    struct Opened {
        FrontApp front;
        RecordingPolicy policy;
        QDateTime start; // of the open event made from them
    };
    std::optional<Opened> m_openedFrom;
};

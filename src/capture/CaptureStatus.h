#pragma once

#include <QDateTime>

#include <optional>

struct ActivityRecorder;
struct FrontApp;

// What the capture loop is doing right now, as decided by its last tick. Shown in the popover's and
// the sidebar's status line; the capture controller exposes it as `Capture::Status`.
struct CaptureStatus {
    enum class Case { paused, recording, idle, excludedApp, offHours, failing };
    // Why what is recorded cannot be stored.
    enum class Failure { diskFull, newerVersion, unwritable, busy, other };

    Case kind = Case::recording;
    // Only meaningful for `paused`: the moment the pause ends (UTC).
    QDateTime pausedUntil;
    // Only meaningful for `failing`.
    Failure failure = Failure::other;

    static CaptureStatus paused(const QDateTime& until) { return { Case::paused, until }; }
    static CaptureStatus recording() { return { Case::recording, {} }; }
    static CaptureStatus idle() { return { Case::idle, {} }; }
    static CaptureStatus excludedApp() { return { Case::excludedApp, {} }; }
    static CaptureStatus offHours() { return { Case::offHours, {} }; }
    static CaptureStatus failing(Failure why) { return { Case::failing, {}, why }; }

    // What the status line says at `now`, in order of precedence: a store that takes nothing, a
    // pause, the hours outside the recording times, idleness, an excluded application in front;
    // else recording.
    static CaptureStatus decide(const std::optional<Failure>& failure, const ActivityRecorder& recorder,
        const QDateTime& now, const std::optional<FrontApp>& sample);

    // Same case, and for a pause the same end; a stray date on another case does not count.
    friend bool operator==(const CaptureStatus& a, const CaptureStatus& b)
    {
        if (a.kind != b.kind)
            return false;
        if (a.kind == Case::failing)
            return a.failure == b.failure;
        return a.kind != Case::paused || a.pausedUntil == b.pausedUntil;
    }
};

/*
 * Chooses the status line by testing the cases in precedence order, where the first that applies
 * wins.
 */
#include "CaptureStatus.h"

#include "capture/ActivityRecorder.h"

CaptureStatus CaptureStatus::decide(const std::optional<Failure>& failure, const ActivityRecorder& recorder,
    const QDateTime& now, const std::optional<FrontApp>& sample)
{
    const auto& policy = recorder.policy;
    if (failure)
        return failing(*failure);
    // A pause already over falls through: with the pause ending at 10:00, a check at 10:01 goes on
    // to the next case.
    if (policy.pausedUntil && now < *policy.pausedUntil)
        return paused(*policy.pausedUntil);
    if (!policy.allows(now))
        return offHours();
    if (recorder.idleSince)
        return idle();
    if (sample && policy.excludedApps.contains(sample->bundleID))
        return excludedApp();
    return recording();
}

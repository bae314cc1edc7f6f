/*
 * Keeps the open app or window event, the idle stretch and a short grace for a vanished window as
 * plain state, and advances it one sample at a time. The caller passes each sample to followClock
 * and then to update; both return the events they closed. candidate applies the policy's filters
 * and picks the project hint. openSince and inProgress report unclosed state without changing it.
 */
#include "ActivityRecorder.h"

#include "ProjectHint.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(recorderLog, TALLYDAY_APP_ID ".recorder")

QList<ActivityEvent> ActivityRecorder::close(const QDateTime& at)
{
    // A window that went away and did not come back ends where it went.
    const QDateTime end = frontGoneAt && *frontGoneAt < at ? *frontGoneAt : at;
    // The gone time is used up here, whether or not an event is open.
    frontGoneAt.reset();
    if (!open)
        return {};
    ActivityEvent event = *open;
    // An end before the start, as a clock set back gives, is raised to the start, so the event
    // holds zero time and is dropped below.
    event.end = std::max(event.start, end);
    open.reset();
    // Set even for a stretch dropped as empty, so a following idle stretch still begins no
    // earlier.
    lastEnd = event.end;
    // A stretch that ends where it starts held no time; storing it would only add an empty row.
    if (event.end <= event.start)
        return {};
    return { event };
}

ActivityRecorder::ClockCheck ActivityRecorder::followClock(const QDateTime& at, qint64 elapsedMs)
{
    ClockCheck check;
    if (lastSampleAt) {
        const qint64 wall = lastSampleAt->msecsTo(at);
        const qint64 real = elapsedMs - lastSampleElapsed;
        // The first sample is never stepped. Example: samples 5000 ms apart on the monotonic clock
        // but 9000 ms apart on the wall clock exceed the 2000 ms slack; 6500 ms would not.
        check.stepped = wall < 0 || wall > real + clockSlackMs;
    }
    if (check.stepped) {
        // stepped can only be true when lastSampleAt holds a value.
        const QDateTime good = *lastSampleAt;
        // The logged seconds are the wall clock's change beyond the elapsed time, negative when it
        // was set back.
        qCWarning(recorderLog, "시계가 %lld초 바뀌어 열린 기록을 마지막 정상 시각 %s에서 닫고 새로 시작합니다",
            static_cast<long long>((good.msecsTo(at) - (elapsedMs - lastSampleElapsed)) / 1000),
            qUtf8Printable(good.toString(Qt::ISODate)));
        if (idleSince) {
            // An idle stretch that began at or after the last good sample held no good time and is
            // dropped.
            if (*idleSince < good)
                check.closed.append({ *idleSince, good, ActivityEvent::Kind::idle, {}, {}, {}, {}, {} });
            idleSince.reset();
        }
        if (open) {
            ActivityEvent event = *open;
            // Ends at the earlier of the window's gone time and the last good sample, and never
            // before its start.
            event.end = std::max(event.start, frontGoneAt ? std::min(*frontGoneAt, good) : good);
            open.reset();
            check.closed.append(event);
        }
        frontGoneAt.reset();
    }
    if (check.stepped)
        lastEnd.reset(); // measured on the clock that was just set aside
    // The new reading becomes the reference even after a step, so the next check is measured on
    // the new clock.
    lastSampleAt = at;
    lastSampleElapsed = elapsedMs;
    return check;
}

std::optional<ActivityEvent> ActivityRecorder::candidate(const FrontApp& front, const QDateTime& at) const
{
    // Excluded and system apps give no event at all, not even an app event.
    if (policy.excludedApps.contains(front.bundleID) || policy.systemApps.contains(front.bundleID))
        return std::nullopt;
    // Title filters match substrings case-insensitively; a sample without a title skips them.
    if (front.title) {
        for (const auto& marker : policy.privateBrowsingMarkers)
            if (front.title->contains(marker, Qt::CaseInsensitive))
                return std::nullopt;
        for (const auto& word : policy.excludedTitleWords)
            if (front.title->contains(word, Qt::CaseInsensitive))
                return std::nullopt;
    }

    ActivityEvent event;
    event.start = at;
    event.end = at;
    event.appBundleID = front.bundleID;
    event.appName = front.name;
    // Apps listed as app-name-only get an app event without title or hint, even when a title is
    // known.
    if (front.title && !policy.appNameOnlyApps.contains(front.bundleID)) {
        event.kind = ActivityEvent::Kind::window;
        event.title = front.title;
        // A hint from the title wins; the URL is only consulted when the title gives none.
        event.projectHint = ProjectHint::from(front.bundleID, *front.title);
        if (!event.projectHint && front.url)
            event.projectHint = ProjectHint::fromUrl(*front.url);
    } else {
        event.kind = ActivityEvent::Kind::app;
    }
    return event;
}

void ActivityRecorder::discardOpen(const QDateTime& at)
{
    open.reset();
    idleSince.reset();
    frontGoneAt.reset();
    // Forgotten too, so the next sample is filtered again rather than continuing.
    m_openedFrom.reset();
    // An idle stretch that starts later begins no earlier than the discard.
    lastEnd = at;
}

QList<ActivityEvent> ActivityRecorder::update(
    const std::optional<FrontApp>& front, double idleSeconds, const QDateTime& at, bool mayReturn)
{
    // Where the policy does not allow recording at `at`, the idle stretch is dropped unrecorded
    // and the open event closes at `at`.
    if (!policy.allows(at)) {
        idleSince.reset();
        return close(at);
    }

    // Example: at 10:00:00 with idleSeconds 12.4 the last input is 09:59:47.600.
    const QDateTime lastInput = at.addMSecs(-qint64(std::llround(idleSeconds * 1000)));
    if (idleSeconds >= idleThreshold) {
        // Already idle: nothing changes until input returns.
        if (idleSince)
            return {};
        if (!open) {
            // With nothing open the stretch starts at the later of lastEnd and the last input.
            idleSince = lastEnd && *lastEnd > lastInput ? *lastEnd : lastInput;
            return {};
        }
        // The open event ends at the last input, since the idle seconds after it were no work; an
        // event opened after the last input ends at its own start and is dropped as empty.
        auto closed = close(open->start < lastInput ? lastInput : open->start);
        // close has just set lastEnd to that end, already clipped to any gone time.
        idleSince = lastEnd;
        return closed;
    }

    QList<ActivityEvent> result;
    QDateTime t = at;
    if (idleSince) {
        ActivityEvent idle;
        idle.kind = ActivityEvent::Kind::idle;
        idle.start = *idleSince;
        idle.end = lastInput;
        if (idle.end > idle.start)
            result.append(idle);
        idleSince.reset();
        // Input is back: the rest of the sample is measured from the last input, so a new event
        // starts there, not at `at`.
        t = lastInput;
    }

    // An empty sample that may be a passing gap starts the grace; within it nothing else changes.
    if (!front && open && mayReturn) {
        if (!frontGoneAt)
            frontGoneAt = t;
        // Example: gone at 10:00:00.000, a sample at 10:00:00.500 is within the 800 ms grace; one
        // at 10:00:00.800 is not.
        if (frontGoneAt->msecsTo(t) < frontGraceMs)
            return result;
    }
    if (frontGoneAt) {
        if (frontGoneAt->msecsTo(t) >= frontGraceMs) {
            // Away for longer than a passing moment: the open event ended where its window went.
            result.append(close(t));
            // Cleared along with the closed event, so the shortcut below cannot match it.
            m_openedFrom.reset();
        } else if (front) {
            frontGoneAt.reset(); // back within the moment: as if it had never gone
        }
    }

    // Most samples show the window of the event in progress, unchanged.
    if (open && front && m_openedFrom && m_openedFrom->start == open->start && m_openedFrom->front == *front
        && m_openedFrom->policy == policy)
        return result;
    // A missing front or a filtered app gives no candidate, which closes the open event below.
    const auto next = front ? candidate(*front, t) : std::nullopt;
    // The same app and title continue the open event even when other sample fields or the policy
    // changed; remembering the new sample lets the shortcut above take the next identical one.
    if (open && next && open->appBundleID == next->appBundleID && open->title == next->title) {
        m_openedFrom = Opened { *front, policy, open->start };
        return result;
    }
    // With no open event this returns nothing but still clears the gone time.
    result.append(close(t));
    open = next;
    // The new event starts at t, the sample time or the last input after an idle stretch.
    if (open)
        m_openedFrom = Opened { *front, policy, open->start };
    else
        m_openedFrom.reset();
    return result;
}

std::optional<ActivityEvent> ActivityRecorder::openSince(const QDateTime& day, const QDateTime& now) const
{
    if (!open)
        return std::nullopt;
    auto counted = *open;
    // Example: an event open since 23:50, counted for a day from midnight at 00:10, spans 00:00 to
    // 00:10.
    counted.start = std::max(counted.start, day);
    counted.end = std::max(now, counted.start);
    return counted;
}

QList<ActivityEvent> ActivityRecorder::inProgress(
    const QDateTime& day, const QDateTime& now, const std::optional<QDateTime>& lastInput) const
{
    QList<ActivityEvent> events;
    // Counted up to the window's gone time when it has left, else up to now.
    if (auto counted = openSince(day, std::min(now, frontGoneAt.value_or(now)))) {
        // Kept as it stands for a program that may die, ending where the running program would end
        // it: someone reading without touching anything is at work until the idle threshold passes.
        // A stretch that held no time yet is no row.
        if (lastInput)
            counted->end = std::min(counted->end, lastInput->addSecs(qint64(idleThreshold)));
        // Without lastInput even a zero-length open event is listed.
        if (!lastInput || counted->end > counted->start)
            events.append(*counted);
    }
    if (idleSince) {
        const QDateTime since = std::max(*idleSince, day);
        // Clipped to the day's start and never ending before it starts.
        events.append({ since, std::max(now, since), ActivityEvent::Kind::idle, {}, {}, {}, {}, {} });
    }
    return events;
}

/*
 * Maps a capture status and the recording policy to the popover's and sidebar's texts. The
 * policy-aware overload differs only for off-hours with no work day, and durations go through the
 * daily draft's formatting with nearest rounding.
 */
#include "shell/StatusTexts.h"

#include "core/DailyDraft.h"

#include <QLocale>

QString StatusTexts::statusText(const CaptureStatus& status)
{
    switch (status.kind) {
    case CaptureStatus::Case::paused: {
        // The pause end is shown as a local clock time in the current locale's short format; the
        // date is dropped.
        const QTime end = status.pausedUntil.toLocalTime().time();
        return QStringLiteral("일시정지 · ") + QLocale().toString(end, QLocale::ShortFormat) + QStringLiteral("까지");
    }
    case CaptureStatus::Case::recording:
        return QStringLiteral("기록 중");
    case CaptureStatus::Case::idle:
        return QStringLiteral("자리 비움");
    case CaptureStatus::Case::excludedApp:
        return QStringLiteral("제외 앱 사용 중");
    case CaptureStatus::Case::offHours:
        return QStringLiteral("업무 시간 아님");
    case CaptureStatus::Case::failing:
        return QStringLiteral("기록 저장 실패");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QString StatusTexts::statusText(const CaptureStatus& status, const RecordingPolicy& policy)
{
    // Every other status, and off-hours with at least one work day, ignores the policy.
    if (status.kind == CaptureStatus::Case::offHours && policy.workDays.isEmpty())
        return QStringLiteral("기록 꺼짐 · 업무일 없음");
    return statusText(status);
}

QString StatusTexts::offHoursText(const RecordingPolicy& policy)
{
    if (policy.workDays.isEmpty())
        return QStringLiteral("업무일을 하나도 고르지 않아 어느 날에도 기록하지 않습니다. 설정 › 기록에서 업무일을 "
                              "고르세요.");
    // The hours come from the policy's own wording of its schedule.
    return QStringLiteral("앱 사용과 연결한 계정은 ") + policy.hoursText()
        + QStringLiteral("에만 기록합니다. 설정 › 기록에서 바꿀 수 있습니다.");
}

QString StatusTexts::duration(double seconds)
{
    return DailyDraft::duration(seconds, DailyDraft::Rounding::nearest);
}

QString StatusTexts::todayTime(double seconds, bool journalClosed)
{
    // Only the prefix depends on the journal; the duration is formatted the same way either way.
    return (journalClosed ? QStringLiteral("시작한 뒤 ") : QStringLiteral("오늘 ")) + duration(seconds);
}

#include "shell/StatusTexts.h"

#include "core/DailyDraft.h"

#include <QLocale>

QString StatusTexts::statusText(const CaptureStatus& status)
{
    switch (status.kind) {
    case CaptureStatus::Case::paused: {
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
    return {};
}

QString StatusTexts::duration(double seconds)
{
    return DailyDraft::duration(seconds, DailyDraft::Rounding::nearest);
}

QString StatusTexts::todayTime(double seconds, bool journalClosed)
{
    return (journalClosed ? QStringLiteral("시작한 뒤 ") : QStringLiteral("오늘 ")) + duration(seconds);
}

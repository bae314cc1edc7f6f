#include "shell/StatusTexts.h"

#include <QLocale>

#include <cmath>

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
    if (!std::isfinite(seconds))
        seconds = 0;
    const long long totalMinutes = std::llround(std::fabs(seconds) / 60.0);
    const long long hours = totalMinutes / 60;
    const long long minutes = totalMinutes % 60;
    QString text;
    if (hours > 0)
        text = QString::number(hours) + QStringLiteral("시간");
    if (minutes > 0 || hours == 0) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QString::number(minutes) + QStringLiteral("분");
    }
    if (seconds < 0 && totalMinutes > 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

/*
 * Runs the background polish trial. It first waits through the injected sleep, then notes whether
 * the application is active and how many windows are visible. It then polishes one fixed line
 * twenty times, counting successes, busy refusals and other failures, and times each call with the
 * continuous clock. report turns the tally into Markdown, which is written to s2-background.md
 * before the run decides whether anything was measured.
 */
#include "devmodes/BackgroundPolishTrial.h"

#include "ai/AIError.h"
#include "devmodes/ReportFile.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Whole minutes of the wait as the report shows them; what cannot be a wait shows as 0.
qint64 wholeMinutes(double minutes)
{
    // NaN, infinity, zero and negatives show as 0. Values at or above the qint64 maximum clamp to
    // it, so the conversion below stays in range. For example, 2.9 shows as 2.
    if (!std::isfinite(minutes) || minutes <= 0)
        return 0;
    if (minutes >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(std::trunc(minutes));
}

} // namespace

QString S2::report(double waitMinutes, const QDateTime& start, bool active, int visibleWindows, const Tally& tally)
{
    // The start is shown in UTC with a "Z", so the header reads the same in any time zone.
    QString text = QStringLiteral("## 백그라운드 ") + QString::number(wholeMinutes(waitMinutes))
        + QStringLiteral("분 대기 후 생성 (") + start.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
        + QStringLiteral(" 시작)\n\n");
    text += QStringLiteral("- 생성 직전 상태: `isActive == ")
        + (active ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("`, 보이는 창 ")
        + QString::number(visibleWindows) + QStringLiteral("개\n");
    text += QStringLiteral("- 20번 호출: 성공 ") + QString::number(tally.successes) + QStringLiteral(", rateLimited ")
        + QString::number(tally.rateLimited) + QStringLiteral(", 기타 오류 ")
        + QString::number(tally.otherFailures.size());
    if (!tally.otherFailures.isEmpty()) {
        // Repeated messages appear once, in first-seen order. With at most twenty calls, a linear
        // contains is enough.
        QStringList distinct;
        for (const QString& message : tally.otherFailures) {
            if (!distinct.contains(message))
                distinct << message;
        }
        text += QStringLiteral(" (") + distinct.join(QStringLiteral("; ")) + QLatin1Char(')');
    }
    text += QLatin1Char('\n');
    // With no timings both ends are 0, so the line reads 0.0~0.0 instead of dereferencing an empty
    // range.
    const double shortest = tally.seconds.isEmpty() ? 0 : *std::min_element(tally.seconds.begin(), tally.seconds.end());
    const double longest = tally.seconds.isEmpty() ? 0 : *std::max_element(tally.seconds.begin(), tally.seconds.end());
    text += QStringLiteral("- 호출당 ") + QString::number(shortest, 'f', 1) + QLatin1Char('~')
        + QString::number(longest, 'f', 1) + QStringLiteral("초\n");
    return text;
}

QCoro::Task<> S2::run(QString outputDir, Environment environment)
{
    const QDateTime start = environment.now();
    const double minutes = environment.waitMinutes;
    if (std::isfinite(minutes) && minutes > 0) {
        // A day is far beyond any useful wait; longer values are clamped rather than overflowing.
        const double milliseconds = std::min(minutes, 24.0 * 60) * 60'000;
        auto task = environment.sleep(std::chrono::milliseconds(qint64(milliseconds)));
        co_await task;
    }
    const bool active = environment.isActive();
    const int windows = environment.visibleWindows();

    Tally tally;
    const QStringList input { QStringLiteral("[tallyday] Add cart quantity stepper, Fix iPad layout") };
    for (int call = 0; call < 20; ++call) {
        // The time is taken around every call, failed ones too, so seconds always gets one entry
        // per call, twenty in all.
        const qint64 began = environment.continuousNanos();
        try {
            auto task = environment.polish(input);
            co_await task;
            ++tally.successes;
        } catch (const AIError& error) {
            // Only the busy kind counts as rate limited. Every other AIError keeps its own message
            // among the other failures.
            if (error.kind() == AIError::Kind::busy)
                ++tally.rateLimited;
            else
                tally.otherFailures << error.message();
        } catch (const std::exception& error) {
            // Other exceptions are wrapped by AIError::failed, so every failure message has the
            // same form in the report.
            tally.otherFailures << AIError::failed(QString::fromUtf8(error.what())).message();
        }
        tally.seconds << double(environment.continuousNanos() - began) / 1e9;
    }
    // The report is written before the check below, so a run that measured nothing still leaves
    // its file.
    ReportFile::writeOrSay(
        outputDir, QStringLiteral("s2-background.md"), report(minutes, start, active, windows, tally).toUtf8(), "s2");
    // Calls the engine turned away as busy are what the trial looks for; calls that all failed
    // otherwise (no engine to ask) measured nothing.
    if (tally.successes == 0 && tally.rateLimited == 0)
        throw std::runtime_error("every call failed without reaching an engine that answers");
}

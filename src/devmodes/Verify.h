#pragma once

#include "ai/AIContext.h"
#include "core/Clock.h"
#include "core/WeeklyReport.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QString>

#include <chrono>
#include <functional>

class Capture;

// The verification run: the journal pipeline once over the user's live data (today's draft, its
// polish and translation, the week's report with its three exports, this week's statistics), the
// statistics page and the popover rendered to PNG files, and the findings as verify.md and
// verify.html. Nothing it computes is stored in the journal.
class Verify {
public:
    struct Environment {
        // The AI requests go through the chosen engine as in normal use; `ai.settings` is also
        // where "statsPeriod", the style profile and the engine choice are read.
        AIContext ai;
        Clock now;
        // Nanoseconds on a clock that only moves forward.
        std::function<qint64()> nanos;
        QLocale locale;
        std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
    };

    // The three English lines always offered for translation after the draft's own lines.
    static const QStringList& probeLines();

    // The report text and the week's report that fed its export pieces.
    struct Report {
        QString markdown;
        WeeklyReport week;
    };
    static QCoro::Task<Report> report(Capture* capture, Environment environment);

    // Renders the statistics page for today and this week and the popover into the folder, with
    // "statsPeriod" put back afterwards whatever happens.
    static QCoro::Task<> renders(Capture* capture, QString outputDir, Environment environment);

    // The whole run; failures of the pipeline become lines of the report, a failed write one line
    // on standard output.
    static QCoro::Task<> run(Capture* capture, QString outputDir, Environment environment);

    // Seconds as the shortest decimal and " seconds".
    static QString elapsed(qint64 nanos);
    // The locale's date with the abbreviated month, the day and the full weekday, no year.
    static QString dayText(const QDate& date, const QLocale& locale);
};

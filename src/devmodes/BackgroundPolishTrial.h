#pragma once

#include "core/Clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// The background polish experiment: after the application has waited in the background for
// "s2Wait" minutes, polish one fixed line twenty times with the chosen AI engine and count how
// often it works, is turned away as busy, or fails otherwise, with the time of each call.
class S2 {
public:
    struct Environment {
        // Minutes to wait first; zero, negative or not a finite number wait nothing.
        double waitMinutes = 0;
        // Polishes the lines or throws an AIError.
        std::function<QCoro::Task<QStringList>(QStringList)> polish;
        std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
        Clock now;
        std::function<qint64()> continuousNanos;
        std::function<bool()> isActive;
        std::function<int()> visibleWindows;
    };

    // The report text of a finished run.
    struct Tally {
        int successes = 0;
        int rateLimited = 0;
        QStringList otherFailures;
        QList<double> seconds;
    };
    static QString report(
        double waitMinutes, const QDateTime& start, bool active, int visibleWindows, const Tally& tally);

    // Writes "s2-background.md" into `outputDir`; a failed write prints "s2 write failed: " and
    // the error. When no call succeeded and none was turned away as busy, the report is written
    // and the run then fails (std::runtime_error).
    static QCoro::Task<> run(QString outputDir, Environment environment);
};

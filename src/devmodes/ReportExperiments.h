#pragma once

#include "core/Clock.h"
#include "devmodes/Experiments.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

class LaunchSettings;
class LanguageModel;

// What the report-writing experiments reach outside themselves. Tests set every member; the
// program leaves them empty and gets the system's model, clocks and application state.
struct ExperimentEnvironment {
    LanguageModel* model = nullptr;
    // The wall clock (UTC), for the report's time and file name.
    Clock now;
    // A clock that only moves forward and keeps counting while the machine sleeps, in nanoseconds.
    std::function<qint64()> continuousNanos;
    std::function<bool()> isActive;
    std::function<void()> activate;
    QString osVersion;
    // The model requests of a run so far and how many of them failed, shared by every copy of the
    // environment the run hands its strategies.
    struct Requests {
        int made = 0;
        int failed = 0;
    };
    std::shared_ptr<Requests> requests;
};

// The developer output folder and the report-writing experiments: three ways of having the
// language model write a weekly report's sections from a sample week, timed and written as one
// Markdown report per run.
class Spike {
public:
    struct Section {
        QString title;
        QString rule;
    };

    // The folder every developer mode writes into: `spikeOutput` when set (a relative path
    // resolves against the working directory), else "spikes" in the data folder. Neither created
    // nor checked here.
    static QString outputDir(const LaunchSettings& settings);

    // The four sections of a weekly report, in report order, each with the rule of what belongs.
    static const QList<Section>& sections();

    // "- item" lines followed by a blank line; "- (없음)\n\n" for no items.
    static QString bullets(const QStringList& items);
    // Seconds on the continuous clock as "%.1f초".
    static QString seconds(qint64 nanos);

    // The code-first strategy's keyword rules, first match wins, done when nothing matches.
    static LineStatus ruleStatus(const QString& line);
    // "[project] text" into project and trimmed text; a line without a leading project keeps its
    // whole text and an empty project.
    static std::pair<QString, QString> splitProject(const QString& line);

    // Each strategy returns one week's Markdown fragment, ending in a blank line; failed model
    // requests become lines of the fragment.
    static QCoro::Task<QString> direct(SampleWeek week, ExperimentEnvironment environment);
    static QCoro::Task<QString> twoStage(SampleWeek week, ExperimentEnvironment environment);
    static QCoro::Task<QString> codeFirst(SampleWeek week, ExperimentEnvironment environment);

    // The experiments' names, as a launch gives them.
    static const QStringList& names();

    // Runs every sample week through the strategy of `mode` ("s1" direct with the application
    // brought to the front, "s1b" two-stage, "s1c" code-first, any other text direct) and writes
    // the report into `outputDir`; its path, or none when it could not be written (the report then
    // goes to standard output). A run whose every model request failed has measured nothing: once
    // its report is written, it fails with Spike::Failed.
    static QCoro::Task<std::optional<QString>> run(
        QString mode, QString outputDir, ExperimentEnvironment environment = {});

    struct Failed : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // The report's file name for a mode and a time: the mode's ASCII letters, digits, "-" and "_"
    // ("spike" when none is left), "-", the UTC time as yyyy-MM-ddTHHmmss, ".md".
    static QString fileName(const QString& mode, const QDateTime& at);

    // The environment with every empty member filled from the system.
    static ExperimentEnvironment completed(ExperimentEnvironment environment);
};

#pragma once

#include "shell/LaunchSettings.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class Capture;

// The folder of the developer modes' files.
struct Spike {
    // `spikeOutput` when set, else "spikes" in the data folder. Neither created nor checked here.
    static QString outputDir(const LaunchSettings& settings);
};

// The developer modes chosen by the launch setting `spike`. Each run writes its report into the
// output folder and returns; the application quits then. For now every mode writes a short report
// of its own; the modes' real work joins them here.
namespace DeveloperModes {

// The mode words in the order they are compared; "updater" is the updater probe's word.
const QStringList& words();
// The word that runs for a mode text (exact equality, first match), or none for the experiment
// runner that takes any other text.
std::optional<QString> match(const QString& mode);
// The report file a mode writes into the output folder; the experiment runner's name keeps only
// letters, digits, "-" and "_" of the mode so that no mode text can lead the file elsewhere.
QString reportFile(const QString& mode);

QCoro::Task<> run(QString mode, Capture* capture, QString outputDir);

} // namespace DeveloperModes

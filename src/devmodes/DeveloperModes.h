#pragma once

#include "shell/LaunchSettings.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class Capture;

// The developer modes chosen by the launch setting `spike`. Each run writes its report into the
// developer output folder and returns; the application quits then.
namespace DeveloperModes {

// The mode words in the order they are compared; "updater" is the updater probe's word.
const QStringList& words();
// The word that runs for a mode text (exact equality, first match), or none for the experiment
// runner that takes any other text.
std::optional<QString> match(const QString& mode);
// The report file of a claimed mode word.
QString reportFile(const QString& word);

// The program's dispatch: the output folder from the launch settings, then exactly one mode.
QCoro::Task<> run(QString mode, Capture* capture, LaunchSettings launch);

} // namespace DeveloperModes

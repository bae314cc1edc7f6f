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
// The report-writing experiments' names, which a launch may give as a mode too.
const QStringList& experiments();
// Every mode text a launch may give: the words and the experiments' names.
QStringList accepted();
// The word that runs for a mode text (exact equality, first match), or none for an experiment's name.
std::optional<QString> match(const QString& mode);
// The report file of a claimed mode word.
QString reportFile(const QString& word);

// The program's dispatch: the output folder from the launch settings, then exactly one mode. A
// mode text that is not accepted (the command line refuses it first) fails without running.
QCoro::Task<> run(QString mode, Capture* capture, LaunchSettings launch);

} // namespace DeveloperModes

#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Runs /usr/bin/git as every git run of the commit reading does: with an argument list, a time
// limit, git's own words untranslated, and the repository's hooks into other programs (file-system
// monitors, signature checkers) switched off. Blocks while git runs; any thread.
namespace GitLog {

inline constexpr const char* gitPath = "/usr/bin/git";
// The longest one git run may take before it is ended and counts as failed.
inline constexpr int timeLimitMilliseconds = 30000;

struct Output {
    std::optional<QString> text; // standard output of a run that succeeded
    QByteArray error; // what git said on standard error
    bool ended = false; // git ran to its end, neither stopped at the time limit nor left unstarted
};

// A run within the time limit, or less when the deadline comes first, fed `input` when given.
Output runReading(
    const QStringList& arguments, QDeadlineTimer deadline = QDeadlineTimer::Forever, const QByteArray& input = {});
// A git run whose output is read line by line as git writes it, until `goesOn` says that enough
// was read (git is then ended and the lines so far are its output) or git ends.
Output runStreaming(const QStringList& arguments, QDeadlineTimer deadline, const QByteArray& input,
    const std::function<bool(const QByteArray&)>& goesOn);
// Standard output of a git run that exits with status 0 within the time limit, else nothing.
std::optional<QString> run(const QStringList& arguments);
// Whether git runs on this machine; decided once per process.
bool isInstalled();

} // namespace GitLog

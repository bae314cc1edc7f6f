#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <atomic>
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

// Gives up the git runs and the folder search of the calling thread once `flag` is set, while the
// guard lives: a look on a worker is given up at a quit without a deadline of its own. The flag
// must outlive the guard.
class GivenUpWhen {
public:
    explicit GivenUpWhen(const std::atomic_bool* flag);
    ~GivenUpWhen();
    GivenUpWhen(const GivenUpWhen&) = delete;
    GivenUpWhen& operator=(const GivenUpWhen&) = delete;

private:
    const std::atomic_bool* m_previous;
};

// Whether the calling thread's work was given up (GivenUpWhen) or its deadline has passed: either
// ends a run or a search with what it has, which is then not all there is.
bool expired(const QDeadlineTimer& deadline);

// A run within the time limit, or less when the deadline comes first, fed `input` when given.
Output runReading(
    const QStringList& arguments, QDeadlineTimer deadline = QDeadlineTimer::Forever, const QByteArray& input = {});
// A git run whose output is handed to `goesOn` line by line as git writes it, until `goesOn` says
// that enough was read (git is then ended and the run counts as succeeded) or git ends. Nothing of
// the output is kept: a run that succeeded has an empty text.
Output runStreaming(const QStringList& arguments, QDeadlineTimer deadline, const QByteArray& input,
    const std::function<bool(const QByteArray&)>& goesOn);
// Standard output of a git run that exits with status 0 within the time limit, else nothing.
std::optional<QString> run(const QStringList& arguments);
// Whether git runs on this machine; decided once per process.
bool isInstalled();

} // namespace GitLog

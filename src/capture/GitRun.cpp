#include "capture/GitRun.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

namespace GitLog {

namespace {

// The flag that gives up the calling thread's work, when one was given.
thread_local const std::atomic_bool* givenUp = nullptr;

bool isGivenUp()
{
    return givenUp && givenUp->load(std::memory_order_relaxed);
}

// Starts git with the arguments as every run here does; false when it did not start in time.
bool startGit(QProcess& process, const QStringList& arguments, const QByteArray& input, const QDeadlineTimer& limit)
{
    process.setProgram(QString::fromLatin1(gitPath));
    // A repository's configuration must not start programs of its own (file-system monitors,
    // signature checkers) and git must never wait for a password or take optional locks. Text
    // comes as UTF-8 whatever output encoding the repository asks for.
    process.setArguments(QStringList { QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
                             QStringLiteral("-c"), QStringLiteral("log.showSignature=false"), QStringLiteral("-c"),
                             QStringLiteral("i18n.logOutputEncoding=UTF-8") }
        + arguments);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    // git's own words, untranslated, so that a refusal can be told from other failures.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    if (input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(int(std::max<qint64>(limit.remainingTime(), 1))))
        return false;
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    return true;
}

// The time one run may take: the time limit, or less when the deadline comes first.
QDeadlineTimer runLimit(QDeadlineTimer deadline)
{
    return QDeadlineTimer(deadline.isForever() ? qint64(timeLimitMilliseconds)
                                               : std::min<qint64>(timeLimitMilliseconds, deadline.remainingTime()));
}

void endAtLimit(QProcess& process)
{
    process.kill();
    process.waitForFinished(1000);
}

} // namespace

Output runStreaming(const QStringList& arguments, QDeadlineTimer deadline, const QByteArray& input,
    const std::function<bool(const QByteArray&)>& goesOn)
{
    const QDeadlineTimer limit = runLimit(deadline);
    if (limit.hasExpired() || isGivenUp())
        return {};
    QProcess process;
    if (!startGit(process, arguments, input, limit))
        return {};
    // Each line is handed on as it comes and nothing is kept here: what a long listing costs is
    // what its reader keeps.
    const auto readLines = [&] {
        while (process.canReadLine())
            if (!goesOn(process.readLine()))
                return false;
        return true;
    };
    for (;;) {
        if (!readLines()) {
            endAtLimit(process);
            return Output { QString(), process.readAllStandardError(), true };
        }
        if (process.state() == QProcess::NotRunning)
            break;
        if (limit.hasExpired() || isGivenUp()) {
            endAtLimit(process);
            return {};
        }
        process.waitForReadyRead(int(std::clamp<qint64>(limit.remainingTime(), 1, 100)));
    }
    Output output;
    output.ended = process.exitStatus() == QProcess::NormalExit;
    output.error = process.readAllStandardError();
    // The last line may come without a line end.
    const QByteArray rest = process.readAllStandardOutput();
    if (output.ended && process.exitCode() == 0) {
        if (!rest.isEmpty())
            goesOn(rest);
        output.text = QString();
    }
    return output;
}

Output runReading(const QStringList& arguments, QDeadlineTimer deadline, const QByteArray& input)
{
    QByteArray text;
    Output output = runStreaming(arguments, deadline, input, [&text](const QByteArray& line) {
        text += line;
        return true;
    });
    if (output.text)
        output.text = QString::fromUtf8(text);
    return output;
}

GivenUpWhen::GivenUpWhen(const std::atomic_bool* flag)
    : m_previous(givenUp)
{
    givenUp = flag;
}

GivenUpWhen::~GivenUpWhen()
{
    givenUp = m_previous;
}

bool expired(const QDeadlineTimer& deadline)
{
    return deadline.hasExpired() || isGivenUp();
}

std::optional<QString> run(const QStringList& arguments)
{
    return runReading(arguments).text;
}

bool isInstalled()
{
    // A thread-safe one-time answer: a second thread arriving first waits for it.
    static const bool installed = run({ QStringLiteral("--version") }).has_value();
    return installed;
}

} // namespace GitLog

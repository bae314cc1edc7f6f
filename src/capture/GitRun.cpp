#include "capture/GitRun.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

namespace GitLog {

namespace {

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
    if (limit.hasExpired())
        return {};
    QProcess process;
    if (!startGit(process, arguments, input, limit))
        return {};
    QByteArray text;
    const auto readLines = [&] {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine();
            text += line;
            if (!goesOn(line))
                return false;
        }
        return true;
    };
    for (;;) {
        if (!readLines()) {
            endAtLimit(process);
            return Output { QString::fromUtf8(text), process.readAllStandardError(), true };
        }
        if (process.state() == QProcess::NotRunning)
            break;
        if (limit.hasExpired()) {
            endAtLimit(process);
            return {};
        }
        process.waitForReadyRead(int(std::clamp<qint64>(limit.remainingTime(), 1, 100)));
    }
    Output output;
    output.ended = process.exitStatus() == QProcess::NormalExit;
    output.error = process.readAllStandardError();
    if (output.ended && process.exitCode() == 0)
        output.text = QString::fromUtf8(text + process.readAllStandardOutput());
    return output;
}

Output runReading(const QStringList& arguments, QDeadlineTimer deadline, const QByteArray& input)
{
    return runStreaming(arguments, deadline, input, [](const QByteArray&) { return true; });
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

#include "capture/GitLog.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTimeZone>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include <cmath>
#include <memory>

namespace GitLog {

namespace {

const QSet<QString>& skippedNames()
{
    static const QSet<QString> names { QStringLiteral("node_modules"), QStringLiteral("DerivedData"),
        QStringLiteral("build"), QStringLiteral("Pods"), QStringLiteral("vendor") };
    return names;
}

bool isRepository(const QString& folder)
{
    const QFileInfo git(folder + QStringLiteral("/.git"));
    return git.exists() && git.isDir();
}

void search(const QString& folder, int level, QStringList& found)
{
    const QDir dir(folder);
    const auto entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (isRepository(path)) {
            found.append(path);
            continue;
        }
        if (level > 3 || skippedNames().contains(entry.fileName()))
            continue;
        search(path, level + 1, found);
    }
}

} // namespace

std::optional<QString> run(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(QString::fromLatin1(gitPath));
    // A repository's configuration must not start programs of its own (file-system monitors,
    // signature checkers) and git must never wait for a password or take optional locks.
    process.setArguments(QStringList { QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
                             QStringLiteral("-c"), QStringLiteral("log.showSignature=false") }
        + arguments);
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(timeLimitMilliseconds))
        return std::nullopt;
    if (!process.waitForFinished(timeLimitMilliseconds)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool isInstalled()
{
    // A thread-safe one-time answer: a second thread arriving first waits for it.
    static const bool installed = run({ QStringLiteral("--version") }).has_value();
    return installed;
}

QString sinceText(const QDateTime& since)
{
    return since.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QStringList repositories(const QString& folder)
{
    if (isRepository(folder))
        return { folder };
    QStringList found;
    if (QFileInfo(folder).isDir())
        search(folder, 1, found);
    return found;
}

QList<ActivityEvent> commits(const QString& output, const QString& project)
{
    QList<ActivityEvent> events;
    const QChar separator(0x1f);
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype first = line.indexOf(separator);
        if (first < 0)
            continue;
        const qsizetype second = line.indexOf(separator, first + 1);
        if (second < 0)
            continue;
        bool ok = false;
        const double seconds = line.mid(first + 1, second - first - 1).toDouble(&ok);
        if (!ok || !std::isfinite(seconds))
            continue;
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), QTimeZone::utc());
        ActivityEvent event;
        event.start = at;
        event.end = at;
        event.kind = ActivityEvent::Kind::commit;
        event.title = line.mid(second + 1);
        event.projectHint = project;
        event.externalID = QStringLiteral("git:") + line.left(first);
        events.append(event);
    }
    return events;
}

QList<ActivityEvent> scan(const QStringList& folders, const QDateTime& since)
{
    if (!isInstalled())
        return {};
    QStringList repos;
    for (const QString& folder : folders)
        repos += repositories(folder);

    QList<ActivityEvent> events;
    for (const QString& repo : repos) {
        const auto email = run({ QStringLiteral("-C"), repo, QStringLiteral("config"), QStringLiteral("user.email") });
        if (!email)
            continue;
        const QString address = email->trimmed();
        if (address.isEmpty())
            continue;
        const auto output = run({ QStringLiteral("-C"), repo, QStringLiteral("log"), QStringLiteral("--all"),
            QStringLiteral("-F"), QStringLiteral("--author=") + address, QStringLiteral("--since=") + sinceText(since),
            QStringLiteral("--format=%H%x1f%ct%x1f%s") });
        if (!output)
            continue;
        events += commits(*output, QFileInfo(repo).fileName());
    }
    return events;
}

QCoro::Task<QList<ActivityEvent>> scanInBackground(QStringList folders, QDateTime since)
{
    auto promise = std::make_shared<QPromise<QList<ActivityEvent>>>();
    QFuture<QList<ActivityEvent>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, folders = std::move(folders), since = std::move(since)] {
        promise->addResult(scan(folders, since));
        promise->finish();
    });
    co_return co_await future;
}

std::optional<QString> repositoryName(const QString& folder)
{
    if (!isInstalled())
        return std::nullopt;
    const auto output = run({ QStringLiteral("-C"), folder, QStringLiteral("rev-parse"),
        QStringLiteral("--path-format=absolute"), QStringLiteral("--git-common-dir") });
    if (!output)
        return std::nullopt;
    QString common = output->trimmed();
    while (common.size() > 1 && common.endsWith(QLatin1Char('/')))
        common.chop(1);
    const QString parent = QFileInfo(common).path();
    const QString name = QFileInfo(parent).fileName();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QFuture<std::optional<QString>> repositoryNameInBackground(QString folder)
{
    return QtConcurrent::run([folder = std::move(folder)] { return repositoryName(folder); });
}

} // namespace GitLog

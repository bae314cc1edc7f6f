#include "capture/GitLog.h"

#include "capture/FolderPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTimeZone>
#include <QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <functional>
#include <memory>

namespace GitLog {

namespace {

const QSet<QString>& skippedNames()
{
    static const QSet<QString> names { QStringLiteral("node_modules"), QStringLiteral("DerivedData"),
        QStringLiteral("build"), QStringLiteral("Pods"), QStringLiteral("vendor") };
    return names;
}

// Each real folder is searched once, however many links lead to it: a link back up ends there.
// In a folder its own subfolders go first, so a repository is named by its real path when a link
// beside it leads to the same one.
void search(const QString& folder, int level, QSet<QString>& visited, QStringList& found)
{
    const QDir dir(folder);
    QFileInfoList entries = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::stable_partition(entries.begin(), entries.end(), [](const QFileInfo& entry) { return !entry.isSymLink(); });
    for (const QFileInfo& entry : std::as_const(entries)) {
        const QString real = entry.canonicalFilePath();
        if (real.isEmpty() || visited.contains(real))
            continue;
        visited.insert(real);
        const QString path = entry.absoluteFilePath();
        if (isRepository(path)) {
            found.append(path);
            continue;
        }
        if (level > 3 || skippedNames().contains(entry.fileName()))
            continue;
        search(path, level + 1, visited, found);
    }
}

struct Output {
    std::optional<QString> text; // standard output of a run that succeeded
    QByteArray error; // what git said on standard error
    bool ended = false; // git ran to its end, neither stopped at the time limit nor left unstarted
};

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

Output runReading(
    const QStringList& arguments, QDeadlineTimer deadline = QDeadlineTimer::Forever, const QByteArray& input = {})
{
    const QDeadlineTimer limit = runLimit(deadline);
    if (limit.hasExpired())
        return {};
    QProcess process;
    if (!startGit(process, arguments, input, limit))
        return {};
    if (!process.waitForFinished(int(std::max<qint64>(limit.remainingTime(), 1)))) {
        endAtLimit(process);
        return {};
    }
    Output output;
    output.ended = process.exitStatus() == QProcess::NormalExit;
    output.error = process.readAllStandardError();
    if (output.ended && process.exitCode() == 0)
        output.text = QString::fromUtf8(process.readAllStandardOutput());
    return output;
}

// A git run whose output is read line by line as git writes it, until `goesOn` says that enough
// was read (git is then ended and the lines so far are its output) or git ends.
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

QString firstLine(const QByteArray& text)
{
    return QString::fromUtf8(text.left(text.indexOf('\n'))).trimmed();
}

// The user's address as the repository's configuration gives it; none when it has none.
std::optional<QString> userAddress(const QString& repo, QDeadlineTimer deadline)
{
    const auto email
        = runReading({ QStringLiteral("-C"), repo, QStringLiteral("config"), QStringLiteral("user.email") }, deadline)
              .text;
    if (!email || email->trimmed().isEmpty())
        return std::nullopt;
    return email->trimmed();
}

// The checked-out submodules of a repository, nested ones included: the search never enters a
// repository it found, and work done in a submodule is the user's too. Only paths inside the
// repository count, whatever its .gitmodules says. Keys and values come apart (a path may hold
// spaces or line ends).
QStringList submodules(const QString& repo, QDeadlineTimer deadline, int depth = 0)
{
    if (depth > 3 || !QFileInfo(repo + QStringLiteral("/.gitmodules")).isFile())
        return {};
    const auto listing = runReading(
        { QStringLiteral("-C"), repo, QStringLiteral("config"), QStringLiteral("-z"), QStringLiteral("--file"),
            QStringLiteral(".gitmodules"), QStringLiteral("--get-regexp"), QStringLiteral("^submodule\\..*\\.path$") },
        deadline)
                             .text;
    if (!listing)
        return {};
    QStringList found;
    for (const QString& entry : listing->split(QChar(0), Qt::SkipEmptyParts)) {
        const qsizetype end = entry.indexOf(QLatin1Char('\n'));
        if (end < 0)
            continue;
        const QString relative = QDir::cleanPath(entry.mid(end + 1));
        if (relative.isEmpty() || relative == QLatin1String(".") || QDir::isAbsolutePath(relative)
            || relative == QLatin1String("..") || relative.startsWith(QStringLiteral("../")))
            continue;
        const QString path = repo + QLatin1Char('/') + relative;
        if (!isRepository(path))
            continue;
        found.append(path);
        found += submodules(path, deadline, depth + 1);
    }
    return found;
}

// One line of the commit listing.
struct Line {
    QString hash;
    QStringList parents;
    qint64 authored = 0; // seconds since 1970
    qint64 committed = 0;
    QString address;
    QString subject;
};

std::optional<Line> parse(const QString& text)
{
    const QChar separator(0x1f);
    qsizetype at[5] = {};
    qsizetype from = 0;
    for (qsizetype& position : at) {
        position = text.indexOf(separator, from);
        if (position < 0)
            return std::nullopt;
        from = position + 1;
    }
    const auto field = [&](int i) { return text.mid(at[i] + 1, at[i + 1] - at[i] - 1); };
    bool authoredOk = false;
    bool committedOk = false;
    Line line;
    line.hash = text.left(at[0]);
    line.parents = field(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    line.authored = field(1).toLongLong(&authoredOk);
    line.committed = field(2).toLongLong(&committedOk);
    line.address = field(3);
    line.subject = text.mid(at[4] + 1);
    if (!authoredOk || !committedOk || line.hash.isEmpty())
        return std::nullopt;
    return line;
}

QList<Line> parseAll(const QString& output)
{
    QList<Line> lines;
    for (const QString& text : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (auto line = parse(text))
            lines.append(std::move(*line));
    return lines;
}

// The commits reachable from the user's history (or from `tips`, when given), newest commit first,
// in one walk that git ends once `olderInARow` commits in a row were committed before `since`.
// git's own --since ends its walk at the first older commit: one commit dated 1970 on top of the
// day's would hide them.
Output listing(const QString& repo, qint64 since, const std::optional<QStringList>& tips, QDeadlineTimer deadline)
{
    const QByteArray input = tips ? tips->join(QLatin1Char('\n')).toUtf8() + '\n' : QByteArray();
    QStringList arguments { QStringLiteral("-C"), repo, QStringLiteral("log"), QStringLiteral("--encoding=UTF-8"),
        QStringLiteral("--format=") + QLatin1String(listingFormat) };
    if (tips)
        arguments.append(QStringLiteral("--stdin"));
    else
        arguments += { QStringLiteral("--branches"), QStringLiteral("--tags"), QStringLiteral("--remotes"),
            QStringLiteral("--ignore-missing"), QStringLiteral("HEAD") };
    arguments.append(QStringLiteral("--"));
    int older = 0;
    return runStreaming(arguments, deadline, input, [&older, since](const QByteArray& text) {
        const auto line = parse(QString::fromUtf8(text).trimmed());
        older = line && line->committed < since ? older + 1 : 0;
        return older < olderInARow;
    });
}

// The commits the user's refs lead to, and the refs naming objects that are not there, which
// end git's whole listing; none when git cannot list the refs.
struct Tips {
    QStringList commits;
    QStringList missing;
};

std::optional<Tips> readableTips(const QString& repo, QDeadlineTimer deadline)
{
    const auto refs = runReading({ QStringLiteral("-C"), repo, QStringLiteral("for-each-ref"),
                                     QStringLiteral("--format=%(objectname) %(refname)"), QStringLiteral("refs/heads"),
                                     QStringLiteral("refs/tags"), QStringLiteral("refs/remotes") },
        deadline)
                          .text;
    if (!refs)
        return std::nullopt;
    QList<std::pair<QString, QString>> entries; // name, object
    for (const QString& line : refs->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        entries.append({ line.section(QLatin1Char(' '), 1), line.section(QLatin1Char(' '), 0, 0) });
    // A detached HEAD is a ref of its own; a symbolic one names a branch listed above, or none yet.
    if (!runReading({ QStringLiteral("-C"), repo, QStringLiteral("symbolic-ref"), QStringLiteral("-q"),
                        QStringLiteral("HEAD") },
            deadline)
             .text)
        entries.append({ QStringLiteral("HEAD"), QStringLiteral("HEAD") });
    // Per ref: the object itself, the commit it leads to, and what a tag names in the end (a tag
    // of a tree holds no commit, and is no fault).
    QByteArray input;
    for (const auto& [name, object] : std::as_const(entries))
        input
            += (object + QLatin1Char('\n') + object + QStringLiteral("^{commit}\n") + object + QStringLiteral("^{}\n"))
                   .toUtf8();
    if (input.isEmpty())
        return Tips {};
    const auto checked = runReading({ QStringLiteral("-C"), repo, QStringLiteral("cat-file"),
                                        QStringLiteral("--batch-check=%(objectname) %(objecttype)") },
        deadline, input)
                             .text;
    if (!checked)
        return std::nullopt;
    const QStringList answers = checked->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (answers.size() != entries.size() * 3)
        return std::nullopt;
    Tips tips;
    const QLatin1String missing(" missing");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // A detached HEAD naming nothing hides nothing else: git's listing passes over it too.
        if (answers[3 * i].endsWith(missing) || answers[3 * i + 2].endsWith(missing)) {
            if (entries[i].first != QLatin1String("HEAD"))
                tips.missing.append(entries[i].first);
        } else if (answers[3 * i + 1].endsWith(QLatin1String(" commit")))
            tips.commits.append(answers[3 * i + 1].section(QLatin1Char(' '), 0, 0));
    }
    tips.commits.removeDuplicates();
    return tips;
}

// Whether `ancestor` is among the commits `commit` is built on, as far as the listing reaches.
bool builtOn(const QHash<QString, QStringList>& parents, const QString& commit, const QString& ancestor)
{
    QStringList queue { commit };
    QSet<QString> seen { commit };
    while (!queue.isEmpty()) {
        const QString next = queue.takeLast();
        for (const QString& parent : parents.value(next)) {
            if (parent == ancestor)
                return true;
            if (!seen.contains(parent)) {
                seen.insert(parent);
                queue.append(parent);
            }
        }
    }
    return false;
}

// The patches of the commits, by hash, as `git patch-id` tells them apart (an empty change has an
// empty one); none when git could not tell.
std::optional<QHash<QString, QString>> patches(const QString& repo, const QStringList& hashes, QDeadlineTimer deadline)
{
    const auto diffs = runReading({ QStringLiteral("-C"), repo, QStringLiteral("diff-tree"), QStringLiteral("--stdin"),
                                      QStringLiteral("-p"), QStringLiteral("--root"), QStringLiteral("--no-color"),
                                      QStringLiteral("--no-ext-diff"), QStringLiteral("--no-textconv") },
        deadline, hashes.join(QLatin1Char('\n')).toUtf8() + '\n')
                           .text;
    if (!diffs)
        return std::nullopt;
    QHash<QString, QString> found;
    for (const QString& hash : hashes)
        found.insert(hash, QString());
    if (diffs->trimmed().isEmpty())
        return found;
    const auto ids = runReading({ QStringLiteral("-C"), repo, QStringLiteral("patch-id"), QStringLiteral("--stable") },
        deadline, diffs->toUtf8())
                         .text;
    if (!ids)
        return std::nullopt;
    for (const QString& line : ids->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        found.insert(line.section(QLatin1Char(' '), 1, 1), line.section(QLatin1Char(' '), 0, 0));
    return found;
}

// Among the listed commits of `mine` (positions in `lines`), those copying an earlier commit still
// listed: the same author time, subject and patch, neither built on the other (a commit picked
// onto another branch, or rebased while its first form is still on a remote branch). Two commits
// of one second and subject that change different things are two pieces of work. The first made
// (by commit time, then the oldest listed) is the original; external ids of the copies to the
// original's.
QHash<QString, QString> copies(
    const QString& repo, const QList<Line>& lines, const QList<qsizetype>& mine, QDeadlineTimer deadline)
{
    QHash<QString, QList<qsizetype>> sameWork;
    for (const qsizetype at : mine)
        sameWork[QString::number(lines[at].authored) + QLatin1Char('\n') + lines[at].subject].append(at);
    QStringList alike;
    for (const auto& group : std::as_const(sameWork))
        if (group.size() > 1)
            for (const qsizetype at : group)
                alike.append(lines[at].hash);
    QHash<QString, QString> found;
    if (alike.isEmpty())
        return found;
    const auto patchOf = patches(repo, alike, deadline);
    if (!patchOf)
        return found;
    QHash<QString, QStringList> parents;
    for (const Line& line : lines)
        parents.insert(line.hash, line.parents);
    for (auto group : std::as_const(sameWork)) {
        if (group.size() < 2)
            continue;
        // git lists the newest first: of two made in the same second, the later listed is older.
        std::sort(group.begin(), group.end(), [&lines](qsizetype a, qsizetype b) {
            return lines[a].committed != lines[b].committed ? lines[a].committed < lines[b].committed : a > b;
        });
        for (qsizetype i = 1; i < group.size(); ++i) {
            const QString& copy = lines[group[i]].hash;
            for (qsizetype j = 0; j < i; ++j) {
                const QString& original = lines[group[j]].hash;
                if (patchOf->value(copy) != patchOf->value(original) || builtOn(parents, copy, original)
                    || builtOn(parents, original, copy))
                    continue;
                const QString id = QStringLiteral("git:") + original;
                found.insert(QStringLiteral("git:") + copy, found.value(id, id));
                break;
            }
        }
    }
    return found;
}

std::optional<QString> repositoryName(const QString& folder, QDeadlineTimer deadline)
{
    if (!isInstalled())
        return std::nullopt;
    const auto output = runReading({ QStringLiteral("-C"), folder, QStringLiteral("rev-parse"),
                                       QStringLiteral("--path-format=absolute"), QStringLiteral("--git-common-dir") },
        deadline)
                            .text;
    if (!output)
        return std::nullopt;
    QString common = FolderPath::withoutTrailingSlash(output->trimmed());
    QString holder = QFileInfo(common).path();
    // A git folder of another name (a submodule's under the superproject's, one made with
    // --separate-git-dir) tells nothing of the folder checked out: that folder names it.
    if (QFileInfo(common).fileName() != QLatin1String(".git")) {
        const auto top = runReading(
            { QStringLiteral("-C"), folder, QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel") }, deadline)
                             .text;
        if (top && !top->trimmed().isEmpty())
            holder = FolderPath::withoutTrailingSlash(top->trimmed());
    }
    const QString name = QFileInfo(holder).fileName();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QString projectOf(const QString& repository, QDeadlineTimer deadline)
{
    // A repository with its git folder inside is named by its real folder, as git names it for the
    // folders within: reached through a link, it keeps the name of the folder the link leads to.
    if (QFileInfo(repository + QStringLiteral("/.git")).isDir()) {
        const QString real = QFileInfo(repository).canonicalFilePath();
        return FolderPath::lastComponent(real.isEmpty() ? repository : real);
    }
    return repositoryName(repository, deadline).value_or(FolderPath::lastComponent(repository));
}

} // namespace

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

bool isRepository(const QString& folder)
{
    const QString dotGit = folder + QStringLiteral("/.git");
    const QFileInfo git(dotGit);
    if (git.isDir())
        return true;
    if (!git.isFile())
        return false;
    // As git reads such a file: "gitdir: " and the path, relative to the folder or absolute, up to
    // the line end; it counts when a git folder is there.
    QFile file(dotGit);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray line = file.read(4096);
    static const QByteArray prefix("gitdir: ");
    if (!line.startsWith(prefix))
        return false;
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    const QString target = QString::fromUtf8(line.mid(prefix.size()));
    if (target.isEmpty())
        return false;
    return QFileInfo(QDir(folder).filePath(target) + QStringLiteral("/HEAD")).isFile();
}

QStringList repositories(const QString& given)
{
    // "/home/me/app/" and "/home/me/app" are the same folder, named "app".
    const QString folder = QDir::cleanPath(given);
    if (isRepository(folder))
        return { folder };
    QStringList found;
    const QFileInfo info(folder);
    if (info.isDir()) {
        QSet<QString> visited { info.canonicalFilePath() };
        search(folder, 1, visited, found);
    }
    return found;
}

std::optional<QString> title(const QString& subject)
{
    if (subject.trimmed().isEmpty())
        return std::nullopt;
    if (subject.size() <= longestTitle)
        return subject;
    // Cut between two user-perceived characters, never inside a syllable or a surrogate pair.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, subject);
    boundaries.setPosition(longestTitle - 1);
    if (!boundaries.isAtBoundary())
        boundaries.toPreviousBoundary();
    const qsizetype cut = std::max<qsizetype>(boundaries.position(), 0);
    return subject.left(cut).trimmed() + QChar(0x2026);
}

namespace {

ActivityEvent commitEvent(const Line& line, const QString& project)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(line.authored, QTimeZone::utc());
    ActivityEvent event;
    event.start = when;
    event.end = when;
    event.kind = ActivityEvent::Kind::commit;
    event.title = title(line.subject);
    event.projectHint = project;
    event.externalID = QStringLiteral("git:") + line.hash;
    return event;
}

// The whole address between the angle brackets, in any case: "me@example.com.evil" and a name
// holding the address are someone else.
bool isUsers(const Line& line, const QString& address)
{
    return line.address.compare(address, Qt::CaseInsensitive) == 0;
}

} // namespace

QList<ActivityEvent> commits(const QString& output, const QString& project, const QString& address)
{
    QList<ActivityEvent> events;
    for (const Line& line : parseAll(output))
        if (isUsers(line, address))
            events.append(commitEvent(line, project));
    return events;
}

Scan scan(const QStringList& folders, const QDateTime& since, QDeadlineTimer deadline)
{
    if (!isInstalled())
        return {};
    Scan result;
    // A repository reached from two folders (or through a link) is read once.
    QList<std::pair<QString, QString>> repos; // as found, and its real folder
    QSet<QString> seen;
    for (const QString& folder : folders)
        for (const QString& found : repositories(folder))
            for (const QString& repo : QStringList { found } + submodules(found, deadline)) {
                const QString real = QFileInfo(repo).canonicalFilePath();
                if (seen.contains(real))
                    continue;
                seen.insert(real);
                repos.append({ repo, real });
            }

    const qint64 sinceSeconds = since.toSecsSinceEpoch();
    for (const auto& [repo, real] : std::as_const(repos)) {
        if (deadline.hasExpired()) {
            result.complete = false;
            break;
        }
        // Only the user's history: branches, tags, remote-tracking branches and the commit checked
        // out (skipped while there is none). The stash, notes, the copies filter-branch keeps and
        // other tools' refs are not work the user did. Every author is listed and the user's
        // commits are picked here: git's author filter matches a part of "name <address>" and
        // minds the case. The author time dates a commit: a rebase or an amend keeps it, so the
        // work stays on the day it was done.
        Output listed = listing(repo, sinceSeconds, std::nullopt, deadline);
        if (!listed.text && listed.ended) {
            if (listed.error.contains("dubious ownership")) {
                result.refused.append(repo);
                continue;
            }
            // A ref naming an object that is not there ends git's whole listing: the other refs
            // are read without it, and what could not be read is said.
            const QString error = firstLine(listed.error);
            const auto tips = readableTips(repo, deadline);
            if (tips && tips->commits.isEmpty())
                listed = Output { QString(), {}, true };
            else if (tips)
                listed = listing(repo, sinceSeconds, tips->commits, deadline);
            if (tips && !tips->missing.isEmpty())
                result.unreadable.append({ repo, tips->missing, error });
            else if (!listed.text && listed.ended)
                result.unreadable.append({ repo, {}, listed.error.isEmpty() ? error : firstLine(listed.error) });
        }
        if (!listed.ended)
            result.complete = false;
        if (!listed.text || listed.text->isEmpty())
            continue;
        const auto address = userAddress(repo, deadline);
        if (!address)
            continue;
        const QList<Line> lines = parseAll(*listed.text);
        QList<qsizetype> mine;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].authored >= sinceSeconds && isUsers(lines[i], *address))
                mine.append(i);
        if (mine.isEmpty())
            continue;
        const QString project = projectOf(repo, deadline);
        for (const qsizetype at : std::as_const(mine)) {
            ActivityEvent event = commitEvent(lines[at], project);
            result.repositoryOf.insert(*event.externalID, real);
            result.commits.append(std::move(event));
        }
        result.copyOf.insert(copies(repo, lines, mine, deadline));
    }
    return result;
}

QCoro::Task<Scan> scanInBackground(QStringList folders, QDateTime since)
{
    auto promise = std::make_shared<QPromise<Scan>>();
    QFuture<Scan> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, folders = std::move(folders), since = std::move(since)] {
        promise->addResult(scan(folders, since));
        promise->finish();
    });
    co_return co_await future;
}

std::optional<QString> repositoryName(const QString& folder)
{
    return repositoryName(folder, QDeadlineTimer::Forever);
}

QString projectOf(const QString& repository)
{
    return projectOf(repository, QDeadlineTimer::Forever);
}

QFuture<std::optional<QString>> repositoryNameInBackground(QString folder)
{
    return QtConcurrent::run([folder = std::move(folder)] { return repositoryName(folder); });
}

} // namespace GitLog

#include "ai/ExternalAI.h"

#include "accounts/NetworkGate.h"
#include "accounts/TokenStore.h"
#include "ai/AIError.h"
#include "ai/AIPolish.h"
#include "ai/Text.h"
#include "core/SettingKeys.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <csignal>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The tool replaces the shell, so a signal to the run reaches the tool itself.
const QString execScript = QStringLiteral("exec \"$0\" \"$@\"");

// Where installers and package managers put a user's own command-line tools, under the home
// folder. Searched after the shell's own search path, so that a tool the user's profile or rc
// file does not put on the path is still found where it was installed.
constexpr const char* kUserToolFolders[] = {
    ".local/bin",
    "bin",
    ".npm-global/bin",
    ".local/share/npm/bin",
    ".local/share/pnpm",
    ".bun/bin",
    ".yarn/bin",
    ".volta/bin",
    ".deno/bin",
    ".cargo/bin",
    "go/bin",
    ".claude/local",
};

// Names the variable that carries a run's marker: an interactive shell's rc files may print
// anything before the script runs, and only what follows the marker is the script's.
const QString runMarkVariable = QStringLiteral("TALLYDAY_RUN_MARK");

// What every run does first: the user's folders after the shell's search path, then the marker on
// both streams. Constant text; the home folder is the shell's own $HOME.
QString scriptPrelude()
{
    QStringList folders;
    for (const char* folder : kUserToolFolders)
        folders.append(QStringLiteral("$HOME/") + QLatin1String(folder));
    return QStringLiteral("PATH=\"${PATH:+$PATH:}") + folders.join(QLatin1Char(':'))
        + QStringLiteral("\"; export PATH; printf '%s\\n' \"$") + runMarkVariable
        + QStringLiteral("\"; printf '%s\\n' \"$") + runMarkVariable + QStringLiteral("\" >&2; unset ")
        + runMarkVariable + QStringLiteral("; ");
}

// The part of a stream after the marker line; none when the marker never came.
std::optional<QString> afterMark(const QString& text, const QString& mark)
{
    const QString line = mark + QLatin1Char('\n');
    if (text.startsWith(line))
        return text.mid(line.size());
    const qsizetype at = text.indexOf(QLatin1Char('\n') + line);
    if (at < 0)
        return std::nullopt;
    return text.mid(at + 1 + line.size());
}

// Shells that take "-i -l -c" and a POSIX script; another login shell (fish, nushell, ...) would
// read the constant scripts in a language of its own.
bool runsPosixScripts(const QString& shell)
{
    static const QStringList names { QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("zsh"),
        QStringLiteral("dash"), QStringLiteral("ksh"), QStringLiteral("mksh"), QStringLiteral("yash"),
        QStringLiteral("ash") };
    return !shell.isEmpty() && QFileInfo(shell).isExecutable() && names.contains(QFileInfo(shell).fileName());
}

QString withoutNul(QString text)
{
    return text.remove(QChar(0));
}

bool groupAlive(pid_t group)
{
    return group > 0 && ::kill(-group, 0) == 0;
}

// The runs in progress, so that quitting can end them: a run's task is suspended in the event loop
// and would never resume to clean up after itself once the loop has ended.
struct RunningTool {
    pid_t group = 0;
    std::chrono::milliseconds grace { 0 };
};

// Whether any process of the group still runs. Zombies do not count: the ended tool waits for the
// event loop to collect it, which at quitting never comes.
bool groupRunning(pid_t group)
{
    if (!groupAlive(group))
        return false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid pgrp ...; the name may hold spaces and parentheses.
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() > 2 && fields[2].toInt() == group && fields[0] != "Z")
            return true;
    }
    return false;
}

QList<RunningTool>& runningTools()
{
    static QList<RunningTool> runs;
    return runs;
}

// Drops one listing of the group (a run and the wait for its leftovers each list it once).
void unlist(pid_t group)
{
    auto& runs = runningTools();
    for (qsizetype i = 0; i < runs.size(); ++i)
        if (runs[i].group == group) {
            runs.removeAt(i);
            return;
        }
}

QStringList& runFolders()
{
    static QStringList folders;
    return folders;
}

void endRunsWhenQuitting()
{
    static bool connected = false;
    if (connected || !QCoreApplication::instance())
        return;
    connected = true;
    QObject::connect(
        QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { ExternalAI::endRunningTools(); });
}

// Keeps a run listed for as long as the scope that started it.
class ListedRun {
public:
    explicit ListedRun(RunningTool run)
        : m_group(run.group)
    {
        endRunsWhenQuitting();
        runningTools().append(run);
    }
    ~ListedRun() { unlist(m_group); }
    ListedRun(const ListedRun&) = delete;
    ListedRun& operator=(const ListedRun&) = delete;

private:
    pid_t m_group;
};

class ListedFolder {
public:
    explicit ListedFolder(QString path)
        : m_path(std::move(path))
    {
        endRunsWhenQuitting();
        runFolders().append(m_path);
    }
    ~ListedFolder() { runFolders().removeOne(m_path); }
    ListedFolder(const ListedFolder&) = delete;
    ListedFolder& operator=(const ListedFolder&) = delete;

private:
    QString m_path;
};

// Ends what is left of a finished run's process group without waiting for it. Until the grace is
// over the group stays listed, so that quitting meanwhile ends it too.
void endGroupLater(pid_t group, std::chrono::milliseconds grace)
{
    if (!groupAlive(group))
        return;
    ::kill(-group, SIGTERM);
    endRunsWhenQuitting();
    runningTools().append({ group, grace });
    QTimer::singleShot(grace, [group] {
        unlist(group);
        if (groupAlive(group))
            ::kill(-group, SIGKILL);
    });
}

QString readAnswerFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// The last non-blank line of the error and output streams, output last, at most 200 characters.
std::optional<QString> lastReasonLine(const QString& err, const QString& out)
{
    const QStringList pieces = (err + QLatin1Char('\n') + out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto it = pieces.crbegin(); it != pieces.crend(); ++it)
        if (!AIText::trimHorizontal(*it).isEmpty())
            return AIText::leftCharacters(*it, 200);
    return std::nullopt;
}

QCoro::Task<bool> finishedWithin(QProcess& process, std::chrono::milliseconds limit)
{
    if (process.state() == QProcess::NotRunning)
        co_return true;
    const auto finished = co_await qCoro(&process, &QProcess::finished, limit);
    co_return finished.has_value() || process.state() == QProcess::NotRunning;
}

qint64 seconds(std::chrono::milliseconds limit)
{
    return (limit.count() + 999) / 1000;
}

void addSentBytes(QSettings& settings, const QString& input)
{
    SettingKeys::aiSentBytes.write(settings, SettingKeys::aiSentBytes.read(settings) + input.toUtf8().size());
}

} // namespace

QString ExternalAI::loginShell(const AIContext& context)
{
    if (!context.shell.isEmpty())
        return context.shell;
    // The shell the user's terminal starts: the account's own, as the password database says.
    if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_shell) {
        const QString own = QString::fromLocal8Bit(account->pw_shell);
        if (runsPosixScripts(own))
            return own;
    }
    if (QFileInfo(QStringLiteral("/bin/zsh")).isExecutable())
        return QStringLiteral("/bin/zsh");
    const QString user = qEnvironmentVariable("SHELL");
    if (runsPosixScripts(user))
        return user;
    return QStringLiteral("/bin/sh");
}

QCoro::Task<ExternalAI::ShellResult> ExternalAI::shell(AIContext context, QString script, QStringList arguments,
    QString input, std::chrono::milliseconds timeout, QString workingFolder)
{
    QProcess process;
    process.setProgram(loginShell(context));
    // Interactive as well as login, as in the user's terminal: most people set their search path
    // in the rc file that only interactive shells read.
    const QString mark = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(runMarkVariable, mark);
    process.setProcessEnvironment(environment);
    QStringList shellArguments { QStringLiteral("-i"), QStringLiteral("-l"), QStringLiteral("-c"),
        scriptPrelude() + script };
    for (const QString& argument : arguments)
        shellArguments.append(withoutNul(argument));
    process.setArguments(shellArguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    // Its own session and process group, so that the whole run can be ended at once and no tool
    // can reach the terminal the program was started from.
    process.setChildProcessModifier([] { ::setsid(); });

    process.start();
    // Starting only forks and executes the shell; it returns at once.
    if (!process.waitForStarted()) {
        ShellResult failed;
        failed.status = -1;
        failed.err = process.errorString();
        co_return failed;
    }
    const pid_t group = pid_t(process.processId());
    const ListedRun listed({ group, context.killGrace });
    if (!input.isNull())
        process.write(withoutNul(input).toUtf8());
    process.closeWriteChannel();

    ShellResult result;
    if (!co_await finishedWithin(process, timeout)) {
        result.timedOut = true;
        ::kill(-group, SIGTERM);
        if (!co_await finishedWithin(process, context.killGrace)) {
            ::kill(-group, SIGKILL);
            co_await finishedWithin(process, std::chrono::seconds(5));
        }
    }
    endGroupLater(group, context.killGrace);

    // Whatever the rc files printed comes before the marker and is not the script's. Without the
    // marker the script never ran: its output is empty, and the error stream says why.
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    result.out = afterMark(out, mark).value_or(QString());
    result.err = afterMark(err, mark).value_or(err);
    if (process.exitStatus() == QProcess::CrashExit) {
        result.signal = process.exitCode();
        result.status = result.signal;
    } else {
        result.status = process.exitCode();
    }
    co_return result;
}

void ExternalAI::endRunningTools()
{
    // Only process ids from here on: nothing may resume a run's task while it is being ended.
    const QList<RunningTool> runs = runningTools();
    std::chrono::milliseconds grace { 0 };
    for (const RunningTool& run : runs) {
        if (groupAlive(run.group))
            ::kill(-run.group, SIGTERM);
        grace = std::max(grace, run.grace);
    }
    const QDeadlineTimer deadline(grace);
    const auto anyRunning = [&runs] {
        return std::any_of(runs.begin(), runs.end(), [](const RunningTool& run) { return groupRunning(run.group); });
    };
    while (anyRunning() && !deadline.hasExpired())
        QThread::msleep(10);
    for (const RunningTool& run : runs)
        if (groupAlive(run.group))
            ::kill(-run.group, SIGKILL);
    const QStringList folders = runFolders();
    for (const QString& folder : folders)
        QDir(folder).removeRecursively();
}

QCoro::Task<QHash<QString, QString>> ExternalCLI::installed(AIContext context)
{
    QStringList commands;
    for (const auto& tool : all())
        commands.append(tool.command);
    // The script is built from the constant table only. Only a program counts: an alias or a
    // function of the rc files is not what a run executes.
    const QString script = QStringLiteral("for c in ") + commands.join(QLatin1Char(' '))
        + QStringLiteral(
            "; do p=$(command -v \"$c\") && case $p in /*) printf '%s\\t%s\\n' \"$c\" \"$p\";; esac; done");
    // Arguments of an awaited call are named first: GCC 12 destroys temporaries that span a
    // co_await twice.
    const QStringList noArguments;
    const QString noInput;
    const auto result = co_await ExternalAI::shell(context, script, noArguments, noInput, context.probeLimit);
    QHash<QString, QString> found;
    for (const QString& line : result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString command = line.section(QLatin1Char('\t'), 0, 0);
        const QString path = line.section(QLatin1Char('\t'), 1);
        for (const auto& tool : all())
            if (tool.command == command && !path.isEmpty() && !found.contains(tool.id))
                found.insert(tool.id, path);
    }
    co_return found;
}

QCoro::Task<QString> ExternalAI::ask(AIContext context, ExternalCLI tool, QString prompt)
{
    // A private (0700) folder of its own, removed with everything in it when the run ends.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tallyday-ai-XXXXXX"));
    if (!folder.isValid())
        throw AIError::failed(tool.name + QStringLiteral(" 오류: 임시 폴더를 만들지 못했습니다 · ") + tool.setup);
    const QString answerPath = folder.filePath(QStringLiteral("answer.txt"));
    const ListedFolder listed(folder.path());

    QStringList arguments { tool.command };
    arguments += tool.arguments(withoutNul(prompt), answerPath);
    const QString input = tool.stdinPrompt ? prompt : QString();
    const QString folderPath = folder.path();
    const auto result = co_await shell(context, execScript, arguments, input, context.toolLimit, folderPath);

    if (result.timedOut)
        throw AIError::failed(
            tool.name + QStringLiteral("이 %1초 안에 답하지 않았습니다").arg(seconds(context.toolLimit)));
    if (result.signal != 0)
        throw AIError::failed(tool.name + QStringLiteral(" 오류: 종료 신호 %1 · ").arg(result.signal) + tool.setup);
    const QString answer = tool.readsAnswerFile ? readAnswerFile(answerPath) : result.out;
    if (result.status == 0 && !answer.trimmed().isEmpty())
        co_return answer;
    if (result.status == 127)
        throw AIError::failed(tool.name + QStringLiteral("이 설치돼 있지 않습니다. ") + tool.setup);
    const QString reason
        = lastReasonLine(result.err, result.out).value_or(QStringLiteral("종료 코드 %1").arg(result.status));
    throw AIError::failed(tool.name + QStringLiteral(" 오류: ") + reason + QStringLiteral(" · ") + tool.setup);
}

QCoro::Task<QString> ExternalAI::chat(AIContext context, QString input, QString instructions)
{
    const APIConfig config = APIConfig::current(*context.settings);
    const auto base = config.base();
    if (!base && QUrl(AIText::trimHorizontal(config.baseURL)).isValid()
        && !QUrl(AIText::trimHorizontal(config.baseURL)).userInfo().isEmpty())
        throw AIError::failed(
            QStringLiteral("API 주소에는 사용자 이름이나 비밀번호를 넣을 수 없습니다. 키는 키 칸에 넣으세요"));
    if (!base || config.model.isEmpty())
        throw AIError::failed(QStringLiteral("API 주소와 모델을 설정하세요"));

    QUrl url = *base;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/chat/completions"));

    QNetworkRequest request(url);
    request.setTransferTimeout(int(context.chatLimit.count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QString key;
    if (context.tokens)
        key = co_await APIConfig::readKey(*context.tokens);
    if (!key.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());

    const QJsonObject body {
        { QStringLiteral("model"), config.model },
        { QStringLiteral("temperature"), 0 },
        { QStringLiteral("max_tokens"), 200 },
        { QStringLiteral("messages"),
            QJsonArray {
                QJsonObject {
                    { QStringLiteral("role"), QStringLiteral("system") }, { QStringLiteral("content"), instructions } },
                QJsonObject {
                    { QStringLiteral("role"), QStringLiteral("user") }, { QStringLiteral("content"), input } },
            } },
    };

    // A service may echo what it was sent; the key never goes into a text the user sees.
    const auto redact = [&key](QString text) {
        if (!key.isEmpty())
            text.replace(key, QStringLiteral("***"));
        return text;
    };

    NetworkGate::Response response;
    std::optional<QString> sendFailure;
    if (!context.gate)
        throw AIError::failed(QStringLiteral("API에 연결하지 못했습니다: 요청 경로가 없습니다."));
    try {
        const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
        // The body holds the user's lines: it goes to the configured service and nowhere else.
        response = co_await context.gate->post(request, bytes, NetworkGate::Redirects::sameOrigin);
    } catch (const NetworkGate::Blocked& blocked) {
        sendFailure = blocked.message();
    } catch (const NetworkGate::Failure& failure) {
        sendFailure = failure.message();
    }
    if (sendFailure)
        throw AIError::failed(redact(QStringLiteral("API에 연결하지 못했습니다: ") + *sendFailure));

    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    const QJsonObject object = document.isObject() ? document.object() : QJsonObject();
    if (response.status == 200) {
        const QJsonValue choices = object.value(QStringLiteral("choices"));
        if (choices.isArray() && !choices.toArray().isEmpty()) {
            const QJsonValue content = choices.toArray()
                                           .first()
                                           .toObject()
                                           .value(QStringLiteral("message"))
                                           .toObject()
                                           .value(QStringLiteral("content"));
            if (content.isString())
                co_return content.toString();
        }
    }
    QString errorText;
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (error.isObject() && error.toObject().value(QStringLiteral("message")).isString())
        errorText = error.toObject().value(QStringLiteral("message")).toString();
    else
        errorText = QString::fromUtf8(response.body.left(200));
    throw AIError::failed(redact(QStringLiteral("API %1: ").arg(response.status) + errorText));
}

QCoro::Task<QString> ExternalAI::respond(AIContext context, QString input, QString instructions, AIEngine engine)
{
    QSettings& settings = *context.settings;
    QString answer;
    switch (engine.kind()) {
    case AIEngine::Kind::onDevice:
        throw AIError::unavailable();
    case AIEngine::Kind::cli: {
        const auto tool = ExternalCLI::find(engine.toolID());
        if (!tool)
            throw AIError::unavailable();
        const QString prompt
            = instructions + QStringLiteral("\n\n답은 한 줄만 쓴다.\n입력: ") + input + QStringLiteral("\n출력:");
        answer = co_await ask(context, *tool, prompt);
        addSentBytes(settings, input);
        break;
    }
    case AIEngine::Kind::api:
        answer = co_await chat(context, input, instructions);
        if (!APIConfig::current(settings).isLocal())
            addSentBytes(settings, input);
        break;
    }

    static const QRegularExpression label(QStringLiteral("^출력:\\s*"), QRegularExpression::UseUnicodePropertiesOption);
    answer.remove(label);
    const auto line = AIPolish::firstAnswerLine(answer);
    if (!line)
        throw AIError::failed(engine.name(settings) + QStringLiteral("이 빈 답을 돌려줬습니다"));
    if (AIText::characterCount(*line) > std::max<qsizetype>(120, 3 * AIText::characterCount(input)))
        throw AIError::refused();
    co_return *line;
}

QCoro::Task<QString> ExternalAI::check(AIContext context, AIEngine engine)
{
    QString line;
    try {
        const QString sample = QStringLiteral("Add cart quantity stepper");
        line = co_await respond(context, sample, AIPolish::translateInstructions(), engine);
    } catch (const AIError& error) {
        co_return error.message();
    }
    co_return QStringLiteral("연결됨 · 예: ") + line;
}

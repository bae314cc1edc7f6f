#include "capture/AgentHookInstaller.h"

#include "capture/AgentHook.h"
#include "core/EventStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSettings>

namespace {

const QString marker = QString::fromLatin1(AgentHook::inboxName);

// A text the shell reads back as exactly that text, whatever it holds.
QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool mentionsInbox(const QJsonValue& entry)
{
    if (!entry.isObject())
        return false;
    const auto hooks = entry.toObject().value(QStringLiteral("hooks"));
    if (!hooks.isArray())
        return false;
    for (const auto& hook : hooks.toArray()) {
        if (!hook.isObject())
            continue;
        const auto command = hook.toObject().value(QStringLiteral("command"));
        if (command.isString() && command.toString().contains(marker))
            return true;
    }
    return false;
}

bool isExecutable(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

AgentHookInstaller::AgentHookInstaller(Environment environment)
    : m_environment(std::move(environment))
{
    m_targets = {
        { QStringLiteral("claude"), QStringLiteral("Claude Code"),
            m_environment.home + QStringLiteral("/.claude/settings.json") },
        { QStringLiteral("codex"), QStringLiteral("Codex"), m_environment.home + QStringLiteral("/.codex/hooks.json") },
    };
}

AgentHookInstaller AgentHookInstaller::standard(QSettings* settings)
{
    Environment environment;
    environment.home = QDir::homePath();
    environment.dataFolder = EventStore::directory();
    environment.settings = settings;
    return AgentHookInstaller(environment);
}

QList<AgentHookInstaller::Target> AgentHookInstaller::targets() const
{
    return m_targets;
}

QStringList AgentHookInstaller::events()
{
    return { QStringLiteral("UserPromptSubmit"), QStringLiteral("PostToolUse"), QStringLiteral("Stop") };
}

QString AgentHookInstaller::declinedKey(const QString& id)
{
    return QStringLiteral("agentHookDeclined.") + id;
}

const AgentHookInstaller::Target& AgentHookInstaller::known(const Target& target) const
{
    // Only the fixed table's agents: their ids become part of a shell command and their files
    // are the ones we rewrite.
    for (const auto& entry : m_targets)
        if (entry.id == target.id)
            return entry;
    throw AgentHookError(QStringLiteral("알 수 없는 에이전트입니다: %1").arg(target.id));
}

QString AgentHookInstaller::command(const Target& target) const
{
    const Target& agent = known(target);
    // The data folder is quoted for the shell. jq reads the hook input first; the line is then
    // appended only while the lock is held (the reader renames the inbox under the same lock), so
    // no line goes to a file being taken. New files are private to the user.
    return QStringLiteral("umask 077; d=") + shellQuoted(m_environment.dataFolder)
        + QStringLiteral("; mkdir -p \"$d\" && l=$(") + shellQuoted(m_environment.jq)
        + QStringLiteral(" -c --arg agent ") + agent.id
        + QStringLiteral(" '{agent: $agent, event: .hook_event_name, cwd: .cwd, at: (now | todate)}' 2>/dev/null)"
                         " && [ -n \"$l\" ] && { ")
        + shellQuoted(m_environment.flock)
        + QStringLiteral(" 9 && printf '%s\\n' \"$l\" >> \"$d/agent-inbox.jsonl\"; } 2>/dev/null "
                         "9>>\"$d/agent-inbox.lock\"; exit 0");
}

QJsonObject AgentHookInstaller::readBackingUp(const Target& target) const
{
    QFile file(target.file);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw AgentHookError(QStringLiteral("%1 설정 파일을 읽지 못했습니다.").arg(target.name));
    const QByteArray bytes = file.readAll();
    file.close();

    const QString backup = target.file + QStringLiteral(".bak-tallyday");
    QFile::remove(backup);
    if (!QFile::copy(target.file, backup))
        throw AgentHookError(QStringLiteral("%1 설정 파일을 백업하지 못했습니다.").arg(target.name));

    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw AgentHookError(QStringLiteral("%1 설정 파일이 올바른 JSON이 아닙니다.").arg(target.name));
    // A file holding some other JSON value is not a settings object we understand: rewriting it
    // would throw its content away.
    if (!document.isObject())
        throw AgentHookError(
            QStringLiteral("%1 설정 파일의 최상위가 JSON 객체가 아니라서 고치지 않았습니다.").arg(target.name));
    return document.object();
}

void AgentHookInstaller::write(const Target& target, const QJsonObject& settings) const
{
    const QFileInfo existing(target.file);
    const auto permissions = existing.exists()
        ? existing.permissions()
        : QFileDevice::Permissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QSaveFile file(target.file);
    if (!file.open(QIODevice::WriteOnly))
        throw AgentHookError(QStringLiteral("%1 설정 파일을 쓰지 못했습니다.").arg(target.name));
    file.write(QJsonDocument(settings).toJson(QJsonDocument::Indented));
    file.setPermissions(permissions);
    if (!file.commit())
        throw AgentHookError(QStringLiteral("%1 설정 파일을 쓰지 못했습니다.").arg(target.name));
}

void AgentHookInstaller::install(const Target& target)
{
    const Target& agent = known(target);
    // Without these tools the hook would record nothing while the agent shows as connected.
    if (!isExecutable(m_environment.jq))
        throw AgentHookError(
            QStringLiteral("jq가 설치되어 있지 않아 에이전트 훅을 연결할 수 없습니다(%1).").arg(m_environment.jq));
    if (!isExecutable(m_environment.flock))
        throw AgentHookError(QStringLiteral("flock이 설치되어 있지 않아 에이전트 훅을 연결할 수 없습니다(%1).")
                                 .arg(m_environment.flock));

    QJsonObject settings = readBackingUp(agent);
    const auto hooksValue = settings.value(QStringLiteral("hooks"));
    QJsonObject hooks = hooksValue.isObject() ? hooksValue.toObject() : QJsonObject();
    const QJsonObject entry { { QStringLiteral("hooks"),
        QJsonArray { QJsonObject { { QStringLiteral("type"), QStringLiteral("command") },
            { QStringLiteral("command"), command(agent) }, { QStringLiteral("timeout"), 5 } } } } };
    for (const QString& name : events()) {
        const auto value = hooks.value(name);
        QJsonArray list = value.isArray() ? value.toArray() : QJsonArray();
        list.append(entry);
        hooks.insert(name, list);
    }
    settings.insert(QStringLiteral("hooks"), hooks);
    write(agent, settings);
    if (m_environment.settings)
        m_environment.settings->remove(declinedKey(agent.id));
}

void AgentHookInstaller::uninstall(const Target& target)
{
    const Target& agent = known(target);
    QJsonObject settings = readBackingUp(agent);
    const auto hooksValue = settings.value(QStringLiteral("hooks"));
    QJsonObject hooks = hooksValue.isObject() ? hooksValue.toObject() : QJsonObject();
    for (const QString& name : hooks.keys()) {
        const auto value = hooks.value(name);
        if (!value.isArray())
            continue;
        QJsonArray kept;
        for (const auto& entry : value.toArray())
            if (!mentionsInbox(entry))
                kept.append(entry);
        if (kept.isEmpty())
            hooks.remove(name);
        else
            hooks.insert(name, kept);
    }
    if (hooks.isEmpty())
        settings.remove(QStringLiteral("hooks"));
    else
        settings.insert(QStringLiteral("hooks"), hooks);
    write(agent, settings);
}

void AgentHookInstaller::disconnect(const Target& target)
{
    uninstall(target);
    if (m_environment.settings)
        m_environment.settings->setValue(declinedKey(target.id), true);
}

QStringList AgentHookInstaller::autoConnect()
{
    QStringList connected;
    for (const Target& target : m_targets) {
        if (!QFileInfo(QFileInfo(target.file).path()).isDir())
            continue;
        QFile file(target.file);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            const QString text = QString::fromUtf8(bytes);
            if (text.toUtf8() == bytes && text.contains(marker))
                continue;
        }
        if (m_environment.settings && m_environment.settings->value(declinedKey(target.id)).toBool())
            continue;
        try {
            install(target);
            connected.append(target.name);
        } catch (const AgentHookError&) {
            // An agent that cannot be connected now is simply left out; settings show why later.
        }
    }
    return connected;
}

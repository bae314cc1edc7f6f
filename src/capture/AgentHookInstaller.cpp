/*
 * Connects and disconnects the coding-agent hooks by editing each agent's settings file as JSON
 * text. `install` builds one hook entry whose shell command has jq turn the hook input into a line
 * and appends it to the inbox under the shared lock. It then splices that entry into each event
 * array through `JsonText` spans, so every other member keeps its exact text. `uninstall` removes
 * every entry whose command mentions the inbox name and drops arrays, and the "hooks" member, left
 * empty by that. Both resolve the target through `known`, read and back up the file first, and
 * check the result parses before writing it. `autoConnect` runs `install` for agents that look
 * present, unconnected and not declined; `disconnect` records the decline.
 */
#include "capture/AgentHookInstaller.h"

#include "capture/AgentHook.h"
#include "capture/JsonText.h"
#include "core/EventStore.h"
#include "core/SettingKeys.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

namespace {

// Any hook command containing the inbox file name counts as ours, both when uninstalling and when
// `autoConnect` decides an agent is already connected.
const QString marker = QString::fromLatin1(AgentHook::inboxName);

// A text the shell reads back as exactly that text, whatever it holds.
QString shellQuoted(const QString& text)
{
    // Each quote closes the quoted run, adds an escaped quote and reopens it, so a'b becomes
    // 'a'\''b'; nothing inside single quotes is expanded by the shell.
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// An entry is ours when its "hooks" array holds at least one object whose "command" string
// contains the marker; an entry of any other shape is not ours and is kept.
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

// A folder with execute permission passes `isExecutable` alone; `isFile` rules it out.
bool isExecutable(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

AgentHookInstaller::AgentHookInstaller(Environment environment)
    : m_environment(std::move(environment))
{
    // These ids end up unquoted in the hook's shell command, so they must stay plain words.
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
    // The hooks write to the data folder's place, which stays right when the user moves the folder
    // behind a link of theirs again.
    environment.dataFolder = EventStore::standardDirectory();
    environment.settings = settings;
    return AgentHookInstaller(environment);
}

QList<AgentHookInstaller::Target> AgentHookInstaller::targets() const
{
    return m_targets;
}

// `install` adds the entry under each of these names; `uninstall` finds entries by their command,
// under whatever event name they sit.
QStringList AgentHookInstaller::events()
{
    return { QStringLiteral("UserPromptSubmit"), QStringLiteral("PostToolUse"), QStringLiteral("Stop") };
}

const AgentHookInstaller::Target& AgentHookInstaller::known(const Target& target) const
{
    // Only the fixed table's agents: their ids become part of a shell command and their files
    // are the ones we rewrite.
    for (const auto& entry : m_targets)
        if (entry.id == target.id)
            return entry;
    // The table entry is returned, so callers use its id, name and file rather than the ones on
    // the target they were given.
    throw AgentHookError(QStringLiteral("알 수 없는 에이전트입니다: %1").arg(target.id));
}

QString AgentHookInstaller::command(const Target& target) const
{
    // Traced through the command: `umask 077` makes the folder and files owner-only; jq prints one
    // compact line, and `[ -n "$l" ]` skips the append when it printed nothing; fd 9 is opened for
    // append on the lock file and held by flock around printf; `exit 0` means the hook never
    // reports a failure to the agent.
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

// Returns empty bytes only for a missing file: an existing empty file is backed up and then fails
// to parse as JSON, which throws.
QByteArray AgentHookInstaller::readBackingUp(const Target& target) const
{
    QFile file(target.file);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw AgentHookError(QStringLiteral("%1 설정 파일을 읽지 못했습니다.").arg(target.name));
    // Everything read is returned unchanged; an error thrown below leaves the settings file as it
    // was, with the backup already written.
    const QByteArray bytes = file.readAll();
    file.close();

    // The backup holds what was read, with the file's permissions; an older backup stays until
    // the new one is whole.
    if (!saveToFile(target.file + QStringLiteral(".bak-tallyday"), bytes, file.permissions()).ok())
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
    // Edits go through `JsonText` spans, so the text must be accepted by it as well as by
    // `QJsonDocument`.
    if (!JsonText::root(bytes))
        throw AgentHookError(QStringLiteral("%1 설정 파일을 고치지 못했습니다.").arg(target.name));
    return bytes;
}

// An existing file keeps its permissions; a new one is readable and writable by its owner only.
void AgentHookInstaller::write(const Target& target, const QByteArray& text) const
{
    const QFileInfo existing(target.file);
    const auto permissions = existing.exists()
        ? existing.permissions()
        : QFileDevice::Permissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!saveToFile(target.file, text, permissions).ok())
        throw AgentHookError(QStringLiteral("%1 설정 파일을 쓰지 못했습니다.").arg(target.name));
}

// The settings are edited as text: only the hook arrays change, and every other member keeps the
// exact text it had (a round trip through a JSON library would rewrite large numbers).
namespace {

using JsonText::Span;

// The key goes through a one-element array so that `QJsonDocument` escapes it: Stop gives
// ["Stop"], and dropping the first and last byte leaves "Stop" with its quotes.
QByteArray quoted(const QString& key)
{
    const QByteArray array = QJsonDocument(QJsonArray { key }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

AgentHookError editFailure(const QString& name)
{
    return AgentHookError(QStringLiteral("%1 설정 파일을 고치지 못했습니다.").arg(name));
}

// Spans are cut as half-open ranges: `begin` is the first byte and `end` is one past the last.
QList<QByteArray> texts(const QByteArray& text, const QList<Span>& spans)
{
    QList<QByteArray> result;
    for (const Span& span : spans)
        result.append(text.mid(span.begin, span.end - span.begin));
    return result;
}

QList<Span> wholes(const QList<JsonText::Member>& members)
{
    QList<Span> result;
    for (const auto& member : members)
        result.append(member.whole);
    return result;
}

} // namespace

// Running it on a file that already holds our entry adds the entry again; nothing here looks for
// an existing one.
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

    // The entry carries a single command hook with a 5-second timeout; `freshHooks` maps each
    // event name to an array holding only that entry.
    const QJsonObject entry { { QStringLiteral("hooks"),
        QJsonArray { QJsonObject { { QStringLiteral("type"), QStringLiteral("command") },
            { QStringLiteral("command"), command(agent) }, { QStringLiteral("timeout"), 5 } } } } };
    const QByteArray entryText = QJsonDocument(entry).toJson(QJsonDocument::Indented);
    QJsonObject freshHooks;
    for (const QString& name : events())
        freshHooks.insert(name, QJsonArray { entry });

    // Empty here means the file did not exist, so it is created holding just the fresh "hooks"
    // object.
    QByteArray text = readBackingUp(agent);
    if (text.isEmpty()) {
        write(agent,
            QJsonDocument(QJsonObject { { QStringLiteral("hooks"), freshHooks } }).toJson(QJsonDocument::Indented));
    } else {
        auto top = JsonText::root(text);
        auto topMembers = JsonText::members(text, *top);
        if (!topMembers)
            throw editFailure(agent.name);
        const auto hooks = JsonText::member(*topMembers, QStringLiteral("hooks"));
        const QByteArray freshHooksText = QJsonDocument(freshHooks).toJson(QJsonDocument::Indented);
        auto hookMembers = hooks ? JsonText::members(text, hooks->value) : std::nullopt;
        // Three shapes of file: no "hooks" member, a "hooks" value that is not an object (replaced
        // whole by the fresh hooks), or an object whose event arrays are edited one by one.
        if (!hooks) {
            // A new member "hooks" after the others.
            QList<QByteArray> items = texts(text, wholes(*topMembers));
            items.append("\"hooks\": " + JsonText::indented(freshHooksText, text, top->begin, true));
            text = JsonText::replaced(text, { { *top, JsonText::container(text, *top, wholes(*topMembers), items) } });
        } else if (!hookMembers) {
            text = JsonText::replaced(
                text, { { hooks->value, JsonText::indented(freshHooksText, text, hooks->whole.begin, false) } });
        } else {
            // First the existing arrays get the entry, then the missing ones are added.
            QList<JsonText::Replacement> changes;
            QStringList missing;
            for (const QString& name : events()) {
                const auto event = JsonText::member(*hookMembers, name);
                if (!event) {
                    missing.append(name);
                    continue;
                }
                // An event value that is not an array is replaced by a new array holding only our
                // entry.
                const auto list = JsonText::elements(text, event->value);
                const QByteArray added = JsonText::indented(entryText, text, event->whole.begin, list.has_value());
                if (!list) {
                    changes.append({ event->value, "[" + added + "]" });
                    continue;
                }
                QList<QByteArray> items = texts(text, *list);
                items.append(added);
                changes.append({ event->value, JsonText::container(text, event->value, *list, items) });
            }
            // All changes refer to spans of the same text, so they are applied in one `replaced`
            // call; afterwards every span is stale.
            text = JsonText::replaced(text, changes);
            if (!missing.isEmpty()) {
                // The missing events are added in a second pass, so root, members and "hooks" are
                // found again in the edited text.
                top = JsonText::root(text);
                topMembers = JsonText::members(text, *top);
                const auto edited = topMembers ? JsonText::member(*topMembers, QStringLiteral("hooks")) : std::nullopt;
                hookMembers = edited ? JsonText::members(text, edited->value) : std::nullopt;
                if (!hookMembers)
                    throw editFailure(agent.name);
                QList<QByteArray> items = texts(text, wholes(*hookMembers));
                for (const QString& name : missing) {
                    const QByteArray list = QJsonDocument(QJsonArray { entry }).toJson(QJsonDocument::Indented);
                    items.append(quoted(name) + ": " + JsonText::indented(list, text, edited->whole.begin, true));
                }
                text = JsonText::replaced(
                    text, { { edited->value, JsonText::container(text, edited->value, wholes(*hookMembers), items) } });
            }
        }
        // A result that no longer parses as an object is never written.
        if (!JsonText::root(text) || !QJsonDocument::fromJson(text).isObject())
            throw editFailure(agent.name);
        write(agent, text);
    }
    // An explicit connect clears an earlier decline, so `autoConnect` may reconnect this agent
    // later.
    if (m_environment.settings)
        SettingKeys::agentHookDeclined(agent.id).remove(*m_environment.settings);
}

// A missing file is created holding an empty object.
void AgentHookInstaller::uninstall(const Target& target)
{
    const Target& agent = known(target);
    QByteArray text = readBackingUp(agent);
    if (text.isEmpty()) {
        write(agent, QJsonDocument(QJsonObject()).toJson(QJsonDocument::Indented));
        return;
    }
    auto top = JsonText::root(text);
    auto topMembers = JsonText::members(text, *top);
    if (!topMembers)
        throw editFailure(agent.name);
    auto hooks = JsonText::member(*topMembers, QStringLiteral("hooks"));
    if (!hooks) {
        // Without a "hooks" member the text is written back unchanged.
        write(agent, text);
        return;
    }
    // Wrapping the element in brackets lets any JSON value, even a bare string, be parsed and
    // checked as an array element.
    auto isOurs = [&](const Span& element) {
        const auto document = QJsonDocument::fromJson("[" + text.mid(element.begin, element.end - element.begin) + "]");
        return mentionsInbox(document.array().at(0));
    };

    auto hookMembers = JsonText::members(text, hooks->value);
    bool dropHooks = !hookMembers;
    if (hookMembers) {
        // Arrays that keep some entries lose ours.
        QList<JsonText::Replacement> changes;
        for (const auto& event : *hookMembers) {
            const auto list = JsonText::elements(text, event.value);
            if (!list)
                continue;
            QList<Span> kept;
            for (const Span& element : *list)
                if (!isOurs(element))
                    kept.append(element);
            // Only arrays that keep at least one foreign entry are rewritten: [ours, other]
            // becomes [other], while [ours] stays until the second pass removes its whole member.
            if (!kept.isEmpty() && kept.size() < list->size())
                changes.append({ event.value, JsonText::container(text, event.value, *list, texts(text, kept)) });
        }
        text = JsonText::replaced(text, changes);

        // Then the arrays left empty go, and "hooks" with them when nothing else is left.
        top = JsonText::root(text);
        topMembers = JsonText::members(text, *top);
        hooks = topMembers ? JsonText::member(*topMembers, QStringLiteral("hooks")) : std::nullopt;
        hookMembers = hooks ? JsonText::members(text, hooks->value) : std::nullopt;
        if (!hookMembers)
            throw editFailure(agent.name);
        QList<JsonText::Member> keptMembers;
        for (const auto& event : *hookMembers) {
            const auto list = JsonText::elements(text, event.value);
            // An array counts as empty when every element is ours, which also holds for an array
            // that was already [], so such members are dropped; a member whose value is not an
            // array is kept.
            const bool empty = list && std::all_of(list->begin(), list->end(), isOurs);
            if (!empty)
                keptMembers.append(event);
        }
        // When no event member is left, "hooks" itself goes; when some are, only the emptied
        // members are cut out of the object.
        if (keptMembers.isEmpty())
            dropHooks = true;
        else if (keptMembers.size() < hookMembers->size())
            text = JsonText::replaced(text,
                { { hooks->value,
                    JsonText::container(
                        text, hooks->value, wholes(*hookMembers), texts(text, wholes(keptMembers))) } });
    }
    // Also reached when "hooks" is not an object: that member is removed from the top object,
    // whatever it held.
    if (dropHooks) {
        top = JsonText::root(text);
        topMembers = JsonText::members(text, *top);
        if (!topMembers)
            throw editFailure(agent.name);
        QList<JsonText::Member> kept;
        for (const auto& member : *topMembers)
            if (member.key != QStringLiteral("hooks"))
                kept.append(member);
        text = JsonText::replaced(
            text, { { *top, JsonText::container(text, *top, wholes(*topMembers), texts(text, wholes(kept))) } });
    }
    if (!JsonText::root(text) || !QJsonDocument::fromJson(text).isObject())
        throw editFailure(agent.name);
    write(agent, text);
}

// The decline flag keeps `autoConnect` from installing the hook again for this agent.
void AgentHookInstaller::disconnect(const Target& target)
{
    uninstall(target);
    if (m_environment.settings)
        SettingKeys::agentHookDeclined(target.id).write(*m_environment.settings, true);
}

QStringList AgentHookInstaller::autoConnect()
{
    QStringList connected;
    for (const Target& target : m_targets) {
        // A missing config folder is taken to mean the agent is not set up here, so its file is
        // not created.
        if (!QFileInfo(QFileInfo(target.file).path()).isDir())
            continue;
        QFile file(target.file);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            const QString text = QString::fromUtf8(bytes);
            // Bytes that survive a UTF-8 round trip and contain the marker mean the hook is
            // already there; a file that cannot be opened falls through to `install`, whose error
            // is then swallowed below.
            if (text.toUtf8() == bytes && text.contains(marker))
                continue;
        }
        if (m_environment.settings && SettingKeys::agentHookDeclined(target.id).read(*m_environment.settings))
            continue;
        // Only names of agents whose install succeeded are returned.
        try {
            install(target);
            connected.append(target.name);
        } catch (const AgentHookError&) {
            // An agent that cannot be connected now is simply left out; settings show why later.
        }
    }
    return connected;
}

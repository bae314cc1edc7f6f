/*
 * Tests AgentHookInstaller. The installer adds a shell command to agents' JSON settings files so
 * that each agent event appends a line to agent-inbox.jsonl in the data folder, and it can remove
 * that command again. Every test starts from init: a fresh temporary home, a data folder whose
 * name is hostile to the shell, and an INI settings file where declines are remembered.
 * installer() builds a new installer over that environment on each call. The tests check that
 * install changes only what it adds, backs up the old file, and refuses files it cannot read. They
 * also check that the written command really runs and feeds AgentInbox and AgentHook.
 */
#include "TestRegistry.h"

#include "SourcesFixture.h"
#include "capture/AgentHook.h"
#include "capture/AgentHookInstaller.h"
#include "core/SettingKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

// Unparsable JSON yields a null document, whose object() is empty.
QJsonObject readObject(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// The settings file of an agent that already has its own hooks and other members.
const QByteArray existingSettings = R"json({
  "model": "opus",
  "permissions": {"allow": ["Bash(ls:*)"]},
  "hooks": {
    "PostToolUse": [{"matcher": "Write", "hooks": [{"type": "command", "command": "prettier --write"}]}],
    "Notification": [{"hooks": [{"type": "command", "command": "notify-send done"}]}]
  }
}
)json";

} // namespace

class AgentHookInstallerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> home;
    std::unique_ptr<QSettings> settings;
    QString data;

    // jq defaults to /usr/bin/jq; passing a path that does not exist makes install refuse.
    AgentHookInstaller installer(const QString& jq = QStringLiteral("/usr/bin/jq"))
    {
        AgentHookInstaller::Environment environment;
        environment.home = home->path();
        environment.dataFolder = data;
        environment.jq = jq;
        environment.settings = settings.get();
        return AgentHookInstaller(environment);
    }
    // Index 0 of targets() is the agent reported as Claude Code and uses the .claude folder; index
    // 1 uses the .codex folder.
    AgentHookInstaller::Target claude() { return installer().targets().at(0); }
    AgentHookInstaller::Target codex() { return installer().targets().at(1); }

    // Runs the command the way an agent does: through sh, with its hook input on standard input.
    static int runHook(const QString& command, const QByteArray& input)
    {
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
        shell.write(input);
        shell.closeWriteChannel();
        shell.waitForFinished(10000);
        // A crash gives -1, so it can never pass for exit code 0.
        return shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<TemporaryHome>();
        // A data folder whose name needs quoting: blanks, a quote and shell syntax.
        data = home->file(QStringLiteral(".local/share/it's $(touch pwned) `x` app"));
        // Declines are stored in this INI file, which lives inside the temporary home and is
        // removed with it.
        settings = std::make_unique<QSettings>(home->file(QStringLiteral("settings.ini")), QSettings::IniFormat);
    }

    void installKeepsEverythingElseAndBacksUp()
    {
        const QString file = claude().file;
        writeFile(file, existingSettings);
        // Owner read-write plus group read, so the test can check that both the edited file and
        // its backup keep this mode.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        installer().install(claude());

        QCOMPARE(readFile(file + QStringLiteral(".bak-tallyday")), existingSettings);
        // 0x7077 keeps the owner, group and other bits and masks out Qt's current-user bits, which
        // depend on who runs the test.
        QCOMPARE(QFileInfo(file).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        QCOMPARE(QFileInfo(file + QStringLiteral(".bak-tallyday")).permissions() & 0x7077,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);

        const QJsonObject before = QJsonDocument::fromJson(existingSettings).object();
        const QJsonObject after = readObject(file);
        QCOMPARE(after.value("model"), before.value("model"));
        QCOMPARE(after.value("permissions"), before.value("permissions"));
        const QJsonObject hooks = after.value("hooks").toObject();
        QCOMPARE(hooks.value("Notification"), before.value("hooks").toObject().value("Notification"));
        const QJsonArray post = hooks.value("PostToolUse").toArray();
        // The agent's own PostToolUse entry stays first, and ours is appended after it.
        QCOMPARE(post.size(), 2);
        QCOMPARE(post.at(0), before.value("hooks").toObject().value("PostToolUse").toArray().at(0));
        for (const QString& name : AgentHookInstaller::events()) {
            const QJsonArray list = hooks.value(name).toArray();
            const QJsonObject entry = list.last().toObject();
            const QJsonObject hook = entry.value("hooks").toArray().at(0).toObject();
            QCOMPARE(hook.value("type").toString(), QStringLiteral("command"));
            // Each added hook has type command, timeout 5, and the same command string that
            // command() builds for the target.
            QCOMPARE(hook.value("timeout"), QJsonValue(5));
            QCOMPARE(hook.value("command").toString(), installer().command(claude()));
            QVERIFY(hook.value("command").toString().contains(QStringLiteral("agent-inbox.jsonl")));
        }
        QVERIFY(!readFile(file).contains("\\/")); // forward slashes stay unescaped
    }

    void uninstallRestoresTheHooks()
    {
        const QString file = claude().file;
        writeFile(file, existingSettings);
        installer().install(claude());
        installer().uninstall(claude());
        // Uninstall after install gives back the original object, so nothing install added is left
        // behind.
        QCOMPARE(readObject(file), QJsonDocument::fromJson(existingSettings).object());

        // Ours go under any event name; arrays and "hooks" that become empty go too.
        writeFile(
            file, R"({"a":1,"hooks":{"Custom":[{"hooks":[{"command":"x >> agent-inbox.jsonl"}]}],"Odd":"text"}})");
        installer().uninstall(claude());
        // Only entries whose command mentions agent-inbox.jsonl count as ours, under any event
        // name. The emptied Custom list goes; Odd is not a list and is left alone.
        QCOMPARE(readObject(file), (QJsonObject { { "a", 1 }, { "hooks", QJsonObject { { "Odd", "text" } } } }));
        writeFile(file, R"({"hooks":{"Stop":[{"hooks":[{"command":"jq >> agent-inbox.jsonl"}]}]}})");
        installer().uninstall(claude());
        // With nothing else in the file, hooks goes too, and the file becomes an empty object.
        QCOMPARE(readObject(file), QJsonObject());
    }

    // Members the installer does not touch keep their exact text: numbers a double cannot hold,
    // member order, escapes and layout. Removing our hooks again gives back the very same bytes.
    void untouchedMembersKeepTheirText_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no hooks yet") << QByteArray(R"({
  "big": 12345678901234567890,
  "small": -9223372036854775809,
  "precise": 0.1000000000000000055511151231257827,
  "exponent": 1E+300,
  "text": "a\u00e9\/b",
  "z-first": {"b": 1, "a": [1.0, 2.50]}
}
)");
        QTest::newRow("hooks of its own") << QByteArray(
            R"({"hooks": {"PostToolUse": [{"matcher": "Write", "hooks": [{"type": "command", "command": "fmt", "timeout": 12345678901234567890}]}], "Stop": [{"hooks": []}]}, "n": -9223372036854775809})");
        QTest::newRow("compact, nested arrays") << QByteArray(
            R"({"hooks":{"UserPromptSubmit":[{"hooks":[]}],"Stop":[{"x":[[1e-300]]}]},"n":12345678901234567890})");
    }
    void untouchedMembersKeepTheirText()
    {
        QFETCH(QByteArray, content);
        const QString file = claude().file;
        writeFile(file, content);
        installer().install(claude());
        const QByteArray installed = readFile(file);
        // Each literal is checked only when the row contains it, since the rows differ.
        for (const QByteArray& kept : { QByteArray("12345678901234567890"), QByteArray("-9223372036854775809"),
                 QByteArray("0.1000000000000000055511151231257827"), QByteArray("1E+300"), QByteArray("[1.0, 2.50]"),
                 QByteArray("\"a\\u00e9\\/b\""), QByteArray("[[1e-300]]") })
            if (content.contains(kept))
                QVERIFY2(installed.contains(kept), installed.constData());
        const QJsonObject hooks = QJsonDocument::fromJson(installed).object().value("hooks").toObject();
        for (const QString& name : AgentHookInstaller::events())
            QVERIFY(hooks.value(name)
                        .toArray()
                        .last()
                        .toObject()
                        .value("hooks")
                        .toArray()
                        .first()
                        .toObject()
                        .value("command")
                        .toString()
                        .contains("agent-inbox.jsonl"));
        installer().uninstall(claude());
        // Bytes must match after uninstall. The pre-existing Stop entry with an empty hooks list
        // survives, so only lists that removing ours emptied are dropped.
        QCOMPARE(readFile(file), content);
    }

    void oddShapesAreReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("hooks not an object") << QByteArray(R"({"hooks": [1, 2]})");
        QTest::newRow("PostToolUse not an array") << QByteArray(R"({"hooks": {"PostToolUse": "x"}})");
    }
    // A hooks member that is not an object, or an event member that is not a list, is replaced,
    // leaving exactly our one entry per event.
    void oddShapesAreReplaced()
    {
        QFETCH(QByteArray, content);
        writeFile(claude().file, content);
        installer().install(claude());
        const QJsonObject hooks = readObject(claude().file).value("hooks").toObject();
        for (const QString& name : AgentHookInstaller::events())
            QCOMPARE(hooks.value(name).toArray().size(), 1);
    }

    void refusalsLeaveTheFileAlone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("jq");
        QTest::newRow("not JSON") << QByteArray("{ not json") << "/usr/bin/jq";
        QTest::newRow("top level is an array") << QByteArray(R"(["keep", "me"])") << "/usr/bin/jq";
        QTest::newRow("jq missing") << QByteArray(R"({"model":"x"})") << "/nonexistent/jq";
    }
    void refusalsLeaveTheFileAlone()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, jq);
        writeFile(claude().file, content);
        QString message;
        try {
            installer(jq).install(claude());
        } catch (const AgentHookError& error) {
            message = error.description();
        }
        QVERIFY(!message.isEmpty());
        // Messages end as sentences: with a period, a closing parenthesis, or both.
        QVERIFY2(message.endsWith(QLatin1Char('.')) || message.endsWith(QLatin1Char(')'))
                || message.endsWith(QStringLiteral(").")),
            qPrintable(message));
        QCOMPARE(readFile(claude().file), content);
        // autoConnect absorbs the refusal: it reports no agent and still leaves the bytes alone.
        QVERIFY(installer(jq).autoConnect().isEmpty());
        QCOMPARE(readFile(claude().file), content);
        // Only the rows with a present jq reach uninstall. Their files are unreadable or not
        // objects, so uninstall refuses as well.
        if (jq.startsWith(QStringLiteral("/usr")))
            QVERIFY_THROWS_EXCEPTION(AgentHookError, installer().uninstall(claude()));
    }

    void unknownAgentsAreRefused()
    {
        // An id the installer does not know, one that carries shell text, is refused even though
        // its path is a real target's file. No file gets created.
        AgentHookInstaller::Target other { QStringLiteral("x; rm -rf ~"), QStringLiteral("X"), claude().file };
        QVERIFY_THROWS_EXCEPTION(AgentHookError, installer().install(other));
        QVERIFY(!QFile::exists(claude().file));
    }

    void autoConnectInstallsPresentAgentsOnce()
    {
        QDir().mkpath(home->file(QStringLiteral(".claude")));
        // Only agents whose folder exists are connected, and the result lists their display names.
        QCOMPARE(installer().autoConnect(), QStringList { QStringLiteral("Claude Code") });
        // There is no backup when no file existed, and the new file holds only hooks.
        QVERIFY(!QFile::exists(claude().file + QStringLiteral(".bak-tallyday")));
        QCOMPARE(readObject(claude().file).keys(), QStringList { QStringLiteral("hooks") });
        QVERIFY(!QFileInfo::exists(home->file(QStringLiteral(".codex"))));
        // Already hooked: nothing more.
        QVERIFY(installer().autoConnect().isEmpty());
        // A second run neither reports nor adds anything: Stop still has one entry.
        QCOMPARE(readObject(claude().file).value("hooks").toObject().value("Stop").toArray().size(), 1);
    }

    void disconnectIsRemembered()
    {
        QDir().mkpath(home->file(QStringLiteral(".codex")));
        installer().install(codex());
        installer().disconnect(codex());
        // disconnect removes the hooks and stores a decline, which autoConnect then respects. An
        // explicit install clears the stored key again.
        QVERIFY(SettingKeys::agentHookDeclined(QStringLiteral("codex")).read(*settings));
        QCOMPARE(readObject(codex().file), QJsonObject());
        QVERIFY(installer().autoConnect().isEmpty());
        installer().install(codex());
        QVERIFY(!SettingKeys::agentHookDeclined(QStringLiteral("codex")).isStored(*settings));
    }

    void disconnectWithoutFile()
    {
        QDir().mkpath(home->file(QStringLiteral(".claude")));
        installer().disconnect(claude());
        // With the folder present but no file, disconnect writes an empty object.
        QCOMPARE(readFile(claude().file).trimmed(), QByteArray("{\n}"));
        // Without the agent's folder there is nowhere to write.
        QVERIFY_THROWS_EXCEPTION(AgentHookError, installer().disconnect(codex()));
        // The decline is stored only when the write succeeded.
        QVERIFY(!SettingKeys::agentHookDeclined(QStringLiteral("codex")).isStored(*settings));
    }

    void theInstalledHookFeedsTheInbox()
    {
        QDir().mkpath(home->file(QStringLiteral(".claude")));
        installer().install(claude());
        const QString command = readObject(claude().file)
                                    .value("hooks")
                                    .toObject()
                                    .value("UserPromptSubmit")
                                    .toArray()
                                    .at(0)
                                    .toObject()
                                    .value("hooks")
                                    .toArray()
                                    .at(0)
                                    .toObject()
                                    .value("command")
                                    .toString();
        const QString project = home->file(QStringLiteral("dev/app"));
        QDir().mkpath(project);
        // The hook input as an agent sends it; cwd is the project folder whose name becomes the
        // hint.
        const QJsonObject input { { "hook_event_name", "UserPromptSubmit" }, { "cwd", project }, { "prompt", "hi" } };
        // The hook stamps the machine's time: the line's time lies between the clock's readings
        // around the run (to the second the hook writes).
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QCOMPARE(runHook(command, QJsonDocument(input).toJson(QJsonDocument::Compact)), 0);
        const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);
        QCOMPARE(runHook(command, "not json at all"), 0); // jq fails quietly, the hook still succeeds

        const QString inbox = data + QStringLiteral("/agent-inbox.jsonl");
        QVERIFY(QFile::exists(inbox));
        // Neither the command substitution nor the backticks in the data folder's name ran. No
        // file named pwned appeared in the data folder's parent or in the working folder.
        QVERIFY(!QFile::exists(home->file(QStringLiteral(".local/share/it's pwned"))));
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
        // The inbox is owner read-write only, and the data folder is owner-only with execute.
        QCOMPARE(QFileInfo(inbox).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(QFileInfo(data).permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // The folder-to-project function here is the folder's base name, so dev/app gives app.
        const auto events = AgentHook::events(readFile(inbox),
            [](const QString& folder) -> std::optional<QString> { return QFileInfo(folder).fileName(); });
        // There is exactly one line: the second run, with bad input, wrote nothing.
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].appName, std::optional<QString>(QStringLiteral("Claude Code")));
        QCOMPARE(events[0].title, std::optional<QString>(QStringLiteral("UserPromptSubmit")));
        QCOMPARE(events[0].projectHint, std::optional<QString>(QStringLiteral("app")));
        QVERIFY2(
            events[0].start >= before && events[0].start <= after, qPrintable(events[0].start.toString(Qt::ISODate)));
    }

    void hooksRunningWhileTheInboxIsTakenLoseNoLine()
    {
        QDir().mkpath(home->file(QStringLiteral(".claude")));
        const QString command = installer().command(claude());
        // An inbox over the same data folder that the command writes to.
        AgentInbox inbox(data);
        const int runs = 24;
        QList<QProcess*> hooks;
        for (int i = 0; i < runs; ++i) {
            auto* shell = new QProcess(this);
            shell->start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
            // Every hook starts before any is waited for, so their writes overlap with the take
            // rounds below.
            shell->write(R"({"hook_event_name":"PostToolUse"})");
            shell->waitForBytesWritten(5000);
            shell->closeWriteChannel();
            hooks.append(shell);
        }
        int seen = 0;
        // Each round takes the inbox, counts the events in what was taken, and finishes the take.
        // Lines written during a round must still be counted in a later one.
        auto drain = [&] {
            if (inbox.take()) {
                seen += AgentHook::events(*inbox.readTaken(), {}).size();
                inbox.finishTaken();
            }
        };
        for (QProcess* shell : hooks) {
            drain();
            QVERIFY(shell->waitForFinished(10000));
            QCOMPARE(shell->exitCode(), 0);
        }
        // A last round, after every hook has ended, picks up lines written since the previous
        // round.
        drain();
        // 24 runs must give 24 events, none lost or counted twice across the takes.
        QCOMPARE(seen, runs);
        qDeleteAll(hooks);
    }
};

TALLYDAY_TEST(AgentHookInstallerTest)
#include "AgentHookInstallerTest.moc"

/*
 * Runs the command-line engines against one fake shell script, installed as claude, codex and
 * copilot under a temporary HOME whose profile files put its bin folder on the login shell's PATH.
 * The script logs its arguments, standard input and working folder under $HOME/log and acts out
 * the scenario named by FAKE_MODE, with FAKE_ANSWER as its text. HOME and TMPDIR are swapped for
 * the whole case and restored at the end. Each test gets fresh settings and an empty log, and
 * cleanup fails if any tallyday-ai-* run folder is left in TMPDIR. Tests cover tool discovery, how
 * prompts reach the tool, failure texts, time limits, ending child processes and the aiSentBytes
 * counter.
 */
#include "AIErrorPrinting.h"
#include "AIFailure.h"
#include "Await.h"
#include "TestRegistry.h"

#include "ai/AIError.h"
#include "ai/AIPolish.h"
#include "ai/ExternalAI.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using TestAwait::await;

namespace {

// One script stands in for every tool: it records its arguments (NUL-separated), standard input
// and folder under $HOME/log, then behaves as $FAKE_MODE says.
const char* fakeTool = R"SH(#!/bin/sh
log="$HOME/log"
name=$(basename "$0")
mkdir -p "$log"
: > "$log/$name.args"
for a in "$@"; do printf '%s\000' "$a" >> "$log/$name.args"; done
cat > "$log/$name.stdin"
pwd > "$log/$name.cwd"
case "$FAKE_MODE" in
answer) printf '%s\n' "$FAKE_ANSWER" ;;
file)
  prev=""
  for a in "$@"; do [ "$prev" = "-o" ] && printf '%s' "$FAKE_ANSWER" > "$a"; prev="$a"; done
  echo "progress noise" ;;
fail) echo "partial answer"; echo "error: quota exceeded" >&2; exit 1 ;;
stderr) echo "$FAKE_ANSWER" >&2; exit 2 ;;
empty) exit 0 ;;
exit127) exit 127 ;;
sleep) echo "partial"; sleep 30 ;;
stubborn) trap '' TERM; echo "partial"; sleep 30 ;;
grandchild) sleep 30 & echo $! > "$log/grandchild"; echo "답 한 줄" ;;
hang) sleep 30 & echo $! > "$log/grandchild"; wait ;;
deaf) trap '' TERM; echo $$ > "$log/tool"; sleep 30 & echo $! > "$log/grandchild"; wait ;;
crash) kill -SEGV $$ ;;
esac
)SH";

} // namespace

// The command-line engines, run against fake tools on the PATH of a login shell in a throw-away HOME.
class CommandLineEngineTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Becomes TMPDIR, so the run folders the engines create land here and leftFolders can count
    // them.
    QTemporaryDir m_tmp;
    // HOME and TMPDIR as they were before initTestCase; cleanupTestCase puts them back.
    QByteArray m_oldHome, m_oldTmp;
    std::unique_ptr<QSettings> m_settings;

    // The two-second tool limit and half-second kill grace keep the time-out rows short. The shell
    // is passed on as given, empty unless a row names one.
    AIContext context(QString shell = {})
    {
        AIContext c;
        c.settings = m_settings.get();
        c.toolLimit = std::chrono::seconds(2);
        c.killGrace = std::chrono::milliseconds(500);
        c.shell = shell;
        return c;
    }

    // Gives "<missing>" when the script never wrote the file, so a comparison fails visibly
    // instead of matching an empty log.
    QByteArray logged(const QString& file) const
    {
        QFile f(m_home.filePath("log/" + file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The script ends every argument with a NUL, so splitting leaves one empty piece after the
    // last, which removeLast drops. An empty argument, such as the one after "--tools", survives
    // because it sits between two NULs. A missing log splits to one piece and yields an empty
    // list.
    QStringList loggedArguments(const QString& tool) const
    {
        QStringList arguments;
        QByteArray all = logged(tool + ".args");
        for (const QByteArray& a : all.split('\0'))
            arguments.append(QString::fromUtf8(a));
        arguments.removeLast(); // after the last terminator
        return arguments;
    }
    // Run folders the engines made in TMPDIR and have not removed.
    QStringList leftFolders() const { return QDir(m_tmp.path()).entryList({ "tallyday-ai-*" }, QDir::AllEntries); }

    // Stored in the environment, so every tool started after this call acts out the mode.
    static void mode(const char* mode, const QString& answer = {})
    {
        qputenv("FAKE_MODE", mode);
        qputenv("FAKE_ANSWER", answer.toUtf8());
    }

    // Running, or stopped but not yet gone; a zombie that only waits to be collected is dead.
    static bool alive(const QByteArray& pidText)
    {
        // Text that does not parse, such as "<missing>", gives 0 and so counts as dead.
        const int pid = pidText.trimmed().toInt();
        // Signal 0 sends nothing and only reports whether the process exists.
        if (pid <= 0 || ::kill(pid, 0) != 0)
            return false;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // Without /proc the kill check alone decides.
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        // The state follows the closing parenthesis of the command name, which may itself contain
        // parentheses, so the last one is used; for "123 (sh) Z 1" the character two places on is
        // "Z".
        const qsizetype close = text.lastIndexOf(')');
        return close < 0 || text.mid(close + 2, 1) != "Z";
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_oldHome = qgetenv("HOME");
        m_oldTmp = qgetenv("TMPDIR");
        // Swapped for the whole case, so every shell and tool started by the engines sees the fake
        // home and temporary folder.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("TMPDIR", m_tmp.path().toUtf8());
        QDir(m_home.path()).mkpath("bin");
        // grok stays missing, so the shell does not find it.
        for (const char* name : { "claude", "codex", "copilot" }) {
            QFile tool(m_home.filePath(QStringLiteral("bin/") + name));
            QVERIFY(tool.open(QIODevice::WriteOnly));
            tool.write(fakeTool);
            // Owner-only read, write and execute is enough for the shell to run the script as the
            // tool.
            tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        // Login shells set their own PATH from these files.
        const QByteArray profile = "PATH=\"" + m_home.filePath("bin").toUtf8() + ":$PATH\"; export PATH\n";
        // One file for each of sh, zsh and bash login shells, so bin comes first on PATH whichever
        // shell runs.
        for (const char* file : { ".profile", ".zprofile", ".bash_profile" }) {
            QFile f(m_home.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(profile);
        }
    }
    void cleanupTestCase()
    {
        qputenv("HOME", m_oldHome);
        qputenv("TMPDIR", m_oldTmp);
    }
    void init()
    {
        // Settings live inside the fake HOME; cleanup clears them.
        m_settings = std::make_unique<QSettings>(m_home.filePath("s.ini"), QSettings::IniFormat);
        // An empty log means logged() only sees files written by this test's runs.
        QDir(m_home.filePath("log")).removeRecursively();
    }
    void cleanup()
    {
        m_settings->clear();
        m_settings.reset();
        // Every run has to remove its folder, whether it answered or failed.
        QVERIFY2(leftFolders().isEmpty(), qPrintable(leftFolders().join(", ")));
    }

    void probeFindsTheInstalledTools()
    {
        const QString bin = m_home.filePath("bin/");
        // Only the three installed tools appear, each mapped to its full path in the fake bin
        // folder.
        QCOMPARE(await(ExternalCLI::installed(context())),
            (QHash<QString, QString> {
                { "claude", bin + "claude" }, { "codex", bin + "codex" }, { "copilot", bin + "copilot" } }));
    }

    // A home of its own per row: where the tool is installed, what the shell's start files say
    // (an rc file may print anything), and where the probe finds it ("" for nowhere). A tool the
    // probe finds also runs.
    void probeLooksWhereTheTerminalLooks_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("toolFolder"); // under the home folder; "" for no program at all
        QTest::addColumn<QString>("rcFile");
        QTest::addColumn<QString>("rcText");
        QTest::addColumn<QString>("found"); // under the home folder
        // Prints lines that look like probe answers ("claude" with a tab and a path, then a bare
        // "claude"); the expected results show the probe ignores what start files print.
        const QString noise = "echo 'Welcome back'; printf 'claude\\t/usr/bin/claude\\n'; echo claude; ";
        // The zsh rows are only added where /bin/zsh exists.
        if (QFile::exists("/bin/zsh")) {
            QTest::newRow("zsh, path set in .zshrc, rc prints noise")
                << "/bin/zsh"
                << "tools/bin"
                << ".zshrc" << noise + "PATH=\"$HOME/tools/bin:$PATH\""
                << "tools/bin/claude";
            // An empty expectation: an alias in .zshrc with no program file is not reported.
            QTest::newRow("zsh, an alias is no program") << "/bin/zsh"
                                                         << ""
                                                         << ".zshrc" << noise + "alias claude=/bin/true"
                                                         << "";
        }
        QTest::newRow("bash, path set in .bashrc read by the profile")
            << "/bin/bash"
            << "tools/bin"
            << ".bashrc" << noise + "PATH=\"$HOME/tools/bin:$PATH\""
            << "tools/bin/claude";
        // No start file adds this folder, yet the expected path shows the probe still finds a tool
        // there.
        QTest::newRow("a user's tool folder the shell does not know")
            << "/bin/sh"
            << ".npm-global/bin"
            << ".profile" << QString() << ".npm-global/bin/claude";
        QTest::newRow("the installer's own folder") << "/bin/sh"
                                                    << ".claude/local"
                                                    << ".profile" << QString() << ".claude/local/claude";
    }
    void probeLooksWhereTheTerminalLooks()
    {
        QFETCH(QString, shell);
        QFETCH(QString, toolFolder);
        QFETCH(QString, rcFile);
        QFETCH(QString, rcText);
        QFETCH(QString, found);
        // A home for this row only, so its start files and tools cannot mix with the fixture's
        // home.
        QTemporaryDir home;
        // Creates the parent folders first; program files get the owner execute bit.
        const auto write = [&](const QString& path, const QByteArray& text, bool program) {
            QDir().mkpath(QFileInfo(home.filePath(path)).path());
            QFile file(home.filePath(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
            if (program)
                file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        };
        if (!toolFolder.isEmpty())
            write(toolFolder + "/claude", fakeTool, true);
        write(rcFile, rcText.toUtf8() + "\n", false);
        // The usual Debian profile: login bash reads only it, and it reads the rc file.
        write(".bash_profile", "[ -f \"$HOME/.bashrc\" ] && . \"$HOME/.bashrc\"\n", false);
        // The probe and the run below see this row's home; the guard puts the fixture's home back
        // even when a comparison returns early.
        qputenv("HOME", home.path().toUtf8());
        const auto restore = qScopeGuard([&] { qputenv("HOME", m_home.path().toUtf8()); });

        const auto installed = await(ExternalCLI::installed(context(shell)));
        // A missing key gives an empty string, which is what the rows expecting no tool compare
        // against.
        QCOMPARE(installed.value("claude"), found.isEmpty() ? QString() : home.filePath(found));
        if (found.isEmpty())
            return;
        // A found tool must also run through respond with the same shell.
        mode("answer", "답 한 줄");
        QCOMPARE(await(ExternalAI::respond(context(shell), "입력", "지시", AIEngine::cli("claude"))),
            QStringLiteral("답 한 줄"));
    }

    // Quotes, backslashes, command substitutions and line breaks reach the tool as plain text, on
    // standard input and as an argument alike, in every login shell the program may pick.
    void promptNeverBecomesShellSyntax_data()
    {
        QTest::addColumn<QString>("shell");
        // Only shells present on this machine become rows.
        for (const char* shell : { "/bin/zsh", "/bin/bash", "/bin/sh" })
            if (QFile::exists(shell))
                QTest::newRow(shell) << QString(shell);
    }
    void promptNeverBecomesShellSyntax()
    {
        QFETCH(QString, shell);
        // If the shell read any of this as syntax, "pwned" files would appear or "$HOME" would be
        // replaced by a path.
        const QString input = QStringLiteral("it's a \\ test $(touch pwned) `touch pwned2` \"$HOME\"\n두 번째 줄");
        // The prompt the tool should get: the instruction, a blank line, a fixed line, the input
        // behind its label, then the output label.
        const QString expectedPrompt = QStringLiteral("지시\n\n답은 한 줄만 쓴다.\n입력: ") + input + "\n출력:";

        // The answer carries the output label, which the expected result no longer has.
        mode("answer", "출력: 다듬은 답");
        QCOMPARE(await(ExternalAI::respond(context(shell), input, "지시", AIEngine::cli("claude"))),
            QStringLiteral("다듬은 답"));
        // Claude receives the prompt on standard input and only fixed options as arguments.
        QCOMPARE(QString::fromUtf8(logged("claude.stdin")), expectedPrompt);
        QCOMPARE(loggedArguments("claude"),
            (QStringList { "-p", "--tools", "", "--disallowedTools", "mcp__*", "--output-format", "text",
                "--no-session-persistence", "--strict-mcp-config", "--disable-slash-commands" }));

        // The instruction ends in a NUL character, yet copilot's -p argument must equal the prompt
        // built without it, so the NUL is removed.
        QCOMPARE(await(ExternalAI::respond(
                     context(shell), input, QStringLiteral("지시") + QChar(0), AIEngine::cli("copilot"))),
            QStringLiteral("다듬은 답"));
        QCOMPARE(loggedArguments("copilot"), (QStringList { "-p", expectedPrompt, "-s" }));
        // Copilot takes the prompt as an argument, so nothing arrives on its standard input.
        QCOMPARE(logged("copilot.stdin"), QByteArray());

        // Both folders are searched, since either could be the working folder the shell ran in.
        const QStringList stray
            = QDir(m_home.path()).entryList({ "pwned*" }) + QDir(m_tmp.path()).entryList({ "pwned*" });
        QVERIFY2(stray.isEmpty(), "the prompt ran as a command");
    }

    void codexAnswersThroughItsFile()
    {
        // In file mode the script writes the answer to the path after "-o" and prints noise on
        // standard output; the label line and the quotes are gone from the expected result.
        mode("file", "출력:\n\"장바구니 수량 조절 추가\"");
        QCOMPARE(await(ExternalAI::respond(context(), "Add cart quantity stepper", "i", AIEngine::cli("codex"))),
            QStringLiteral("장바구니 수량 조절 추가"));
        const QStringList arguments = loggedArguments("codex");
        // If "-o" were missing, indexOf gives -1 and value(0) the first argument, so the file-name
        // check below fails.
        const QString answerPath = arguments.value(arguments.indexOf("-o") + 1);
        QCOMPARE(QFileInfo(answerPath).fileName(), QStringLiteral("answer.txt"));
        QVERIFY(QFileInfo(answerPath).path().startsWith(m_tmp.path() + "/tallyday-ai-"));
        // Codex runs inside the same run folder that holds its answer file.
        QCOMPARE(QString::fromUtf8(logged("codex.cwd")).trimmed(), QFileInfo(answerPath).path());
    }

    void failuresNameTheToolAndTheReason_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("detail");
        // The setup hint comes from the engine's own table; these rows rely on find returning
        // entries for claude, grok and codex.
        const QString claudeSetup = ExternalCLI::find("claude")->setup;
        // Exit status 127 gets the same not-installed text as a tool the shell cannot find at all.
        QTest::newRow("exit 127") << "claude" << QByteArray("exit127") << ""
                                  << "Claude Code이 설치돼 있지 않습니다. " + claudeSetup;
        QTest::newRow("not on the path") << "grok" << QByteArray("answer") << "x"
                                         << "Grok CLI이 설치돼 있지 않습니다. " + ExternalCLI::find("grok")->setup;
        // The tool prints a line on standard output and an error on standard error before exiting
        // with 1; the expected detail uses the standard-output line.
        QTest::newRow("exit 1, output line last") << "claude" << QByteArray("fail") << ""
                                                  << "Claude Code 오류: partial answer · " + claudeSetup;
        // Trailing blank and space-only lines are dropped, leaving "denied".
        QTest::newRow("error stream only") << "claude" << QByteArray("stderr") << "denied\n\n  \n"
                                           << "Claude Code 오류: denied · " + claudeSetup;
        // A reason of 250 characters is cut to its first 200.
        QTest::newRow("long reason cut") << "claude" << QByteArray("stderr") << QString(250, 'r')
                                         << "Claude Code 오류: " + QString(200, 'r') + " · " + claudeSetup;
        // Exit 0 with no output at all is a failure that names the exit code.
        QTest::newRow("exit 0 without answer") << "claude" << QByteArray("empty") << ""
                                               << "Claude Code 오류: 종료 코드 0 · " + claudeSetup;
        // Codex in answer mode writes no answer file, so its standard output becomes the reason,
        // not the answer.
        QTest::newRow("codex without answer file")
            << "codex" << QByteArray("answer") << "stdout is no answer"
            << "Codex 오류: stdout is no answer · " + ExternalCLI::find("codex")->setup;
        // The tool sleeps 30 seconds against the two-second limit.
        QTest::newRow("past the limit") << "claude" << QByteArray("sleep") << ""
                                        << "Claude Code이 2초 안에 답하지 않았습니다";
        // The tool ignores SIGTERM, yet the row still ends with the same time-out text after the
        // grace.
        QTest::newRow("ignores SIGTERM") << "claude" << QByteArray("stubborn") << ""
                                         << "Claude Code이 2초 안에 답하지 않았습니다";
        // SIGSEGV is reported as signal 11 in an error, not as a time-out.
        QTest::newRow("crash is no time-out") << "claude" << QByteArray("crash") << ""
                                              << "Claude Code 오류: 종료 신호 11 · " + claudeSetup;
    }
    void failuresNameTheToolAndTheReason()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, mode);
        QFETCH(QString, answer);
        QFETCH(QString, detail);
        // Qualified because the fetched QByteArray named mode hides the static function.
        CommandLineEngineTest::mode(mode.constData(), answer);
        QCOMPARE(failureOf(ExternalAI::respond(context(), "Add cart stepper", "i", AIEngine::cli(tool))),
            AIError::failed(detail));
        // A failed run sends nothing that counts.
        QCOMPARE(m_settings->value("aiSentBytes", 0).toInt(), 0);
    }

    // A child left holding the output pipe neither hangs the run nor outlives it.
    void leftoverChildrenEndWithTheRun()
    {
        // The script leaves a background sleep holding the output pipe and still prints an answer,
        // which must come back.
        mode("grandchild");
        QCOMPARE(await(ExternalAI::respond(context(), "Add cart stepper", "i", AIEngine::cli("claude"))),
            QStringLiteral("답 한 줄"));
        // The grandchild's pid was logged by the script; it must be gone within five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!alive(logged("grandchild")), 5000);

        // Clearing the log makes the grandchild pid below the second run's.
        QDir(m_home.filePath("log")).removeRecursively();
        // The tool waits on its child, so only the two-second limit ends it.
        mode("hang");
        QCOMPARE(failureOf(ExternalAI::respond(context(), "Add cart stepper", "i", AIEngine::cli("claude"))),
            AIError::failed("Claude Code이 2초 안에 답하지 않았습니다"));
        QTRY_VERIFY_WITH_TIMEOUT(!alive(logged("grandchild")), 5000);
    }

    // Quitting while a tool hangs and ignores SIGTERM: its whole process group is ended (SIGKILL
    // after the grace) and its folder removed, though the run's own task never resumes.
    void quittingEndsARunningTool()
    {
        // The tool ignores SIGTERM and logs its own pid and its child's.
        mode("deaf");
        AIContext slow = context();
        // A 60-second limit, so quitting, not the time limit, is what ends the tool.
        slow.toolLimit = std::chrono::seconds(60);
        // The task is held, not awaited; the wait below shows the tool has already started.
        auto run = ExternalAI::respond(slow, "Add cart stepper", "i", AIEngine::cli("claude"));
        QTRY_VERIFY_WITH_TIMEOUT(alive(logged("grandchild")) && alive(logged("tool")), 5000);
        // Exactly one run folder exists while the tool runs.
        QCOMPARE(leftFolders().size(), 1);

        // Queued before exec, so the event loop starts, quits at once and returns, as the program
        // would when quitting.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();

        // Two seconds covers the 500 ms grace before SIGKILL ends the group.
        QTRY_VERIFY_WITH_TIMEOUT(!alive(logged("tool")) && !alive(logged("grandchild")), 2000);
        QVERIFY2(leftFolders().isEmpty(), qPrintable(leftFolders().join(", ")));
        // Left running, the run's task ends as a run stopped by a signal would.
        QCOMPARE(failureOf(std::move(run)),
            AIError::failed("Claude Code 오류: 종료 신호 9 · " + ExternalCLI::find("claude")->setup));
    }

    void answersAreCutAndCounted_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("line"); // empty: refused as too long
        QTest::addColumn<int>("bytes");
        // The rows fit a limit of 120 answer characters for a 30-character input and 150 for a
        // 50-character one; one more is refused.
        const QString thirty(30, 'i');
        const QString fifty(50, 'i');
        QTest::newRow("label at the start") << thirty << "출력:  답"
                                            << "답" << 30;
        QTest::newRow("label later stays") << thirty << "답 출력: 더"
                                           << "답 출력: 더" << 30;
        QTest::newRow("120 for 30") << thirty << QString(120, 'a') << QString(120, 'a') << 30;
        QTest::newRow("121 for 30") << thirty << QString(121, 'a') << "" << 30;
        QTest::newRow("150 for 50") << fifty << QString(150, 'a') << QString(150, 'a') << 50;
        QTest::newRow("151 for 50") << fifty << QString(151, 'a') << "" << 50;
        // Ten Korean syllables are 30 bytes in UTF-8, so the count is bytes of the input, not
        // characters or the answer.
        QTest::newRow("Korean counts bytes") << "가나다라마바사아자차"
                                             << "열 글자"
                                             << "열 글자" << 30;
    }
    void answersAreCutAndCounted()
    {
        QFETCH(QString, input);
        QFETCH(QString, answer);
        QFETCH(QString, line);
        QFETCH(int, bytes);
        mode("answer", answer);
        // Starting at 5 shows the bytes are added to the stored total rather than replacing it.
        m_settings->setValue("aiSentBytes", 5);
        // An empty expected line means the answer is refused as too long, though its input is
        // still counted below.
        if (line.isEmpty())
            QCOMPARE(
                failureOf(ExternalAI::respond(context(), input, "i", AIEngine::cli("claude"))), AIError::refused());
        else
            QCOMPARE(await(ExternalAI::respond(context(), input, "i", AIEngine::cli("claude"))), line);
        QCOMPARE(m_settings->value("aiSentBytes").toInt(), 5 + bytes);
    }

    void emptyAnswerIsAFailureButCounted()
    {
        // A label line, an empty quoted answer and another label leave nothing to return.
        mode("answer", "출력:\n\"\"\n설명:");
        QCOMPARE(failureOf(ExternalAI::respond(context(), "Add cart stepper", "i", AIEngine::cli("claude"))),
            AIError::failed("Claude Code이 빈 답을 돌려줬습니다"));
        // 16 is the UTF-8 length of "Add cart stepper", counted although the run failed.
        QCOMPARE(m_settings->value("aiSentBytes").toInt(), 16);
    }

    void checkReportsOneLine()
    {
        mode("answer", "장바구니 수량 조절 추가");
        QCOMPARE(await(ExternalAI::check(context(), AIEngine::cli("claude"))),
            QStringLiteral("연결됨 · 예: 장바구니 수량 조절 추가"));
        // 25 equals the UTF-8 length of "Add cart quantity stepper".
        QCOMPARE(m_settings->value("aiSentBytes").toInt(), 25);
        // For the on-device engine, which is unavailable here, check returns the unavailable
        // message as its text instead of failing.
        QCOMPARE(await(ExternalAI::check(context(), AIEngine::onDevice())), AIError::unavailable().message());
    }

    // The whole road: the chosen tool polishes a line and translates a commit subject, even though
    // the on-device model is unavailable here.
    void polishesAndTranslatesThroughTheChosenTool()
    {
        // Stored in settings, so the AIPolish calls below run through claude.
        AIEngine::setCurrent(*m_settings, AIEngine::cli("claude"));
        mode("answer", "출력: 결제 화면 QA 버그 수정 중");
        QCOMPARE(await(AIPolish::polish(context(), { "[shop] 결제 화면 QA 버그 수정하고 있음 외 2건" })),
            QStringList { "[shop] 결제 화면 QA 버그 수정 중 외 2건" });
        // Standard input begins with AIPolish's polishing instructions.
        QVERIFY(QString::fromUtf8(logged("claude.stdin")).startsWith(AIPolish::polishInstructions()));

        // The answer ends in a period, which the expected translation no longer has.
        mode("answer", "장바구니 수량 조절 추가.");
        QCOMPARE(await(AIPolish::translate(context(), { "[shop] Add cart quantity stepper" }, ReportLanguage::korean)),
            QStringList { "[shop] 장바구니 수량 조절 추가" });
        // Only the subject, without the "[shop]" tag, is sent as the input.
        QVERIFY(QString::fromUtf8(logged("claude.stdin")).endsWith("입력: Add cart quantity stepper\n출력:"));
    }
};

TALLYDAY_TEST(CommandLineEngineTest)
#include "CommandLineEngineTest.moc"

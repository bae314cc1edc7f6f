#pragma once

#include "ai/AIContext.h"
#include "ai/AIEngine.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Sends one prompt to an external engine (a command-line tool or a chat-completions service),
// reduces the answer to one clean line and counts the bytes of work-log text that left the
// computer. Every failure is an AIError.
struct ExternalAI {
    struct ShellResult {
        int status = 0; // exit status; the signal number when a signal ended it; -1 when it did not start
        QString out;
        QString err; // the start error's description when it did not start
        bool timedOut = false; // stopped because it ran past its time limit
        int signal = 0; // the signal that ended it, when one did
        bool operator==(const ShellResult&) const = default;
    };

    static QCoro::Task<QString> respond(AIContext context, QString input, QString instructions, AIEngine engine);
    // One line for the settings page's connection test.
    static QCoro::Task<QString> check(AIContext context, AIEngine engine);

    // Runs a constant `script` in the user's login shell, with `arguments` as the script's "$0",
    // "$1", ...: no text of the arguments ever becomes shell syntax. A null `input` gives the child
    // no input at all; any other text (the empty one too) is written to its standard input. The child leads its own
    // process group; past `timeout` the group gets SIGTERM and, after the context's grace, SIGKILL. Whatever the child
    // left running is ended with the group once it exits.
    static QCoro::Task<ShellResult> shell(AIContext context, QString script, QStringList arguments, QString input,
        std::chrono::milliseconds timeout, QString workingFolder = {});

    // The login shell that runs the tools.
    static QString loginShell(const AIContext& context);

    // Ends every tool run still going: SIGTERM to each run's process group, SIGKILL after the
    // run's grace, and removes the runs' folders. Blocks for at most the longest grace. Called
    // when the application quits (the runs' own tasks never resume then), and safe to call again.
    static void endRunningTools();

private:
    static QCoro::Task<QString> ask(AIContext context, ExternalCLI tool, QString prompt);
    static QCoro::Task<QString> chat(AIContext context, QString input, QString instructions);
};

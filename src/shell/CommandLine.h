#pragma once

#include <QString>
#include <QStringList>

// What a command line asks for, worked out from the arguments alone before anything starts: no
// settings, journal, display or running copy is needed to answer --help, --version or a mistake.
struct CommandLine {
    enum class Action { run, help, version, refuse };
    Action action = Action::run;
    // For refuse: what is wrong and what the program knows, one line each.
    QString message;

    // `arguments` as main() gets them, the program first and the toolkit's own options (such as
    // -platform or -display, with their values) still among them; they are let through. `modes` are
    // the developer modes a -spike may name; empty: any. A refusal lists what a user may give and,
    // for a near miss, what was likely meant.
    static CommandLine read(const QStringList& arguments, const QStringList& modes = {});
    // The text --help prints; `modes` are the developer modes' words, `experiments` the names of
    // the report-writing experiments a -spike may also name.
    static QString usage(const QStringList& modes, const QStringList& experiments);
    // The text --version prints.
    static QString version();
    // The exit status of a refused command line.
    static constexpr int refusedStatus = 2;
};

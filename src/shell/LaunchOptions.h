#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One thing a launch takes on its command line: --help lists it from here, the command line is
// read by it, and the launch settings a launch may give are its settings.
struct LaunchOption {
    enum class Kind {
        setting, // "-key value", a launch setting (LaunchSettings)
        address, // a sign-in's redirect, `tallyday://…`
        help,
        version,
    };
    Kind kind;
    // How it is typed: "-show" for a setting (a dash, then its key), every spelling of --help.
    QStringList spellings;
    // What a setting's value is called in --help ("페이지"); empty for the others.
    QString value;
    // One of the developer modes' own: listed apart, and never offered to a user who mistyped.
    bool developer = false;
    // What it does, a line each, as --help says it. "%pages", "%modes" and "%experiments" stand
    // for the lists the program knows when it runs.
    QStringList said;

    // As --help shows it: "-show 페이지", "-h, --help".
    QString form() const;
    // A setting's key: its spelling without the dash.
    QString key() const { return spellings.first().mid(1); }
};

// Every option, in the order --help lists them: a user's, then a developer's.
const QList<LaunchOption>& launchOptions();

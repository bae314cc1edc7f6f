#pragma once

#include "core/SentenceError.h"

#include <QString>

#include <exception>

// Starting the program when the user logs in: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/app.tallyday.Tallyday.desktop) whose Exec line runs this program.
// What counts as on is what the session will do: the entry exists and is neither hidden nor
// switched off for GNOME.
namespace LaunchAtLogin {

class Failure : public SentenceError {
public:
    using SentenceError::SentenceError;
};

// $XDG_CONFIG_HOME (else ~/.config) + "/autostart/app.tallyday.Tallyday.desktop".
QString entryPath();
// The program to start: the AppImage we run from when there is one, else this executable.
QString program();

// One argument of an Exec line, quoted by the desktop-entry rules and escaped for the file: always
// in double quotes, with ", `, $ and \ escaped, then every backslash doubled and % written %%.
QString quotedArgument(const QString& argument);
// The entry's Exec value: the installed desktop entry's Exec when `program` runs from an installed
// prefix, else the program's path quoted.
QString execLine(const QString& program);
QString entryText(const QString& program);

bool isEnabled(const QString& path);
// Writes the entry in one step (a complete new file or none); throws Failure.
void enable(const QString& path, const QString& program);
// Removes the entry; no entry is no failure. Throws Failure when it stays.
void disable(const QString& path);

} // namespace LaunchAtLogin

#pragma once

#include <QString>
#include <QStringList>

// The program's desktop entry in the user's applications folder, and the user's choice of it as
// the handler of the URL schemes that sign-ins are redirected to: the browser hands such a URL to
// `tallyday <URL>`, which passes it on to the running copy.
namespace DesktopEntry {

// The entry's file name (and desktop id): the application identifier + ".desktop".
QString fileName();
// $XDG_DATA_HOME/applications/<fileName()>.
QString path();

// The entry's text for the program at `program` handling the given URL schemes.
QString text(const QString& program, const QStringList& schemes);
// The Exec value for the program: the path quoted as desktop entries quote arguments, then "%u".
QString execLine(const QString& program);
// The mimeapps.list text with `desktopId` as the default application of every MIME type given,
// everything else kept as it was.
QString withDefaults(const QString& mimeapps, const QString& desktopId, const QStringList& mimeTypes);

// Writes the entry (when it changed) and makes it the default handler of the schemes in
// $XDG_CONFIG_HOME/mimeapps.list. False, with `error` set, when a file could not be written.
bool install(const QString& program, const QStringList& schemes, QString* error = nullptr);

// Makes the installed entry the default handler of the schemes in $XDG_CONFIG_HOME/mimeapps.list and
// writes no entry of our own. An entry an earlier run from a build folder left in the user's
// applications folder goes: with the same desktop id it would hide the installed one from the menu
// and from the browser. False, with `error` set, when a file could not be written or removed.
// Both leave a mimeapps.list that cannot be read as it is: rewritten, it would lose the user's
// other defaults.
bool useInstalled(const QString& installedEntry, const QStringList& schemes, QString* error = nullptr);

// Registers the program at `program` as the handler of the schemes: through its installed entry when
// it runs from an installed prefix whose entry names every scheme, else through an entry of its own.
bool registerHandler(const QString& program, const QStringList& schemes, QString* error = nullptr);

} // namespace DesktopEntry

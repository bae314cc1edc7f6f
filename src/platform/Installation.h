#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Where the running program came from. Installed (by `cmake --install` or the Debian package), the
// program lives in <prefix>/bin beside <prefix>/share/applications/app.tallyday.Tallyday.desktop, and
// that entry is what the desktop's menu, the URL-scheme handlers and the autostart entry should use.
// Run from the build folder there is no such entry, and the program writes its own.
namespace Installation {

// Where the install rules put the program and the desktop's files, relative to the prefix ("bin" and
// "share" unless the build was configured otherwise).
QString binDir();
QString dataDir();

// The installed desktop entry of the program at `program`: <prefix>/<datadir>/applications/<id>.desktop
// when `program` lies in <prefix>/<bindir>, the entry exists there and <prefix>/<datadir> is one of
// `dataDirs`, the folders the desktop looks in for entries (so that it finds this one). Empty otherwise.
QString desktopEntry(const QString& program, const QStringList& dataDirs);
// The same for this program and the desktop's data folders ($XDG_DATA_DIRS).
QString desktopEntry();

// The keys of the [Desktop Entry] group with their values as the file writes them (escapes kept);
// none when the file cannot be read.
std::optional<QHash<QString, QString>> entryValues(const QString& entryPath);
// The value of a key of the [Desktop Entry] group, as the file writes it (escapes kept); empty when
// the file or the key is missing.
QString entryValue(const QString& entryPath, const QString& key);
// The URL schemes the entry's MimeType names as x-scheme-handler/<scheme>.
QStringList entrySchemes(const QString& entryPath);

// Whether the system's package manager installed the program at `program`: dpkg's list of the files
// of the package "tallyday" (under `dpkgInfo`, normally /var/lib/dpkg/info) names it.
bool isPackaged(const QString& program, const QString& dpkgInfo);
// The same for this program and the system's package database.
bool isPackaged();

} // namespace Installation

/*
 * Answers questions about where the program is installed. It gives the compile-time bindir and
 * datadir, and finds the desktop entry belonging to the running program's own prefix. It reads the
 * [Desktop Entry] values of an entry and the URL schemes it handles, and checks whether dpkg's
 * file list for the package names the program. The overloads without arguments pass the running
 * program's path, the standard data locations and dpkg's info folder into the testable ones.
 */
#include "platform/Installation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // A path that does not exist has no canonical form, so it falls back to the cleaned absolute
    // path, which still compares.
    return resolved.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : resolved;
}

} // namespace

namespace Installation {

QString binDir()
{
    return QDir::cleanPath(QStringLiteral(TALLYDAY_INSTALL_BINDIR));
}

QString dataDir()
{
    return QDir::cleanPath(QStringLiteral(TALLYDAY_INSTALL_DATADIR));
}

QString desktopEntry(const QString& program, const QStringList& dataDirs)
{
    if (program.isEmpty())
        return {};
    // The prefix is whatever lies above <bindir>, so an install moved to another prefix still finds
    // its own entry and a build folder (no <bindir> above the program) never does.
    const QString folder = QDir::cleanPath(QFileInfo(program).absolutePath());
    const QString suffix = QLatin1Char('/') + binDir();
    if (!folder.endsWith(suffix))
        return {};
    // For example, with a bindir of bin and a datadir of share, the program /opt/t/bin/tallyday
    // gives the prefix /opt/t and looks for its entry under /opt/t/share/applications.
    const QString prefix = folder.left(folder.size() - suffix.size());
    const QString data = QDir::cleanPath(prefix + QLatin1Char('/') + dataDir());
    const QString entry = data + QStringLiteral("/applications/" TALLYDAY_APP_ID ".desktop");
    if (!QFileInfo(entry).isFile())
        return {};
    // An entry the desktop does not look for would name a handler nobody can start.
    const QString seen = canonical(data);
    // Comparing canonical paths lets a data folder reached through a link match the one the
    // desktop lists.
    for (const QString& dir : dataDirs)
        if (!dir.isEmpty() && canonical(dir) == seen)
            return entry;
    return {};
}

QString desktopEntry()
{
    return desktopEntry(QCoreApplication::applicationFilePath(),
        QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
}

std::optional<QHash<QString, QString>> entryValues(const QString& entryPath)
{
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QHash<QString, QString> values;
    bool inEntry = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Any group header switches reading on or off, so only keys under [Desktop Entry] are
        // kept. A line with "=" at its start has no key and is skipped.
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        const QString key = equals > 0 ? line.left(equals).trimmed() : QString();
        if (!key.isEmpty() && !values.contains(key)) // the first line of a key counts
            values.insert(key, line.mid(equals + 1).trimmed());
    }
    return values;
}

QString entryValue(const QString& entryPath, const QString& key)
{
    // A missing or unreadable file gives the same empty string as a missing key.
    return entryValues(entryPath).value_or(QHash<QString, QString>()).value(key);
}

QStringList entrySchemes(const QString& entryPath)
{
    static const QString prefix = QStringLiteral("x-scheme-handler/");
    QStringList schemes;
    // MimeType is a list separated by semicolons. "x-scheme-handler/TallyDay" yields "tallyday",
    // and the other types are ignored.
    for (const QString& type : entryValue(entryPath, QStringLiteral("MimeType")).split(u';', Qt::SkipEmptyParts))
        if (type.trimmed().startsWith(prefix))
            schemes.append(type.trimmed().mid(prefix.size()).toLower());
    return schemes;
}

bool isPackaged(const QString& program, const QString& dpkgInfo)
{
    if (program.isEmpty())
        return false;
    QFile list(QDir(dpkgInfo).filePath(QStringLiteral("tallyday.list")));
    if (!list.open(QIODevice::ReadOnly))
        return false;
    const QString wanted = canonical(program);
    for (const QByteArray& raw : list.readAll().split('\n')) {
        const QString path = QString::fromUtf8(raw).trimmed();
        // A listed path matches when it is the program as spelled or resolves to the same file, so
        // a link on either side still counts.
        if (!path.isEmpty() && (path == program || canonical(path) == wanted))
            return true;
    }
    return false;
}

bool isPackaged()
{
    return isPackaged(QCoreApplication::applicationFilePath(), QStringLiteral("/var/lib/dpkg/info"));
}

} // namespace Installation

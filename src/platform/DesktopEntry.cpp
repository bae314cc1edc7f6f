#include "platform/DesktopEntry.h"

#include "platform/Installation.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

QStringList mimeTypes(const QStringList& schemes)
{
    QStringList types;
    for (const QString& scheme : schemes)
        types.append(QStringLiteral("x-scheme-handler/") + scheme);
    return types;
}

QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool writeIfChanged(const QString& path, const QString& text, QString* error)
{
    if (QFileInfo::exists(path) && readAll(path) == text)
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const SaveResult saved = saveToFile(path, text.toUtf8());
    if (!saved.ok() && error)
        *error = saved.error();
    return saved.ok();
}

} // namespace

namespace DesktopEntry {

namespace {

// Makes the entry (by its desktop id) the default handler of the schemes in
// $XDG_CONFIG_HOME/mimeapps.list, keeping every other line of the file.
bool makeDefault(const QStringList& schemes, QString* error)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString mimeapps = QDir(config).filePath(QStringLiteral("mimeapps.list"));
    // A file that is there but cannot be read would be rewritten with nothing but our group, and
    // every other default the user chose would be lost: it is left as it is.
    QString current;
    if (QFileInfo::exists(mimeapps)) {
        QFile file(mimeapps);
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("%1을(를) 읽지 못했습니다: %2").arg(mimeapps, file.errorString());
            return false;
        }
        current = QString::fromUtf8(file.readAll());
    }
    return writeIfChanged(mimeapps, withDefaults(current, fileName(), mimeTypes(schemes)), error);
}

} // namespace

QString fileName()
{
    return QStringLiteral(TALLYDAY_APP_ID ".desktop");
}

QString path()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("applications/") + fileName());
}

QString execLine(const QString& program)
{
    // A path without reserved characters stays bare: some launchers (xdg-open without a desktop
    // environment among them) split Exec on blanks and know no quotes. Any other path is quoted:
    // inside quotes the characters " ` $ \ get a backslash, and the file format's own escaping
    // doubles every backslash once more. A "%" is written "%%" either way.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool quote = std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); });
    QString written;
    for (const QChar c : program) {
        if (quote && c == QLatin1Char('\\'))
            written += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('\n'))
            written += QStringLiteral("\\n"); // the file format's escapes: a value is one line
        else if (c == QLatin1Char('\r'))
            written += QStringLiteral("\\r");
        else if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')))
            written += QStringLiteral("\\\\") + c;
        else if (c == QLatin1Char('%'))
            written += QStringLiteral("%%");
        else
            written += c;
    }
    return quote ? QLatin1Char('"') + written + QStringLiteral("\" %u") : written + QStringLiteral(" %u");
}

QString text(const QString& program, const QStringList& schemes)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tallyday\n"
                          "Comment=업무일지와 주간보고\n"
                          "Exec=%1\n"
                          "Icon=%2\n"
                          "Terminal=false\n"
                          "Categories=Office;\n"
                          "MimeType=%3;\n")
        .arg(execLine(program), QStringLiteral(TALLYDAY_APP_ID), mimeTypes(schemes).join(QLatin1Char(';')));
}

QString withDefaults(const QString& mimeapps, const QString& desktopId, const QStringList& mimeTypes)
{
    static const QString group = QStringLiteral("[Default Applications]");
    QStringList lines = mimeapps.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    // Where the group starts and ends; a file without it gets it at the end.
    qsizetype start = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].trimmed() == group) {
            start = i;
            break;
        }
    if (start < 0) {
        lines.append(group);
        start = lines.size() - 1;
    }
    qsizetype end = start + 1;
    while (end < lines.size() && !lines[end].trimmed().startsWith(QLatin1Char('[')))
        ++end;

    for (const QString& type : mimeTypes) {
        const QString line = type + QLatin1Char('=') + desktopId + QLatin1Char(';');
        bool replaced = false;
        for (qsizetype i = start + 1; i < end; ++i) {
            const qsizetype equals = lines[i].indexOf(QLatin1Char('='));
            if (equals > 0 && lines[i].left(equals).trimmed() == type) {
                lines[i] = line;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // Before any blank lines that close the group.
            qsizetype at = end;
            while (at > start + 1 && lines[at - 1].trimmed().isEmpty())
                --at;
            lines.insert(at, line);
            ++end;
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool install(const QString& program, const QStringList& schemes, QString* error)
{
    if (!writeIfChanged(path(), text(program, schemes), error))
        return false;
    return makeDefault(schemes, error);
}

bool useInstalled(const QString& installedEntry, const QStringList& schemes, QString* error)
{
    QFile own(path());
    const bool sameFile = QFileInfo(installedEntry).canonicalFilePath() == QFileInfo(own).canonicalFilePath();
    if (own.exists() && !sameFile && !own.remove()) {
        if (error)
            *error = own.errorString();
        return false;
    }
    return makeDefault(schemes, error);
}

bool registerHandler(const QString& program, const QStringList& schemes, QString* error)
{
    const QString installed
        = Installation::desktopEntry(program, QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
    if (!installed.isEmpty()) {
        const QStringList handled = Installation::entrySchemes(installed);
        const bool handlesAll = std::all_of(
            schemes.begin(), schemes.end(), [&](const QString& scheme) { return handled.contains(scheme.toLower()); });
        if (handlesAll)
            return useInstalled(installed, schemes, error);
    }
    return install(program, schemes, error);
}

} // namespace DesktopEntry

/*
 * Creates, reads and removes the XDG autostart desktop entry that starts the program at login.
 * `entryPath` and `program` give the default file and executable. `entryText` builds the file from
 * `execLine`, which prefers the installed desktop entry's Exec value and otherwise falls back to
 * `quotedArgument` of the program path. `isEnabled` reads the entry back through
 * `Installation::entryValues`. `enable` and `disable` change the file and report each failure as a
 * `Failure` carrying one sentence.
 */
#include "LaunchAtLogin.h"

#include "platform/Installation.h"
#include "platform/SaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace LaunchAtLogin {

QString entryPath()
{
    // An empty or relative XDG_CONFIG_HOME is ignored. For example, XDG_CONFIG_HOME=config falls
    // back to the home folder's .config.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/") + QStringLiteral(TALLYDAY_APP_ID) + QStringLiteral(".desktop");
}

QString program()
{
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    // APPIMAGE counts only when it names an existing file, so an unset or stale value falls back
    // to the running executable's path.
    if (!appImage.isEmpty() && QFileInfo(appImage).isFile())
        return QFileInfo(appImage).absoluteFilePath();
    return QCoreApplication::applicationFilePath();
}

QString quotedArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    // The file's own escapes come on top of the quoting: a backslash is written twice, and the
    // characters that would end the line are written as escapes.
    QString escaped;
    // Second pass, applied after the quotes are added, so the first pass's backslashes are doubled
    // too. Trace for /a b$: the first pass gives "/a b\$" and this pass gives "/a b\\$". A %
    // becomes %% because Exec treats % as the start of a field code.
    for (const QChar c : quoted) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'%')
            escaped += QStringLiteral("%%");
        else
            escaped += c;
    }
    return escaped;
}

QString execLine(const QString& program)
{
    // Installed, the session starts the program as the menu does, through the installed entry's Exec.
    const QString installed
        = Installation::desktopEntry(program, QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
    // No installed entry, or one without an Exec key, leaves `exec` empty, and the quoted program
    // path is used instead.
    const QString exec = installed.isEmpty() ? QString() : Installation::entryValue(installed, QStringLiteral("Exec"));
    return exec.isEmpty() ? quotedArgument(program) : exec;
}

QString entryText(const QString& program)
{
    // The Exec value is inserted through `arg`, which does not rescan the inserted text, so a %%
    // in it stays as it is.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tallyday\n"
                          "Exec=%1\n"
                          "Icon=%2\n"
                          "X-GNOME-Autostart-enabled=true\n"
                          "NoDisplay=true\n")
        .arg(execLine(program), QStringLiteral(TALLYDAY_APP_ID));
}

bool isEnabled(const QString& path)
{
    const auto values = Installation::entryValues(path);
    // A missing or unreadable entry counts as off.
    if (!values)
        return false;
    // Only Hidden=true or X-GNOME-Autostart-enabled=false turn the entry off; any other value,
    // including a missing key, leaves it on.
    return values->value(QStringLiteral("Hidden")) != QLatin1String("true")
        && values->value(QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

void enable(const QString& path, const QString& program)
{
    // `mkpath` also creates missing parent folders, and it succeeds when the folder already
    // exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw Failure(QStringLiteral("자동 실행 폴더를 만들 수 없습니다"));
    if (const SaveResult saved = saveToFile(path, entryText(program).toUtf8()); !saved.ok())
        throw Failure(saved.error());
}

void disable(const QString& path)
{
    QFile file(path);
    // A missing file is already the disabled state, so only a failed removal of an existing file
    // throws, with QFile's error text.
    if (file.exists() && !file.remove())
        throw Failure(file.errorString());
}

} // namespace LaunchAtLogin

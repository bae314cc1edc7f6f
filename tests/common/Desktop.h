#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// Drives the X server of the test session the way a user would, through xdotool.
namespace Desktop {

// What xdotool printed; none when it failed.
inline std::optional<QString> xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace Desktop

#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// Drives the X server of the test session the way a user would, through xdotool.
namespace Desktop {

// What xdotool printed; none when it failed. It runs until it ends, however long a loaded machine
// takes (a `--sync` waits for what it asked to happen): the test's own time limit is the bound.
inline std::optional<QString> xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Moves the pointer to (x, y) and returns once it is there: input that also resets the X server's
// idle counter. `mousemove --sync` waits until the pointer moves, so with the pointer already at the
// target (a test run a second time in one session) it would wait for ever: it then steps aside first.
inline bool movePointer(int x, int y)
{
    const auto where = xdotool({ QStringLiteral("getmouselocation"), QStringLiteral("--shell") });
    if (!where)
        return false;
    int currentX = -1;
    int currentY = -1;
    for (const QString& line : where->split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("X=")))
            currentX = line.mid(2).toInt();
        else if (line.startsWith(QLatin1String("Y=")))
            currentY = line.mid(2).toInt();
    }
    if (currentX == x && currentY == y
        && !xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x > 0 ? x - 1 : x + 1),
            QString::number(y) }))
        return false;
    return xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x), QString::number(y) })
        .has_value();
}

} // namespace Desktop

#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>

// Drives the X server of the test session the way a user would, through xdotool.
namespace Desktop {

// What xdotool printed; none when it failed. A `--sync` waits for what it asked to happen, which
// may take long on a loaded machine, or never come (a window manager that gave the focus to
// another window meanwhile): it is given up after a minute, its process ended.
inline std::optional<QString> xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(-1);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The id of the window with exactly that title, once the window manager shows it. A window is
// named before it is shown, and the window manager gives the focus to a window it shows: one
// activated before then would lose the front to it.
inline QString shownWindow(const QString& title)
{
    return xdotool({ QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$') })
        .value_or(QString())
        .section(QLatin1Char('\n'), 0, 0);
}

// Makes the window active and returns once the window manager says it is. Asked again while
// another window takes the focus back (a window of the program that comes late), for a minute.
inline bool activate(const QString& window)
{
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (!xdotool({ QStringLiteral("windowactivate"), window }))
            return false;
        QDeadlineTimer ask(2000);
        while (!ask.hasExpired()) {
            if (xdotool({ QStringLiteral("getactivewindow") }) == window)
                return true;
            QTest::qWait(20);
        }
    }
    return false;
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

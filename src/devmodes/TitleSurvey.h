#pragma once

#include "core/Clock.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// The window-title survey: for eight common work applications, what their window titles look like
// to the recorder, with every letter and digit masked, and the project hint the recorder would take
// from them; one Markdown table in "S3-결과.md".
class S3 {
public:
    struct Environment {
        Clock now;
        QString osVersion;
        // Whether window titles can be read at all (an X11 session with an EWMH window manager).
        std::function<bool()> trusted;
        // The first listed process of the application with that identifier, if it runs.
        std::function<std::optional<qint64>(const QString& bundleID)> running;
        // The non-empty titles of that process's windows, in the window manager's order.
        std::function<QStringList(qint64 pid)> windowTitles;
        // Whether the desktop knows an application with that identifier.
        std::function<bool(const QString& bundleID)> installed;
    };

    // Display name and identifier of the surveyed applications, in report order.
    static const QList<std::pair<QString, QString>>& applications();

    // The title with the application's name as "{앱}" and every other letter and digit as "x";
    // characters inside a placeholder in braces stay.
    static QString mask(const QString& title, const QString& displayName);

    static QString report(const Environment& environment);
    // Writes the report, making the folder; a failure is printed as one line.
    static void run(const QString& outputDir, const Environment& environment);

    // The desktop's own answers, read from the window manager's client list once.
    static Environment system();
};

#pragma once

#include <QTemporaryDir>
#include <QtGlobal>

// A benchmark that builds the program's pages runs offscreen in a throw-away home of its own, so
// the settings and the data folder it writes are never the user's. Call before the application
// object is made.
inline void useOffscreenHome(const QTemporaryDir& home)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
}

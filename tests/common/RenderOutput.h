#pragma once

#include <QDir>
#include <QImage>
#include <QObject>
#include <QString>

// Where the render tests leave their pictures to be looked at: one folder of the build tree, each
// file named after the test class that drew it, what it shows and the theme it was drawn in
// ("StatsViewTest-today-dark.png").
namespace RenderOutput {

inline QString folder()
{
    return QStringLiteral(TALLYDAY_RENDER_FOLDER);
}

inline QString path(const QObject* test, const QString& what, bool dark)
{
    QString name = QString::fromLatin1(test->metaObject()->className());
    if (!what.isEmpty())
        name += QLatin1Char('-') + what;
    name += dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
    return QDir(folder()).filePath(name);
}

// Writes the picture; false when the folder or the file cannot be written.
inline bool save(const QImage& picture, const QObject* test, const QString& what, bool dark)
{
    return QDir().mkpath(folder()) && picture.save(path(test, what, dark));
}

} // namespace RenderOutput

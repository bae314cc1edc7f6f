#pragma once

#include <QString>

// Paths as the evidence sources name them.
namespace FolderPath {

// A path without trailing slashes (the root stays "/").
inline QString withoutTrailingSlash(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed;
}

// The folder holding the path's last component ("/" for a top-level path).
inline QString parent(const QString& path)
{
    const QString trimmed = withoutTrailingSlash(path);
    const auto slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return trimmed.left(slash);
}

inline QString lastComponent(const QString& path)
{
    const QString trimmed = withoutTrailingSlash(path);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace FolderPath

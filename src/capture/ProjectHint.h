#pragma once

#include <QString>

#include <optional>

// Guesses the project a window belongs to from its title (editors and design tools) or from its
// web address (code hosts, issue trackers, design files).
struct ProjectHint {
    static std::optional<QString> from(const QString& bundleID, const QString& title);
    static std::optional<QString> fromUrl(const QString& url);
};

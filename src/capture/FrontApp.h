#pragma once

#include <QString>

#include <optional>

// One sample of the front application.
struct FrontApp {
    QString bundleID;
    QString name;
    std::optional<QString> title; // the focused window's title, when one could be read
    std::optional<QString> url; // the focused window's web address (http or https only)

    bool operator==(const FrontApp&) const = default;
};

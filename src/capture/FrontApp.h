#pragma once

#include "platform/FrontWindow.h"

#include <QString>

#include <optional>

// One sample of the front application.
struct FrontApp {
    QString bundleID;
    QString name;
    std::optional<QString> title; // the focused window's title, when one could be read
    std::optional<QString> url; // the focused window's web address (http or https only)

    bool operator==(const FrontApp&) const = default;

    // The sample of the window in front, its title only where titles may be read; none for no
    // window or one without an identifier. Our own window in front continues `last`, whatever
    // the user was doing before. X11 windows carry no document, so no web address is read.
    static std::optional<FrontApp> of(
        const std::optional<FrontWindowSample>& window, bool titles, const std::optional<FrontApp>& last)
    {
        if (!window || window->bundleID.isEmpty())
            return std::nullopt;
        if (window->ownProcess)
            return last;
        FrontApp sample { window->bundleID, window->name.isEmpty() ? window->bundleID : window->name, {}, {} };
        if (titles && window->title && !window->title->isEmpty())
            sample.title = window->title;
        return sample;
    }
};

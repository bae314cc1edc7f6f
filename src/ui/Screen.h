#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

// The pages that can be asked for by name (launch setting, hand-over, notification clicks).
enum class Screen { daily, weekly, settings, onboarding, stats };

inline size_t qHash(Screen screen, size_t seed = 0) noexcept
{
    return qHash(int(screen), seed);
}

namespace Screens {

inline constexpr std::array<Screen, 5> all { Screen::daily, Screen::weekly, Screen::settings, Screen::onboarding,
    Screen::stats };

// The page name of a screen ("daily", "weekly", ...).
QString name(Screen screen);

// The screen a page name stands for; exact and case-sensitive, so "Daily" is no page name.
std::optional<Screen> fromName(const QString& name);

} // namespace Screens

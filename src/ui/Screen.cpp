/*
 * Maps each Screen to its fixed lowercase page name and back. fromName walks Screens::all and
 * compares each entry through name, so the two directions cannot disagree.
 */
#include "ui/Screen.h"

namespace Screens {

QString name(Screen screen)
{
    switch (screen) {
    case Screen::daily:
        return QStringLiteral("daily");
    case Screen::weekly:
        return QStringLiteral("weekly");
    case Screen::settings:
        return QStringLiteral("settings");
    case Screen::onboarding:
        return QStringLiteral("onboarding");
    case Screen::stats:
        return QStringLiteral("stats");
    }
    return {};
}

std::optional<Screen> fromName(const QString& name)
{
    for (Screen screen : all) {
        if (Screens::name(screen) == name)
            return screen;
    }
    return std::nullopt;
}

} // namespace Screens

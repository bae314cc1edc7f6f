#include "stats/StatsStyle.h"

#include "platform/ApplicationIdentity.h"

#include <QFileInfo>

QColor StatsStyle::tint(const QString& name, const UsageStats& stats, const QPalette& palette)
{
    static constexpr double opacities[] = { 1.0, 0.7, 0.5, 0.35 };
    for (qsizetype i = 0; i < stats.apps.size(); ++i) {
        if (stats.apps[i].name != name)
            continue;
        if (i < 4) {
            QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
            accent.setAlphaF(float(opacities[i]));
            return accent;
        }
        break;
    }
    QColor grey(Qt::gray);
    grey.setAlphaF(0.4f);
    return grey;
}

std::optional<QIcon> StatsStyle::icon(const QString& name, const UsageStats& stats)
{
    const auto bundle = stats.bundleOfApp.constFind(name);
    if (bundle == stats.bundleOfApp.constEnd())
        return std::nullopt;
    static const DesktopEntryIndex index;
    const auto entry = ApplicationIdentity::entry(*bundle, index);
    if (!entry || entry->icon.isEmpty())
        return std::nullopt;
    const QIcon found = QFileInfo(entry->icon).isAbsolute() ? QIcon(entry->icon) : QIcon::fromTheme(entry->icon);
    if (found.isNull())
        return std::nullopt;
    return found;
}

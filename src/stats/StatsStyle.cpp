#include "stats/StatsStyle.h"

#include "core/DailyDraft.h"
#include "platform/ApplicationIdentity.h"
#include "ui/Color.h"
#include "ui/TextStyle.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

QColor StatsStyle::tint(const QString& name, const UsageStats& stats, const QPalette& palette)
{
    static constexpr double opacities[] = { 1.0, 0.7, 0.5, 0.35 };
    for (qsizetype i = 0; i < stats.apps.size(); ++i) {
        if (stats.apps[i].name != name)
            continue;
        if (i < 4)
            return withOpacity(accent(palette), opacities[i]);
        break;
    }
    return withOpacity(QColor(Qt::gray), 0.4);
}

std::optional<QIcon> StatsStyle::icon(const QString& name, const UsageStats& stats)
{
    const auto bundle = stats.bundleOfApp.constFind(name);
    if (bundle == stats.bundleOfApp.constEnd())
        return std::nullopt;
    return iconOfBundle(*bundle);
}

std::optional<QIcon> StatsStyle::iconOfBundle(const QString& bundleID)
{
    if (bundleID.isEmpty())
        return std::nullopt;
    static const DesktopEntryIndex index;
    const auto entry = ApplicationIdentity::entry(bundleID, index);
    if (!entry || entry->icon.isEmpty())
        return std::nullopt;
    const QIcon found = QFileInfo(entry->icon).isAbsolute() ? QIcon(entry->icon) : QIcon::fromTheme(entry->icon);
    if (found.isNull())
        return std::nullopt;
    return found;
}

QString StatsStyle::time(const QDateTime& at)
{
    QTime local = at.toTimeZone(QTimeZone::systemTimeZone()).time();
    local = QTime(local.hour(), local.minute());
    return QLocale().toString(local, QLocale::ShortFormat);
}

QString StatsStyle::duration(double seconds)
{
    if (!(seconds > 0))
        return QStringLiteral("0분");
    if (seconds < 60)
        return QStringLiteral("1분 미만");
    return DailyDraft::duration(seconds);
}

QColor StatsStyle::accent(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor StatsStyle::secondary(const QPalette& palette)
{
    return Color::secondaryText(palette);
}

QColor StatsStyle::withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QFont StatsStyle::headline()
{
    return TextStyle::sized(13, true);
}

QFont StatsStyle::smallCaption()
{
    return TextStyle::sized(9);
}

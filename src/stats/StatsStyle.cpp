#include "stats/StatsStyle.h"

#include "core/DailyDraft.h"
#include "platform/ApplicationIdentity.h"
#include "ui/Color.h"
#include "ui/TextStyle.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>

QColor StatsStyle::tint(const QString& name, const UsageStats& stats, const QPalette& palette)
{
    static constexpr double strengths[] = { 1.0, 0.7, 0.5, 0.35 };
    for (qsizetype i = 0; i < stats.apps.size(); ++i) {
        if (stats.apps[i].name != name)
            continue;
        if (i < 4)
            return shade(palette, strengths[i]);
        break;
    }
    return grey(palette);
}

namespace {

QColor window(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Window);
}

} // namespace

// A rank once faded the accent by its opacity, which on a light window left the fourth bar at 1.4:1
// and on a dark one at 1.3:1, hard to see: the ranks now fade in colourfulness instead, at a
// lightness that keeps every bar at 3:1 or more against the window it is drawn on.
QColor StatsStyle::shade(const QPalette& palette, double strength)
{
    float hue = 0, saturation = 0, lightness = 0, alpha = 1;
    accent(palette).toHsl().getHslF(&hue, &saturation, &lightness, &alpha);
    const QColor faded = QColor::fromHslF(hue, float(saturation * std::clamp(strength, 0.0, 1.0)), lightness, alpha);
    return Color::visible(faded, window(palette));
}

QColor StatsStyle::grey(const QPalette& palette)
{
    return Color::visible(QColor(Qt::gray), window(palette));
}

QColor StatsStyle::rest(const QPalette& palette)
{
    return Color::visible(withOpacity(palette.color(QPalette::Active, QPalette::WindowText), 0.22), window(palette));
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

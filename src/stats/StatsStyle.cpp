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
// and on a dark one at 1.3:1, hard to see; fading only its colourfulness at the accent's lightness
// then made the greyer ranks stand out more than the accent on a dark window (a grey at 6:1 under
// an accent at 3:1). Now each rank also steps down in contrast against the window: the first at
// the accent's own contrast, 4.5:1 at the least, each later one a part of the way down to 3:1,
// which the grey of the ranks past the fourth keeps.
namespace {

constexpr double kLeast = 3.0;
constexpr double kFirstAtLeast = 4.5;

// The colour at the lightness that gives as near `target` against `background` as lightness can,
// never below it: made lighter or darker, away from the window, while short of it, then moved
// towards the window while it stays above it. Measured in the eight bits a channel is drawn with.
QColor atContrast(const QColor& colour, const QColor& background, double target)
{
    const bool darkWindow = Color::contrast(background, Qt::white) > Color::contrast(background, Qt::black);
    const float away = darkWindow ? 0.005f : -0.005f;
    float hue = 0, saturation = 0, lightness = 0, alpha = 1;
    colour.toHsl().getHslF(&hue, &saturation, &lightness, &alpha);
    const auto at = [&](float value) { return QColor(QColor::fromHslF(hue, saturation, value, 1.0f).rgb()); };
    const auto inRange = [](float value) { return value >= 0.0f && value <= 1.0f; };
    while (Color::contrast(at(lightness), background) < target && inRange(lightness + away))
        lightness += away;
    while (inRange(lightness - away) && Color::contrast(at(lightness - away), background) >= target)
        lightness -= away;
    return at(lightness);
}

// The first rank's contrast against the window: the accent's own, raised to 4.5:1 when it is less.
double firstContrast(const QPalette& palette, const QColor& window)
{
    return std::max(Color::contrast(Color::visible(StatsStyle::accent(palette), window), window), kFirstAtLeast);
}

} // namespace

QColor StatsStyle::shade(const QPalette& palette, double strength)
{
    strength = std::clamp(strength, 0.0, 1.0);
    float hue = 0, saturation = 0, lightness = 0, alpha = 1;
    accent(palette).toHsl().getHslF(&hue, &saturation, &lightness, &alpha);
    const QColor background = window(palette);
    const QColor faded
        = Color::visible(QColor::fromHslF(hue, float(saturation * strength), lightness, alpha), background, kLeast);
    // An accent that stands out more than the first rank needs is the first rank unchanged.
    const double first = firstContrast(palette, background);
    if (strength == 1.0 && Color::contrast(faded, background) >= first)
        return faded;
    return atContrast(faded, background, kLeast + (first - kLeast) * strength);
}

QColor StatsStyle::grey(const QPalette& palette)
{
    return atContrast(Color::visible(QColor(Qt::gray), window(palette), kLeast), window(palette), kLeast);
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

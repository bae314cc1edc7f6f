/*
 * Derives the colours of the interface from a palette. `contrast` computes the WCAG ratio from the
 * relative luminance of two colours. `prominent`, `readable` and `visible` keep a colour's hue and
 * step its HSL lightness by 0.01 until that ratio reaches the asked minimum or lightness runs out.
 * `visible` first flattens a translucent colour onto its background. `darkPalette` is a fixed set
 * of colours.
 */
#include "ui/Color.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cmath>

bool Color::isDark(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    // Dark means a window darker than its own text, not a fixed lightness threshold.
    return window.lightnessF() < text.lightnessF();
}

QColor Color::secondaryText(const QPalette& palette)
{
    if (isDark(palette))
        return QColor::fromRgbF(0.66f, 0.66f, 0.66f, 1.0f);
    return QColor(107, 107, 112);
}

QColor Color::secondaryText()
{
    return secondaryText(QGuiApplication::palette());
}

namespace {

double luminance(const QColor& colour)
{
    // The sRGB transfer curve, which linearises each channel before weighting.
    const auto channel
        = [](double value) { return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

double Color::contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Black against white gives (1 + 0.05) / (0 + 0.05) = 21; equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::pair<QColor, QColor> Color::prominent(const QPalette& palette, double minimumContrast)
{
    QColor background = palette.color(QPalette::Active, QPalette::Highlight);
    QColor text = palette.color(QPalette::Active, QPalette::HighlightedText);
    // The palette's own pair is kept whenever it already passes.
    if (contrast(background, text) >= minimumContrast)
        return { background, text };
    // A light label on the accent, as the platform draws it, with the accent darkened until it reads.
    if (luminance(text) < 0.5)
        text = Qt::white;
    float hue = 0, saturation = 0, lightness = 0, alpha = 1;
    background.getHslF(&hue, &saturation, &lightness, &alpha);
    // At the latest the loop stops at lightness 0.
    while (contrast(background, text) < minimumContrast && lightness > 0) {
        lightness = std::max(0.0f, lightness - 0.01f);
        background = QColor::fromHslF(hue, saturation, lightness, 1.0f);
    }
    return { background, text };
}

QColor Color::readable(const QColor& wanted, const QColor& background, double minimumContrast)
{
    QColor colour = wanted.toHsl();
    // The background's luminance picks the direction: lighten on a dark background, darken on a
    // light one.
    const bool lighten = luminance(background) < 0.18;
    float hue = 0, saturation = 0, lightness = 0, alpha = 1;
    colour.getHslF(&hue, &saturation, &lightness, &alpha);
    // At most 100 steps; the loop also ends at lightness 0 or 1 even if the ratio is still short.
    while (contrast(colour, background) < minimumContrast && lightness > 0 && lightness < 1) {
        lightness = std::clamp(lightness + (lighten ? 0.01f : -0.01f), 0.0f, 1.0f);
        colour = QColor::fromHslF(hue, saturation, lightness, alpha);
    }
    return colour.toRgb();
}

QColor Color::visible(const QColor& wanted, const QColor& background, double minimumContrast)
{
    const QColor over = wanted.toRgb();
    const QColor under = background.toRgb();
    const float alpha = over.alphaF();
    // Plain alpha compositing: at alpha 0.5, a channel of 1.0 over 0.2 gives 0.6; the laid colour
    // is opaque.
    const auto mix = [alpha](float top, float bottom) { return top * alpha + bottom * (1.0f - alpha); };
    const QColor laid = QColor::fromRgbF(
        mix(over.redF(), under.redF()), mix(over.greenF(), under.greenF()), mix(over.blueF(), under.blueF()));
    return readable(laid, under, minimumContrast);
}

QColor Color::destructive(const QColor& background)
{
    // Uses `readable`'s default minimum of 4.5.
    return readable(QColor(0xd7, 0x37, 0x2f), background);
}

void Color::setTextColour(QWidget* widget, const QColor& colour)
{
    // Changes only the WindowText role of a copy, so every other role of the widget's palette
    // stays.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QPalette Color::darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(37, 37, 38));
    p.setColor(QPalette::WindowText, QColor(235, 235, 235));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(45, 45, 46));
    p.setColor(QPalette::Text, QColor(235, 235, 235));
    p.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    p.setColor(QPalette::Button, QColor(58, 58, 60));
    p.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    p.setColor(QPalette::Mid, QColor(70, 70, 72));
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    // Disabled roles are set separately; the other roles apply to all colour groups.
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    return p;
}

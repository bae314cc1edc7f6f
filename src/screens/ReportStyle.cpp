/*
 * Turns palette colours into Qt style-sheet rules for text fields and the prominent button. css()
 * writes a colour as rgba with all four channels as QColor's 0–255 integers. field() sets a
 * border, radius, padding and colours on one widget class and copies the placeholder colour into
 * the widget's own palette. prominent() styles a button on the highlight colour and, when the
 * button carries a "symbol" property, gives it an icon drawn in the highlighted-text colour.
 */
#include "ReportStyle.h"

#include "ui/Symbols.h"
#include "ui/TextStyle.h"

#include <QPushButton>
#include <QWidget>

namespace {

QString css(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

} // namespace

QString ReportStyle::outline(const QPalette& palette)
{
    QColor text = palette.color(QPalette::Text);
    // Alpha 46 of 255 leaves the text colour at roughly 18% opacity.
    text.setAlpha(46);
    return css(text);
}

void ReportStyle::field(QWidget* widget, const char* type, const QPalette& palette, int radius, const QString& padding)
{
    // The selector is the given class name, so the rule styles that kind of widget rather than
    // every descendant of the widget.
    const QString name = QString::fromLatin1(type);
    widget->setStyleSheet(QStringLiteral("%1 { border: 1px solid %2; border-radius: %3px; padding: %4;"
                                         " background: %5; color: %6; }")
                              .arg(name, outline(palette))
                              .arg(radius)
                              .arg(padding, css(palette.color(QPalette::Base)), css(palette.color(QPalette::Text))));
    // The page's placeholder colour is copied into the widget's own palette, because the style
    // sheet sets only the text colour.
    QPalette own = widget->palette();
    own.setColor(QPalette::PlaceholderText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(own);
}

void ReportStyle::prominent(QPushButton* button, const QPalette& palette)
{
    // The pressed state uses the accent made darker by a factor of 120, and the disabled state
    // uses the palette's Disabled-group button colours.
    const QColor accent = palette.color(QPalette::Highlight);
    const QColor onAccent = palette.color(QPalette::HighlightedText);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 5px;"
                                         " padding: 5px 14px; }"
                                         "QPushButton:pressed { background: %3; }"
                                         "QPushButton:disabled { background: %4; color: %5; }")
                              .arg(css(accent), css(onAccent), css(accent.darker(120)),
                                  css(palette.color(QPalette::Disabled, QPalette::Button)),
                                  css(palette.color(QPalette::Disabled, QPalette::ButtonText))));
    // A button that names its symbol gets it in the text colour on the accent.
    // It keeps some room from the label, in proportion to the text.
    if (const QString symbol = button->property("symbol").toString(); !symbol.isEmpty()) {
        // The icon is widened by the gap, so the 16-pixel symbol and its room both fit. For
        // example, a scaled gap of 5 gives an icon area of 21×16.
        const int room = TextStyle::scaled(4);
        button->setIcon(Symbols::withRoomAfter(Symbols::icon(symbol, onAccent), QSize(16, 16), room));
        button->setIconSize(QSize(16 + room, 16));
    }
}

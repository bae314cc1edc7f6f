#pragma once

// The look the widget tests render with: the Korean font, the Fusion style, Korean dates, and a dark
// palette for the dark appearance.

#include "ui/Color.h"

#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

struct ViewSetup {
    QFont savedFont;
    QLocale savedLocale;

    void begin()
    {
        savedFont = QApplication::font();
        savedLocale = QLocale();
        QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK KR"), 10));
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    }

    void end()
    {
        QApplication::setFont(savedFont);
        QLocale::setDefault(savedLocale);
    }

    static QPalette darkPalette() { return Color::darkPalette(); }
};

// The whole application in the dark palette while it lives (when `dark`), as a dark desktop gives
// it to every window, rows made later included; the palette before comes back at the end.
class ApplicationPalette {
public:
    explicit ApplicationPalette(bool dark)
        : m_saved(QApplication::palette())
    {
        if (dark)
            QApplication::setPalette(ViewSetup::darkPalette());
    }
    ~ApplicationPalette() { QApplication::setPalette(m_saved); }
    ApplicationPalette(const ApplicationPalette&) = delete;
    ApplicationPalette& operator=(const ApplicationPalette&) = delete;

private:
    QPalette m_saved;
};

// The two rows of a test that renders in both appearances: a Boolean column "dark".
inline void lightAndDarkRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Types text at the end of a field one character at a time, Korean included (QTest's key clicks
// take Latin-1).
inline void typeText(QWidget* widget, const QString& text)
{
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
        edit->moveCursor(QTextCursor::End);
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        line->end(false);
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

/*
 * Checks how TextStyle takes its sizes from a desktop font passed to followDesktop at 96 dots per
 * inch, and how followDesign returns to the design's sizes. It also checks that, with
 * keepOwnFonts, a label added later inside a style-sheeted frame keeps the program's font after
 * the application font changes. cleanup calls followDesign after each test, so a failing check
 * never leaves desktop-derived sizes behind for the next one.
 */
#include "TestRegistry.h"

#include "ui/TextStyle.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtTest>

class TextStyleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { TextStyle::followDesign(); }

    // The desktop's body text stands for the design's 13 pixels; the other styles keep their ratio
    // to it, and a desktop family without Hangul gives way to a Korean one.
    void followsTheDesktopFont_data()
    {
        QTest::addColumn<QFont>("desktop");
        QTest::addColumn<int>("body");
        QTest::addColumn<int>("caption");
        QTest::addColumn<int>("title2");
        QTest::addColumn<QString>("family");
        const QString korean = QStringLiteral("Noto Sans CJK KR");
        // At 96 dpi a point is 4/3 pixel: 11 pt gives about 14.7 px and a body of 15, and 14 pt
        // gives about 18.7 and a body of 19. This first row expects 13 even though 9 pt makes 12
        // px.
        QTest::newRow("no desktop theme (Qt's stand-in)") << QFont("Sans Serif", 9) << 13 << 10 << 17 << korean;
        QTest::newRow("10 pt") << QFont("DejaVu Sans", 10) << 13 << 10 << 17 << korean;
        QTest::newRow("11 pt") << QFont("DejaVu Sans", 11) << 15 << 11 << 19 << korean;
        QTest::newRow("14 pt") << QFont("DejaVu Sans", 14) << 19 << 14 << 24 << korean;
        QFont pixels("DejaVu Sans");
        pixels.setPixelSize(26);
        // A pixel size is used as it is; the other styles keep their ratio to the body: caption 26
        // × 10/13 = 20 and title2 26 × 17/13 = 34.
        QTest::newRow("26 px") << pixels << 26 << 20 << 34 << korean;
        QTest::newRow("a Korean desktop family is kept")
            << QFont("Noto Sans CJK JP", 11) << 15 << 11 << 19 << QStringLiteral("Noto Sans CJK JP");
    }

    void followsTheDesktopFont()
    {
        QFETCH(QFont, desktop);
        QFETCH(int, body);
        QFETCH(int, caption);
        QFETCH(int, title2);
        QFETCH(QString, family);
        TextStyle::followDesktop(desktop, 96);
        QCOMPARE(TextStyle::body().pixelSize(), body);
        QCOMPARE(TextStyle::caption().pixelSize(), caption);
        QCOMPARE(TextStyle::title2().pixelSize(), title2);
        QCOMPARE(TextStyle::body().family(), family);
        QCOMPARE(TextStyle::sized(11, true).bold(), true);
        // Returning to the design restores the 13-pixel body, and scaled then passes 210 through
        // unchanged.
        TextStyle::followDesign();
        QCOMPARE(TextStyle::body().pixelSize(), 13);
        QCOMPARE(TextStyle::scaled(210), 210);
    }

    // A widget placed later inside a frame with a style sheet, after a desktop theme changed the
    // application font, takes the frame's font like its neighbours rather than the theme's.
    void keptUnderAStyledFrame()
    {
        TextStyle::keepOwnFonts();
        const QFont before = QApplication::font();
        // The guard restores the application font however the function leaves, including the early
        // return of a failing QCOMPARE.
        const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* frame = new QFrame;
        frame->setObjectName(QStringLiteral("box"));
        frame->setStyleSheet(QStringLiteral("QFrame#box { border: 1px solid gray; }"));
        auto* rows = new QVBoxLayout(frame);
        auto* early = new QLabel(QStringLiteral("업무일"));
        rows->addWidget(early);
        column->addWidget(frame);
        window.show();
        // Letting the shown window process its events first means the early label settles on its
        // font before the application font changes.
        QCoreApplication::processEvents();

        QApplication::setFont(QFont(QStringLiteral("DejaVu Serif"), 16));
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        auto* late = new QLabel(QStringLiteral("업무 시간"));
        line->addWidget(late);
        // The late label reaches the styled frame through an extra unstyled row widget. It is
        // added only after the application font has changed.
        rows->addWidget(row);
        row->show();
        QCoreApplication::processEvents();

        QCOMPARE(late->font().family(), early->font().family());
        QCOMPARE(late->font().pixelSize(), early->font().pixelSize());
        QCOMPARE(late->font().pixelSize(), TextStyle::body().pixelSize());
    }
};

TALLYDAY_TEST(TextStyleTest)
#include "TextStyleTest.moc"

#include "TestRegistry.h"
#include "ViewSetup.h"

#include "ui/Color.h"
#include "ui/ElidedLabel.h"
#include "ui/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Fitting texts into their room, the program's own fonts under a foreign application font, and the
// contrast of the default action.
class TextFitTest : public QObject {
    Q_OBJECT

    ViewSetup m_setup;

private Q_SLOTS:
    void initTestCase() { m_setup.begin(); }
    void cleanupTestCase() { m_setup.end(); }

    // Cut in the middle with "…", never mid-letter, and the kept tail (a duration) always whole.
    void elided_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<int>("room"); // in widths of "M"
        QTest::addColumn<bool>("cut");
        const QString detail = QStringLiteral("Visual Studio Code, Firefox, Slack, Terminal · 커밋 12 · 1시간 45분");
        QTest::newRow("fits") << QStringLiteral("Code · 45분") << QStringLiteral("45분") << 40 << false;
        QTest::newRow("long detail keeps its duration") << detail << QStringLiteral("1시간 45분") << 16 << true;
        QTest::newRow("long name without a tail")
            << QStringLiteral("Google Chrome — 주간 회의록 초안 (공유됨)") << QString() << 10 << true;
        QTest::newRow("tail not at the end is no tail")
            << QStringLiteral("45분 동안 한 일을 길게 적은 제목입니다") << QStringLiteral("45분") << 8 << true;
    }
    void elided()
    {
        QFETCH(QString, text);
        QFETCH(QString, tail);
        QFETCH(int, room);
        QFETCH(bool, cut);
        const QFontMetrics metrics(TextStyle::caption());
        const int width = room * metrics.horizontalAdvance(QLatin1Char('M'));
        const QString shown = TextFit::elided(text, metrics, width, tail);
        QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
        QCOMPARE(shown != text, cut);
        if (!cut)
            return;
        QVERIFY2(shown.contains(QStringLiteral("…")), qPrintable(shown));
        // Both ends of the text stay: the cut is in the middle.
        QCOMPARE(shown.front(), text.front());
        if (!tail.isEmpty() && text.endsWith(tail))
            QVERIFY2(shown.endsWith(tail), qPrintable(shown));
        else
            QCOMPARE(shown.back(), text.back());
    }

    // A label in a row with a fixed-width neighbour shortens only when the row is really short.
    void labelGivesWayOnlyWhenShort()
    {
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        auto* name = new ElidedLabel(QStringLiteral("Visual Studio Code - Insiders"));
        name->setFont(TextStyle::body());
        auto* time = new QLabel(QStringLiteral("1시간 45분"));
        layout->addWidget(name, 1);
        layout->addWidget(time);
        row.resize(400, 30);
        row.show();
        QCoreApplication::processEvents();
        QCOMPARE(name->shownText(), name->text());
        QVERIFY(name->toolTip().isEmpty());

        row.resize(time->sizeHint().width() + 120, 30);
        QCoreApplication::processEvents();
        QVERIFY(name->shownText() != name->text());
        QVERIFY(name->shownText().contains(QStringLiteral("…")));
        QCOMPARE(name->toolTip(), name->text());
        QCOMPARE(time->width(), time->sizeHint().width());
    }

    // Under a foreign application font (as a desktop theme sets it after start-up) the program's
    // widgets keep the program's font, and one text style is one size everywhere.
    void ownFontsHoldUnderAForeignApplicationFont()
    {
        TextStyle::keepOwnFonts();
        const QFont before = QApplication::font();
        QApplication::setFont(QFont(QStringLiteral("DejaVu Serif"), 16));
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* plain = new QPushButton(QStringLiteral("오늘 한 일"));
        auto* small = new QPushButton(QStringLiteral("한 줄 추가"));
        small->setFont(TextStyle::sized(11));
        auto* inner = new QWidget;
        auto* innerLayout = new QHBoxLayout(inner);
        inner->setFont(TextStyle::caption());
        auto* inherited = new QLabel(QStringLiteral("물려받은 글꼴"));
        innerLayout->addWidget(inherited);
        layout->addWidget(plain);
        layout->addWidget(small);
        layout->addWidget(inner);
        window.show();
        QCoreApplication::processEvents();
        QApplication::setFont(before);

        QCOMPARE(plain->font().family(), TextStyle::family());
        QCOMPARE(plain->font().pixelSize(), TextStyle::body().pixelSize());
        QCOMPARE(small->font().pixelSize(), 11);
        // A font set on a container still reaches what is inside it.
        QCOMPARE(inherited->font().pixelSize(), TextStyle::caption().pixelSize());
        QVERIFY(TextStyle::sized(12).family() != QStringLiteral("DejaVu Serif"));
    }

    // The default action's label reads at 4.5:1 at least on its face, light and dark, and whatever
    // accent the palette brings.
    void defaultActionContrast_data()
    {
        QTest::addColumn<QPalette>("palette");
        QPalette reported = QApplication::palette();
        reported.setColor(QPalette::Highlight, QColor(0x68, 0xBE, 0xF5));
        reported.setColor(QPalette::HighlightedText, Qt::white);
        QTest::newRow("light") << QApplication::palette();
        QTest::newRow("dark") << ViewSetup::darkPalette();
        QTest::newRow("light blue accent") << reported;
        QPalette darkText = ViewSetup::darkPalette();
        darkText.setColor(QPalette::Highlight, QColor(0xFF, 0xD6, 0x0A));
        darkText.setColor(QPalette::HighlightedText, Qt::black);
        QTest::newRow("yellow accent, dark text") << darkText;
    }
    void defaultActionContrast()
    {
        QFETCH(QPalette, palette);
        const auto [face, label] = Color::prominent(palette);
        QVERIFY2(Color::contrast(face, label) >= 4.5,
            qPrintable(
                QStringLiteral("%1 on %2: %3").arg(label.name(), face.name()).arg(Color::contrast(face, label))));
        // An accent that already reads well is left as it is.
        if (Color::contrast(palette.color(QPalette::Highlight), palette.color(QPalette::HighlightedText)) >= 5.0)
            QCOMPARE(face, palette.color(QPalette::Highlight));
    }

    void contrastRatios()
    {
        QCOMPARE(qRound(Color::contrast(Qt::black, Qt::white) * 10), 210);
        QCOMPARE(Color::contrast(QColor(0x68, 0xBE, 0xF5), QColor(0x68, 0xBE, 0xF5)), 1.0);
        QVERIFY(Color::contrast(QColor(0x68, 0xBE, 0xF5), Qt::white) < 2.5);
    }
};

TALLYDAY_TEST(TextFitTest)
#include "TextFitTest.moc"

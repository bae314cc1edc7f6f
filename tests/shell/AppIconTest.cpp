#include "TestRegistry.h"

#include "shell/AppLook.h"

#include <QImage>
#include <QtTest>

// The tray and window icon comes from the SVG that is installed into the icon theme: it must be
// bundled and drawable at the sizes panels ask for, or the tray would show an empty square.
class AppIconTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drawsTheTallyAtPanelSizes_data()
    {
        QTest::addColumn<int>("size");
        for (int size : { 16, 22, 48 })
            QTest::addRow("%d px", size) << size;
    }
    void drawsTheTallyAtPanelSizes()
    {
        QFETCH(int, size);
        const QImage image = AppLook::appIcon().pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(size, size));
        const qreal unit = size / 16.0;
        const auto at = [&](qreal x, qreal y) { return image.pixelColor(int(x * unit), int(y * unit)); };
        // Rounded corners: the very corner is left clear.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        // The blue square, away from the strokes.
        const QColor back = at(8, 14.5);
        QVERIFY2(back.alpha() == 255 && back.blue() > 200 && back.red() < 90, qPrintable(back.name(QColor::HexArgb)));
        // The first of the four white strokes, below the crossing one.
        const QColor stroke = at(4.2, 11.5);
        QVERIFY2(stroke.red() > 200 && stroke.green() > 200 && stroke.blue() > 200,
            qPrintable(stroke.name(QColor::HexArgb)));
    }
};

TALLYDAY_TEST(AppIconTest)
#include "AppIconTest.moc"

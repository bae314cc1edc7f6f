#include "TestRegistry.h"
#include "ViewSetup.h"

#include "ui/Symbols.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

// A symbol drawn in one colour, and with room after it, at the size and pixel ratio a control asks
// for, in each of the states a control shows.
class SymbolsTest : public QObject {
    Q_OBJECT

    ViewSetup m_setup;

    // The tint's colour in every drawn pixel; how opaque the most opaque one is.
    static int checkTint(const QImage& image, const QColor& tint, const QRect& within)
    {
        int strongest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 0)
                    continue;
                if (!within.contains(x, y))
                    return -1; // drawn where the room after the symbol should be
                if (pixel.alpha() >= 128
                    && (qAbs(pixel.red() - tint.red()) > 2 || qAbs(pixel.green() - tint.green()) > 2
                        || qAbs(pixel.blue() - tint.blue()) > 2))
                    return -2;
                strongest = std::max(strongest, pixel.alpha());
            }
        }
        return strongest;
    }

private Q_SLOTS:
    void initTestCase() { m_setup.begin(); }
    void cleanupTestCase() { m_setup.end(); }

    void drawn_data()
    {
        QTest::addColumn<bool>("spaced");
        QTest::addColumn<int>("side");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("mode");
        for (const bool spaced : { false, true }) {
            for (const int side : { 12, 16, 24 }) {
                for (const qreal ratio : { 1.0, 2.0 }) {
                    for (const QIcon::Mode mode : { QIcon::Normal, QIcon::Active, QIcon::Disabled }) {
                        QTest::addRow("%s %d px ×%g mode %d", spaced ? "spaced" : "tinted", side, ratio, int(mode))
                            << spaced << side << ratio << int(mode);
                    }
                }
            }
        }
    }

    void drawn()
    {
        QFETCH(bool, spaced);
        QFETCH(int, side);
        QFETCH(qreal, ratio);
        QFETCH(int, mode);
        const QColor tint(20, 120, 220);
        const int room = 4;
        QIcon icon = Symbols::icon(QStringLiteral("gearshape"), tint);
        QVERIFY(!icon.isNull());
        const QSize asked = spaced ? QSize(side + room, side) : QSize(side, side);
        if (spaced)
            icon = Symbols::withRoomAfter(icon, QSize(side, side), room);

        const QPixmap pixmap = icon.pixmap(asked, ratio, QIcon::Mode(mode));
        QCOMPARE(pixmap.deviceIndependentSize().toSize(), asked);
        QCOMPARE(pixmap.size(), asked * ratio);
        const int strongest = checkTint(pixmap.toImage().convertToFormat(QImage::Format_ARGB32), tint,
            QRect(QPoint(0, 0), QSize(side, side) * ratio));
        QVERIFY2(strongest > 0, qPrintable(QString::number(strongest)));
        // A disabled control shows its symbol faded; the others in full.
        if (mode == QIcon::Disabled)
            QVERIFY2(strongest <= 0.35 * 255 + 2, qPrintable(QString::number(strongest)));
        else
            QVERIFY2(strongest >= 200, qPrintable(QString::number(strongest)));

        // Painted into a control's pixels, the symbol lands where the pixmap puts it.
        QImage target(asked * ratio, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(ratio);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        icon.paint(&painter, QRect(QPoint(0, 0), asked), Qt::AlignLeft | Qt::AlignTop, QIcon::Mode(mode));
        painter.end();
        QCOMPARE(checkTint(target.convertToFormat(QImage::Format_ARGB32), tint,
                     QRect(QPoint(0, 0), QSize(side, side) * ratio)),
            strongest);
    }
};

TALLYDAY_TEST(SymbolsTest)
#include "SymbolsTest.moc"

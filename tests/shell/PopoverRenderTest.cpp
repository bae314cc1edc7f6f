#include "RenderOutput.h"
#include "TestRegistry.h"
#include "ViewSetup.h"

#include "ShellFixture.h"
#include "shell/MenuView.h"

#include <QDir>
#include <QtTest>

// The tray popover over a worked day, before and after 18:00, in the light and the dark palette,
// rendered to PNG files to be looked at.
class PopoverRenderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void renders_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("evening");
        QTest::newRow("17-59-light") << 17 << false << false;
        QTest::newRow("17-59-dark") << 17 << true << false;
        QTest::newRow("18-05-light") << 18 << false << true;
        QTest::newRow("18-05-dark") << 18 << true << true;
    }

    void renders()
    {
        QFETCH(int, hour);
        QFETCH(bool, dark);
        QFETCH(bool, evening);
        ViewSetup setup;
        setup.begin();
        ShellFixture fixture;
        fixture.capture->save({
            ShellFixture::app(QStringLiteral("Code"), ShellFixture::at(9), 5400, QStringLiteral("tallyday"),
                QStringLiteral("Capture.cpp")),
            ShellFixture::app(
                QStringLiteral("Firefox"), ShellFixture::at(10, 30), 2700, std::nullopt, QStringLiteral("설계 문서")),
            ShellFixture::app(QStringLiteral("Slack"), ShellFixture::at(11, 15), 900),
            ShellFixture::app(QStringLiteral("Code"), ShellFixture::at(13), 7200, QStringLiteral("tallyday"),
                QStringLiteral("MenuView.cpp")),
        });
        fixture.now = ShellFixture::at(hour, hour == 17 ? 59 : 5);
        MenuView view(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        if (dark)
            view.setPalette(ViewSetup::darkPalette());
        view.cameOnScreen();
        view.show();
        QCoreApplication::processEvents();
        view.adjustSize();
        QCoreApplication::processEvents();
        // The evening editor is there exactly from 18:00.
        QCOMPARE(view.draft() != nullptr, evening);

        QVERIFY(RenderOutput::save(
            view.grab().toImage(), this, evening ? QStringLiteral("18-05") : QStringLiteral("17-59"), dark));
        setup.end();
    }
};

TALLYDAY_TEST(PopoverRenderTest)
#include "PopoverRenderTest.moc"

/*
 * Exercises the page chrome widgets. PageHeader must put its meta line under the title, with or
 * without a symbol, and DateStepper's back and forward buttons must report steps and carry their
 * tooltips. A toolbar with no navigation shows only its title, and an action bar stays below
 * content that scrolls. The last case builds a whole page, header and stepper included, in light
 * and dark palettes. It saves a PNG through RenderOutput and measures the contrast of the text
 * from the grabbed pixels.
 */
#include "RenderOutput.h"
#include "TestRegistry.h"
#include "ViewSetup.h"

#include "ui/Color.h"
#include "ui/DateStepper.h"
#include "ui/PageChrome.h"
#include "ui/PageHeader.h"
#include "ui/Windows.h"

#include <QtTest>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The darkest and lightest pixel lightness inside a rectangle of an image.
std::pair<int, int> lightnessRange(const QImage& image, const QRect& rect)
{
    // Starting low at the top of the range and high at the bottom lets the first pixel set both;
    // an empty rectangle returns {255, 0}.
    int low = 255;
    int high = 0;
    // bottom() and right() are the last row and column inside a QRect, so these inclusive bounds
    // visit each pixel once; a 2×2 rectangle at (0, 0) visits x and y 0 and 1.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // QColor::lightness is the HSL lightness from 0 to 255, the same scale as the
            // palette's Window lightness it is later compared with.
            const int l = QColor(image.pixel(x, y)).lightness();
            low = std::min(low, l);
            high = std::max(high, l);
        }
    }
    return { low, high };
}

} // namespace

class PageChromeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_setup.begin(); }
    void cleanupTestCase() { m_setup.end(); }

    // Only stepperTagsAndTooltips switches recording on. Turning it off and emptying the map after
    // every test, failed ones included, keeps one test's frames out of the next.
    void cleanup()
    {
        UITestFrames::enabled = false;
        UITestFrames::frames.clear();
    }

    void headerMetaLine_data()
    {
        QTest::addColumn<bool>("withIcon");
        QTest::newRow("meta alone") << false;
        QTest::newRow("with symbol") << true;
    }

    void headerMetaLine()
    {
        QFETCH(bool, withIcon);
        const std::optional<QString> icon
            = withIcon ? std::optional<QString>(QStringLiteral("checkmark.circle.fill")) : std::nullopt;
        PageHeader header(QStringLiteral("확정됨 · 5줄"), icon, new QLabel(QStringLiteral("5월 1일 수요일")));
        header.resize(400, 80);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));

        // x() is relative to each label's own parent, so both positions are mapped into the
        // header's coordinates before being compared.
        const int metaX = header.metaLabel()->mapTo(&header, QPoint(0, 0)).x();
        const int titleX = header.title()->mapTo(&header, QPoint(0, 0)).x();
        QVERIFY(header.metaLabel()->y() > header.title()->y());
        QCOMPARE(header.metaLabel()->palette().color(QPalette::WindowText), Color::secondaryText(header.palette()));
        if (!withIcon) {
            QVERIFY(header.metaIconLabel() == nullptr);
            QCOMPARE(metaX, titleX); // no gap where a symbol would be
        } else {
            QVERIFY(header.metaIconLabel());
            QVERIFY(!header.metaIconLabel()->pixmap().isNull());
            const int iconRight = header.metaIconLabel()->geometry().right();
            // geometry().right() is the symbol's last pixel column, so the gap is metaX − right −
            // 1. A symbol covering x 0 to 15 with text starting at 21 gives 21 − 15 − 1 = 5.
            QCOMPARE(metaX - iconRight - 1, 5);
        }
    }

    void stepperButtons_data()
    {
        QTest::addColumn<bool>("canGoForward");
        QTest::addColumn<QList<int>>("calls"); // after clicking back, then forward
        // With forward disabled, the click on it calls nothing, so only the back step −1 is seen;
        // on a past day both clicks arrive, in order.
        QTest::newRow("today") << false << QList<int> { -1 };
        QTest::newRow("past day") << true << QList<int> { -1, 1 };
    }

    void stepperButtons()
    {
        QFETCH(bool, canGoForward);
        QFETCH(QList<int>, calls);
        // The callback holds seen by reference. It stays valid because stepper is declared after
        // it and is therefore destroyed first.
        QList<int> seen;
        DateStepper stepper(QStringLiteral("5월 1일 (수)"), canGoForward, QStringLiteral("전날"),
            QStringLiteral("다음 날"), [&seen](int step) { seen.append(step); });
        stepper.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stepper));
        QCOMPARE(stepper.forwardButton()->isEnabled(), canGoForward);
        QVERIFY(stepper.backButton()->isEnabled());
        QTest::mouseClick(stepper.backButton(), Qt::LeftButton);
        QTest::mouseClick(stepper.forwardButton(), Qt::LeftButton);
        QCOMPARE(seen, calls);
        QCOMPARE(stepper.label()->text(), QStringLiteral("5월 1일 (수)"));
    }

    void stepperTagsAndTooltips()
    {
        // Recording is switched on before the stepper is built and shown, so the buttons' frames
        // land in UITestFrames::frames under the same strings used as their tooltips.
        UITestFrames::enabled = true;
        DateStepper stepper(
            QStringLiteral("5월 1주차"), true, QStringLiteral("지난주"), QStringLiteral("다음 주"), [](int) {});
        stepper.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stepper));
        QCOMPARE(stepper.backButton()->toolTip(), QStringLiteral("지난주"));
        QCOMPARE(stepper.forwardButton()->toolTip(), QStringLiteral("다음 주"));
        // QTRY_COMPARE polls until the recorded frame matches, since the frame can arrive after
        // the window is first exposed.
        QTRY_COMPARE(UITestFrames::frames.value(QStringLiteral("지난주")), QRectF(stepper.backButton()->geometry()));
        QTRY_COMPARE(
            UITestFrames::frames.value(QStringLiteral("다음 주")), QRectF(stepper.forwardButton()->geometry()));
    }

    void toolbarWithoutNavigationShowsTitleOnly()
    {
        std::unique_ptr<QWidget> page(pageToolbar(new QWidget, QStringLiteral("앱 사용 통계"), nullptr));
        auto* bar = page->findChild<QWidget*>(QStringLiteral("pageToolbar"));
        QVERIFY(bar);
        // FindDirectChildrenOnly keeps widgets nested deeper out of the count, so exactly one
        // means the bar holds the title and nothing else.
        const auto widgets = bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(widgets.size(), 1);
        auto* title = qobject_cast<QLabel*>(widgets.first());
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("앱 사용 통계"));
        QVERIFY(title->font().bold());
    }

    void actionBarStaysBelowTallContent()
    {
        auto* scroll = new QScrollArea;
        auto* tall = new QWidget;
        // A 2000-pixel minimum height in a 320-pixel page forces scrolling, so the test shows
        // whether tall content pushes the bar off the bottom.
        tall->setMinimumHeight(2000);
        scroll->setWidget(tall);
        scroll->setWidgetResizable(true);
        QPushButton* confirm = nullptr;
        // actionBar hands the callback the bar's row layout. confirm is captured by reference so
        // the button can be located after the page is built.
        std::unique_ptr<QWidget> page(actionBar(scroll, [&confirm](QHBoxLayout* row) {
            row->addStretch(1);
            confirm = new QPushButton(QStringLiteral("확정"));
            row->addWidget(confirm);
        }));
        page->resize(480, 320);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));

        auto* bar = page->findChild<QWidget*>(QStringLiteral("actionBar"));
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(page->height(), 320);
        QCOMPARE(bar->geometry().bottom(), page->rect().bottom());
        // bottom() is the last pixel row, so a scroll area ending at row 199 with the bar starting
        // at row 200 meets bottom + 1 == top, with no gap and no overlap.
        QCOMPARE(scroll->geometry().bottom() + 1, bar->geometry().top()); // the page ends above the bar
        QVERIFY(confirm->isVisible());
        QVERIFY(bar->geometry().contains(confirm->mapTo(page.get(), confirm->rect().center())));
        // Scrolling to the end brings the last of the content into view above the bar.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // At the maximum scroll value, the content's last row (height − 1) must map onto the
        // viewport's last row, so nothing of it hides behind the bar.
        QCOMPARE(tall->mapTo(scroll->viewport(), QPoint(0, tall->height() - 1)).y(), scroll->viewport()->height() - 1);
    }

    // The rows must supply the bool column dark that renderLightAndDark fetches.
    void renderLightAndDark_data() { lightAndDarkRows(); }

    // Renders a daily-style page to PNG so its look can be checked by eye, and checks that the title
    // and the meta line stand out from the background in both appearances.
    void renderLightAndDark()
    {
        QFETCH(bool, dark);
        const QPalette palette = dark ? ViewSetup::darkPalette() : QApplication::style()->standardPalette();

        PageHeader* header = nullptr;
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(24, 16, 24, 16);
        header = new PageHeader(QStringLiteral("확정됨 · 오늘 6시간 20분 기록"),
            QStringLiteral("checkmark.circle.fill"), new QLabel(QStringLiteral("5월 1일 수요일")));
        column->addWidget(header);
        column->addWidget(new QLabel(QStringLiteral("• 결제 모듈 리팩터링 마무리")));
        column->addWidget(new QLabel(QStringLiteral("• 주간 회의에서 배포 일정 공유")));
        column->addStretch(1);
        // The page is built from the inside out: the content column, then actionBar around it,
        // then pageToolbar with the stepper as navigation. Only the outermost widget is held by
        // the unique_ptr.
        QWidget* withActions = actionBar(content, [](QHBoxLayout* row) {
            row->addWidget(new QPushButton(QStringLiteral("다시 만들기")));
            row->addStretch(1);
            row->addWidget(new QPushButton(QStringLiteral("확정")));
        });
        auto* stepper = new DateStepper(
            QStringLiteral("5월 1일 (수)"), false, QStringLiteral("전날"), QStringLiteral("다음 날"), [](int) {});
        std::unique_ptr<QWidget> page(pageToolbar(withActions, QStringLiteral("업무일지"), stepper));
        page->setPalette(palette);
        // Without auto-fill the page would not paint its palette's Window colour, and the grabbed
        // pixels would not match the background the contrast check uses.
        page->setAutoFillBackground(true);
        page->resize(640, 360);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));

        const QImage image = page->grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(RenderOutput::save(image, this, QStringLiteral("page-chrome"), dark));

        // Widget geometry is in logical pixels while the grabbed image carries the device pixel
        // ratio. At ratio 2, a label at (24, 16) sized 100×20 covers image pixels (48, 32) sized
        // 200×40.
        const double ratio = image.devicePixelRatio();
        auto area = [&](QWidget* w) {
            const QRect r(w->mapTo(page.get(), QPoint(0, 0)), w->size());
            return QRect((r.topLeft() * ratio), r.size() * ratio);
        };
        const int background = palette.color(QPalette::Window).lightness();
        for (QWidget* text :
            std::initializer_list<QWidget*> { header->title(), header->metaLabel(), stepper->label() }) {
            // Only one extreme counts for each appearance. Against a background of lightness 240,
            // some pixel of the text must fall below 180; against 30, some pixel must rise above
            // 90.
            const auto [low, high] = lightnessRange(image, area(text));
            // Text strokes differ clearly from the background: darker on light, lighter on dark.
            if (dark)
                QVERIFY2(high - background > 60, qPrintable(text->metaObject()->className()));
            else
                QVERIFY2(background - low > 60, qPrintable(text->metaObject()->className()));
        }
    }

private:
    // Begun in initTestCase and ended in cleanupTestCase, so one setup spans every test in the
    // class.
    ViewSetup m_setup;
};

TALLYDAY_TEST(PageChromeTest)
#include "PageChromeTest.moc"

/*
 * Renders the settings window's tabs, the onboarding view and the delete-all confirmation in light
 * and dark palettes and at several sizes, and saves each picture through RenderOutput. It also
 * checks text room with TextRoom and drawn contrast with drawnContrast. Each test builds its own
 * SettingsFixture, starts a capture, sets the application palette and shows the view through
 * showSettled before measuring anything, so no grab is taken of a page whose start-up reading or
 * posted layouts are still pending. ViewSetup's begin and end bracket every test function through
 * init and cleanup.
 */
#include "DrawnContrast.h"
#include "RenderOutput.h"
#include "TestRegistry.h"
#include "TextRoom.h"
#include "ViewSetup.h"

#include "SettingsFixture.h"
#include "capture/RecordingPolicy.h"
#include "settings/OnboardingView.h"
#include "settings/SettingsView.h"
#include "settings/SourceLists.h"
#include "ui/TextStyle.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

namespace {

// Shows a page; true once its start-up reading (reminders, permission) is done and the layouts
// that the start-up and the showing asked for are applied.
template <typename Page> bool showSettled(Page& page)
{
    // The spy exists before show(), so a started signal emitted while showing is still counted,
    // and wait() is skipped when it already fired.
    QSignalSpy started(&page, &Page::started);
    page.show();
    // wait() uses QSignalSpy's default timeout. A page that never emits started makes this return
    // false, and the caller's QVERIFY then fails.
    if (!QTest::qWaitForWindowExposed(&page) || (started.isEmpty() && !started.wait()))
        return false;
    // Delivers the events already posted, such as deferred layout requests, so the page is grabbed
    // in its final layout.
    QCoreApplication::sendPostedEvents();
    return true;
}

} // namespace

class SettingsRenderTest : public QObject {
    Q_OBJECT

private:
    ViewSetup m_setup;

private Q_SLOTS:
    void init() { m_setup.begin(); }
    void cleanup() { m_setup.end(); }

    void settingsTabs_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("desktopPoints"); // the desktop's body font, none for the design's sizes
        // Four tabs, six rows each: 749×700 light and dark, 1155×678 light and dark, and 1063×678
        // beside the wider 303-pixel sidebar at 11 and 14 desktop points, dark only.
        for (int tab = 0; tab < 4; ++tab) {
            // The tab's raw value names the data rows and is also the value stored under
            // settingsTab below.
            const QString name = SettingsView::rawValue(SettingsView::Tab(tab));
            QTest::newRow(qPrintable(name + "-light")) << tab << false << QSize(960 - 211, 700) << 0;
            QTest::newRow(qPrintable(name + "-dark")) << tab << true << QSize(960 - 211, 700) << 0;
            QTest::newRow(qPrintable(name + "-1366x768")) << tab << false << QSize(1366 - 211, 768 - 90) << 0;
            QTest::newRow(qPrintable(name + "-1366x768-dark")) << tab << true << QSize(1366 - 211, 768 - 90) << 0;
            // The window beside a sidebar grown with the text.
            for (int points : { 11, 14 })
                QTest::newRow(qPrintable(name + QStringLiteral("-1366x768-%1pt").arg(points)))
                    << tab << true << QSize(1366 - 303, 768 - 90) << points;
        }
    }

    void settingsTabs()
    {
        QFETCH(int, tab);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        QFETCH(int, desktopPoints);
        if (desktopPoints) {
            // As the program starts under such a desktop: the application font is the body text.
            TextStyle::followDesktop(QFont(QStringLiteral("DejaVu Sans"), desktopPoints), 96);
            QApplication::setFont(TextStyle::body());
        }
        // Puts the design's text sizes back when the function leaves, also when a QVERIFY returns
        // early.
        const auto design = qScopeGuard([] { TextStyle::followDesign(); });
        SettingsFixture fixture;
        // Stored before the view is built, so the view can open on the tab under test.
        fixture.settings->setValue("settingsTab", SettingsView::rawValue(SettingsView::Tab(tab)));
        fixture.settings->setValue("aiEngine", "api");
        fixture.settings->setValue("aiSentBytes", 18432);
        fixture.environment.version = QStringLiteral("0.1.0");
        // Only these two bundle ids resolve to names; any other id counts as not installed.
        fixture.environment.installedName = [](const QString& id) -> std::optional<QString> {
            if (id == QLatin1String("com.tinyspeck.slackmacgap"))
                return QStringLiteral("Slack");
            if (id == QLatin1String("com.kakao.KakaoTalkMac"))
                return QStringLiteral("KakaoTalk");
            return std::nullopt;
        };
        // Two web accounts: the first has its third member returning false and its remaining
        // callbacks empty, the second returns true and fills them in.
        fixture.environment.webAccounts = {
            { QStringLiteral("Google Drive"), QStringLiteral("내가 만들고·편집하고·댓글 단 문서"), [] { return false; },
                {}, {}, {}, {} },
            { QStringLiteral("Slack"), QStringLiteral("내가 메시지를 보낸 채널(본문은 읽지 않음)"), [] { return true; },
                []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("tallyday 워크스페이스"); },
                []() -> QCoro::Task<QString> { co_return QString(); }, [] {}, {} },
        };
        // Created in the home before the capture and view are built, so they already exist when
        // either looks at the home.
        QDir(fixture.home.path()).mkpath(QStringLiteral("Projects"));
        QDir(fixture.home.path()).mkpath(QStringLiteral(".claude"));
        Capture& capture = fixture.start();
        // Three work-folder lists, the last empty. The first path is never created on disk.
        capture.setWorkFolders({ { fixture.home.filePath(QStringLiteral("work/사내 포털")) },
            { fixture.home.filePath(QStringLiteral("Projects/tallyday")) }, {} });
        // A dark desktop gives the whole application its palette, also to rows made later.
        const ApplicationPalette palette(dark);
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        view.resize(size);
        QVERIFY(showSettled(view));
        // An empty list means every text fits; otherwise the problems, one per line, become the
        // failure message.
        const QStringList problems = TextRoom::problems(view.tabPage(SettingsView::Tab(tab)));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
        QString what = SettingsView::rawValue(SettingsView::Tab(tab));
        // Output naming: 749-wide rows keep the bare tab name, 1155-wide rows add "-1366x768", and
        // the point-size rows (1063 wide) add only the point suffix, e.g. "sources-1366x768-14pt".
        // The palette goes in separately as `dark`.
        if (size.width() == 1366 - 211)
            what += QStringLiteral("-1366x768");
        if (desktopPoints)
            what += QStringLiteral("-1366x768-%1pt").arg(desktopPoints);
        QVERIFY(RenderOutput::save(view.grab().toImage(), this, what, dark));
        // Each tab page must hold a QScrollArea. Its content widget is grabbed at full size,
        // including what lies past the window's visible part.
        auto* scroll = view.tabPage(SettingsView::Tab(tab))->findChild<QScrollArea*>();
        QVERIFY(RenderOutput::save(scroll->widget()->grab().toImage(), this, what + QStringLiteral("-whole"), dark));
    }

    // The controls that once all but vanished in the dark read in both appearances: the tab symbols
    // and the folder rows' remove symbol at 3:1 at least, the red of "모든 기록 삭제…" at 4.5:1 on
    // its button.
    void controlsRead_data() { lightAndDarkRows(); }

    void controlsRead()
    {
        QFETCH(bool, dark);
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        capture.setWorkFolders({ { fixture.home.filePath(QStringLiteral("work/portal")) }, {}, {} });
        const ApplicationPalette palette(dark);
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        view.resize(749, 700);
        QVERIFY(showSettled(view));

        QTabBar* bar = view.tabs()->tabBar();
        const QImage tabs = bar->grab().toImage();
        for (int i = 0; i < bar->count(); ++i) {
            // The symbol as the tab draws it, against the tab it is drawn on.
            const QRect tab = bar->tabRect(i);
            // The tab's background, sampled 3 pixels in from its left edge at mid height.
            const QColor face = tabs.pixelColor(tab.left() + 3, tab.center().y());
            const QImage symbol = bar->tabIcon(i).pixmap(bar->iconSize()).toImage();
            // Starts at 1, the least a contrast ratio can be, so a tab whose icon has no opaque
            // pixel fails the 3:1 check.
            double strongest = 1;
            for (int y = 0; y < symbol.height(); ++y)
                for (int x = 0; x < symbol.width(); ++x)
                    if (symbol.pixelColor(x, y).alphaF() > 0.9)
                        strongest = std::max(strongest, Color::contrast(symbol.pixelColor(x, y), face));
            QVERIFY2(strongest >= 3, qPrintable(QStringLiteral("tab %1: %2").arg(bar->tabText(i)).arg(strongest)));
        }

        view.setTab(SettingsView::Tab::data);
        QCoreApplication::sendPostedEvents(); // the layout of the tab just shown
        QPushButton* erase = nullptr;
        // If several buttons carry the text, the last one found is kept. If none does, erase stays
        // null and the QVERIFY below fails.
        for (auto* button : view.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("모든 기록 삭제…"))
                erase = button;
        QVERIFY(erase);
        const QImage eraseImage = erase->grab().toImage();
        const int textWidth = erase->fontMetrics().horizontalAdvance(erase->text());
        // A band 10 pixels high and as wide as the text, centred on the button. For example, a
        // 200×30 button with 80-pixel-wide text gives the rect at (60, 10), sized 80×10.
        const QRect label(QPoint(erase->width() / 2 - textWidth / 2, erase->height() / 2 - 5), QSize(textWidth, 10));
        const double red = drawnContrast(eraseImage, label);
        QVERIFY2(red >= 4.5, qPrintable(QString::number(red)));

        view.setTab(SettingsView::Tab::sources);
        QCoreApplication::sendPostedEvents();
        auto* folders = view.findChild<FoldersList*>();
        QVERIFY(folders);
        // The remove button of the one folder set above. It must be visible so that its grab shows
        // the symbol as drawn.
        QPushButton* remove = folders->removeButton(fixture.home.filePath(QStringLiteral("work/portal")));
        QVERIFY(remove && remove->isVisible());
        // The whole button is measured, since the dash has no text metrics to narrow the area.
        const double dash = drawnContrast(remove->grab().toImage(), remove->rect());
        QVERIFY2(dash >= 3, qPrintable(QString::number(dash)));
    }

    // "모두 삭제" in the confirmation reads as what it does: red, at 4.5:1 at least on its button,
    // like "모든 기록 삭제…" that opened it.
    void deleteAllReadsRed_data() { lightAndDarkRows(); }

    void deleteAllReadsRed()
    {
        QFETCH(bool, dark);
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        const ApplicationPalette palette(dark);
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        // Chosen before showing, so the data tab is the page that settles.
        view.setTab(SettingsView::Tab::data);
        QVERIFY(showSettled(view));
        // The click opens the confirmation, and deleteConfirmation() hands back the box the view
        // keeps open.
        for (auto* button : view.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("모든 기록 삭제…"))
                button->click();
        QMessageBox* box = view.deleteConfirmation();
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QPushButton* confirm = nullptr;
        for (auto* button : box->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("모두 삭제"))
                confirm = button;
        QVERIFY(confirm);
        const QImage picture = confirm->grab().toImage();
        QVERIFY(RenderOutput::save(box->grab().toImage(), this, QStringLiteral("delete-all"), dark));
        // The same centred 10-pixel band as in controlsRead, here on the confirm button.
        const int textWidth = confirm->fontMetrics().horizontalAdvance(confirm->text());
        const QRect label(
            QPoint(confirm->width() / 2 - textWidth / 2, confirm->height() / 2 - 5), QSize(textWidth, 10));
        // drawnContrast is evaluated twice; the second value only feeds the failure message.
        QVERIFY2(drawnContrast(picture, label) >= 4.5, qPrintable(QString::number(drawnContrast(picture, label))));
        // The text's own colour, where it is drawn most strongly: a red.
        const QColor face = picture.pixelColor(3, confirm->height() / 2);
        QColor text = face;
        // Keeps the label pixel that contrasts most with the face. Among antialiased pixels
        // running from pale to deep, the deepest one is kept.
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x)
                if (Color::contrast(picture.pixelColor(x, y), face) > Color::contrast(text, face))
                    text = picture.pixelColor(x, y);
        const int hue = text.hslHue();
        // Red here means a hue within 15 degrees of 0 and a saturation of at least 0.5. A grey
        // text reports hue -1, which passes the hue test, but its saturation of 0 fails.
        QVERIFY2((hue <= 15 || hue >= 345) && text.hslSaturationF() >= 0.5, qPrintable(text.name()));
        // Closes the confirmation without confirming, so nothing is deleted.
        box->reject();
    }

    void onboarding_data() { lightAndDarkRows(); }

    void onboarding()
    {
        QFETCH(bool, dark);
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        // A dark desktop gives the whole application its palette, also to rows made later.
        const ApplicationPalette palette(dark);
        // The final argument is an empty callback; nothing is checked about it.
        OnboardingView view(&capture, *fixture.settings, fixture.environment, [] {});
        view.resize(620, 760);
        QVERIFY(showSettled(view));
        const QStringList problems = TextRoom::problems(&view);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
        QVERIFY(RenderOutput::save(view.grab().toImage(), this, QStringLiteral("onboarding"), dark));
        auto* scroll = view.findChild<QScrollArea*>();
        QVERIFY(RenderOutput::save(scroll->widget()->grab().toImage(), this, QStringLiteral("onboarding-whole"), dark));
        // Other hours chosen: the note under the applications says them.
        capture.updatePolicy([](RecordingPolicy& policy) { policy.workMinutes = { 540, 1080 }; });
        QCoreApplication::processEvents();
        QVERIFY(RenderOutput::save(
            scroll->widget()->grab().toImage(), this, QStringLiteral("onboarding-other-hours-whole"), dark));
    }
};

TALLYDAY_TEST(SettingsRenderTest)
#include "SettingsRenderTest.moc"

#include "TestRegistry.h"

#include "ShellFixture.h"
#include "shell/MainView.h"
#include "shell/MenuView.h"
#include "shell/StatusDot.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace {

// Page factories that count the editors they make and remember the last page of each kind.
struct CountingPages {
    int daily = 0;
    int weekly = 0;
    QPointer<QWidget> lastDaily;
    QPointer<QWidget> lastWeekly;
    std::function<void()> openDailyLog;
    QDateTime dailyNow;

    PageFactories factories()
    {
        PageFactories pages;
        pages.daily = [this](Capture&, const QDateTime& now) {
            ++daily;
            dailyNow = now;
            lastDaily = new QLabel(QStringLiteral("daily"));
            return lastDaily.data();
        };
        pages.weekly = [this](Capture&, const QDateTime&, std::function<void()> open) {
            ++weekly;
            openDailyLog = open;
            lastWeekly = new QLabel(QStringLiteral("weekly"));
            return lastWeekly.data();
        };
        return pages;
    }
};

int rowOf(QListWidget* list, const QString& text)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text() == text)
            return i;
    }
    return -1;
}

} // namespace

class MainViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void editorsFollowThePage()
    {
        ShellFixture fixture;
        CountingPages pages;
        MainView view(fixture.capture.get(), nullptr, nullptr, Screen::weekly, pages.factories(),
            [&fixture] { return fixture.now; });
        QCOMPARE(pages.weekly, 1);
        QCOMPARE(pages.daily, 0);
        QCOMPARE(view.detail(), pages.lastWeekly.data());

        // Leaving the weekly page drops its editor; coming back makes a new one.
        QListWidget* list = view.sidebar()->list();
        list->setCurrentRow(rowOf(list, QStringLiteral("앱 사용 통계")));
        QCOMPARE(view.page(), Screen::stats);
        QVERIFY(pages.lastWeekly.isNull());
        list->setCurrentRow(rowOf(list, QStringLiteral("주간보고")));
        QCOMPARE(pages.weekly, 2);
        QCOMPARE(pages.daily, 0);

        // The weekly page's link to the daily log switches once its own click is over.
        pages.openDailyLog();
        QCOMPARE(view.page(), Screen::weekly);
        QTRY_COMPARE(view.page(), Screen::daily);
        QVERIFY(pages.lastWeekly.isNull());
        QCOMPARE(pages.daily, 1);
        QCOMPARE(pages.dailyNow, fixture.now);

        // Choosing the row of the page already shown makes no new editor.
        list->setCurrentRow(-1);
        list->setCurrentRow(rowOf(list, QStringLiteral("업무일지")));
        view.setPage(Screen::daily);
        QCOMPARE(pages.daily, 1);
    }

    void settingsHasNoRowAndATintedButton()
    {
        ShellFixture fixture;
        MainView view(fixture.capture.get(), nullptr, nullptr, Screen::daily);
        QVERIFY(view.sidebar()->list()->currentItem());
        view.sidebar()->settingsButton()->click();
        QCOMPARE(view.page(), Screen::settings);
        QVERIFY(view.sidebar()->list()->selectedItems().isEmpty());
        QVERIFY(view.sidebar()->settingsHighlighted());
        QVERIFY(!MainView::removesToolbarTitle(Screen::settings));
        QCOMPARE(MainView::navigationTitle(view.page()), QStringLiteral("설정"));
        // The page keeps its title in its own bar.
        const auto titles = view.detail()->findChildren<QLabel*>(QStringLiteral("pageToolbarTitle"));
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.first()->text(), QStringLiteral("설정"));

        view.setPage(Screen::weekly);
        QVERIFY(!view.sidebar()->settingsHighlighted());
        QCOMPARE(view.sidebar()->list()->currentItem()->text(), QStringLiteral("주간보고"));
    }

    void todayApps_data()
    {
        QTest::addColumn<QList<double>>("seconds");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("a minute counts, 59 seconds do not") << QList<double> { 60, 59 } << QStringList { "A0" };
        QTest::newRow("six of eight, most first") << QList<double> { 100, 900, 800, 700, 600, 500, 400, 300 }
                                                  << QStringList { "A1", "A2", "A3", "A4", "A5", "A6" };
        QTest::newRow("none") << QList<double> { 30, 59 } << QStringList {};
    }

    void todayApps()
    {
        QFETCH(QList<double>, seconds);
        QFETCH(QStringList, listed);
        ShellFixture fixture;
        QList<ActivityEvent> events;
        QDateTime start = ShellFixture::at(9);
        for (int i = 0; i < seconds.size(); ++i) {
            events.append(ShellFixture::app(QStringLiteral("A%1").arg(i), start, seconds[i]));
            start = start.addSecs(1000);
        }
        fixture.now = ShellFixture::at(12);
        fixture.capture->save(events);

        int opened = 0;
        QWidget holder;
        TodayApps apps(
            fixture.capture.get(), [&opened] { ++opened; }, &holder);
        QStringList names;
        for (QAbstractButton* row : apps.rows())
            names.append(row->findChild<QLabel*>(QStringLiteral("appName"))->text());
        QCOMPARE(names, listed);
        QCOMPARE(!apps.isHidden(), !listed.isEmpty());
        for (QAbstractButton* row : apps.rows())
            row->click();
        QCOMPARE(opened, int(listed.size()));
    }

    void appRowOpensStatistics()
    {
        ShellFixture fixture;
        fixture.capture->save({ ShellFixture::app("Editor", ShellFixture::at(9), 600) });
        MainView view(fixture.capture.get(), nullptr, nullptr, Screen::daily);
        QVERIFY(!view.sidebar()->todayApps()->rows().isEmpty());
        view.sidebar()->todayApps()->rows().first()->click();
        QCOMPARE(view.page(), Screen::stats);
    }

    void statusLineFollowsCapture()
    {
        ShellFixture fixture;
        MainView view(fixture.capture.get(), nullptr, nullptr, Screen::daily);
        Sidebar* sidebar = view.sidebar();
        QCOMPARE(sidebar->statusDot()->colour(), StatusDot::colour(CaptureStatus::recording()));

        fixture.capture->pause(1800);
        const CaptureStatus paused = fixture.capture->status();
        QCOMPARE(paused.kind, CaptureStatus::Case::paused);
        QCOMPARE(sidebar->statusDot()->colour(), QColor(255, 149, 0));
        QVERIFY(sidebar->statusLabel()->text().startsWith(MenuView::statusText(paused) + QStringLiteral(" · 오늘 ")));
        QVERIFY(StatusDot::colour(CaptureStatus::idle()) == StatusDot::colour(CaptureStatus::offHours()));
        QVERIFY(StatusDot::colour(CaptureStatus::idle()) != StatusDot::colour(CaptureStatus::recording()));
    }
};

TALLYDAY_TEST(MainViewTest)
#include "MainViewTest.moc"

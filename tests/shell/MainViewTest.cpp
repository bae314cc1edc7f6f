#include "TestRegistry.h"

#include "ShellFixture.h"
#include "core/DailyDraft.h"
#include "shell/MainView.h"
#include "shell/MenuView.h"
#include "shell/StatusDot.h"
#include "stats/UsageStats.h"
#include "ui/ElidedLabel.h"
#include "ui/TextStyle.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

// What a page that reads its day on a worker holds: a part that says whether the read is under way.
class ReaderPart : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    using QObject::QObject;
    bool loading() const { return m_loading; }
    void finish()
    {
        m_loading = false;
        Q_EMIT loadingChanged();
    }
Q_SIGNALS:
    void loadingChanged();

private:
    bool m_loading = true;
};

namespace {

// Page factories that count the editors they make and remember the last page of each kind.
struct CountingPages {
    int daily = 0;
    int weekly = 0;
    QPointer<QWidget> lastDaily;
    QPointer<QWidget> lastWeekly;
    std::function<void()> openDailyLog;
    QDateTime dailyNow;
    // The daily page reads its day, until it is told the read is in.
    bool dailyReads = false;
    QPointer<ReaderPart> dailyReader;

    PageFactories factories()
    {
        PageFactories pages;
        pages.daily = [this](Capture&, JournalReader&, const QDateTime& now) {
            ++daily;
            dailyNow = now;
            lastDaily = new QLabel(QStringLiteral("daily"));
            if (dailyReads)
                dailyReader = new ReaderPart(lastDaily);
            return lastDaily.data();
        };
        pages.weekly = [this](Capture&, JournalReader&, const QDateTime&, std::function<void()> open) {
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

// The messages of the pages' timing log while a test runs.
QStringList pageLogLines;

void keepPageLogLines(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (qstrcmp(context.category, "app.tallyday.Tallyday.pages") == 0)
        pageLogLines.append(message);
}

class MainViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Timing a page from outside waits for the mark its first frame with content leaves in the log:
    // every page leaves one, the weekly page with its menu of other formats too.
    void everyPageMarksItsFirstFrame_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("name");
        QTest::newRow("daily") << int(Screen::daily) << "daily";
        QTest::newRow("weekly") << int(Screen::weekly) << "weekly";
        QTest::newRow("stats") << int(Screen::stats) << "stats";
    }

    void everyPageMarksItsFirstFrame()
    {
        QFETCH(int, page);
        QFETCH(QString, name);
        ShellFixture fixture;
        QLoggingCategory::setFilterRules(QStringLiteral("app.tallyday.Tallyday.pages.debug=true"));
        pageLogLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepPageLogLines);
        const auto restore = qScopeGuard([previous] {
            qInstallMessageHandler(previous);
            QLoggingCategory::setFilterRules(QString());
        });
        MainView view(fixture.capture.get(), nullptr, nullptr, Screen::settings, PageFactories::standard(),
            [&fixture] { return fixture.now; });
        view.resize(1000, 700);
        view.show();
        view.setPage(Screen(page));
        const QString mark = QStringLiteral("page %1 painted").arg(name);
        QTRY_VERIFY2(std::any_of(pageLogLines.begin(), pageLogLines.end(),
                         [&](const QString& line) { return line.startsWith(mark); }),
            qPrintable(pageLogLines.join(QLatin1Char('\n'))));
    }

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

    // The window's first frame shows the sidebar beside an empty page; the page chosen comes once
    // that frame is on screen, unless another was chosen meanwhile.
    // The window's first frame shows the sidebar beside an empty page; the page chosen comes once
    // that frame is on screen, unless another was chosen meanwhile. A page that reads its day stays
    // out of sight until the read is in, or until the read takes long.
    void firstPageAfterTheFirstFrame_data()
    {
        QTest::addColumn<QString>("course");
        QTest::newRow("nothing chosen meanwhile") << QStringLiteral("plain");
        QTest::newRow("the weekly page chosen meanwhile") << QStringLiteral("other");
        QTest::newRow("the page's read comes in") << QStringLiteral("read");
        QTest::newRow("the page's read takes long") << QStringLiteral("slow");
    }

    void firstPageAfterTheFirstFrame()
    {
        QFETCH(QString, course);
        ShellFixture fixture;
        CountingPages pages;
        pages.dailyReads = course == QLatin1String("read") || course == QLatin1String("slow");
        MainView view(
            fixture.capture.get(), nullptr, nullptr, Screen::daily, pages.factories(),
            [&fixture] { return fixture.now; }, MainView::FirstPage::afterFirstFrame);
        // A page whose read comes in waits for it alone, however long the machine takes to get
        // there; one whose read takes long gives up on it at once.
        if (course == QLatin1String("read"))
            view.setLongestReadBeforePage(std::chrono::hours(1));
        else if (course == QLatin1String("slow"))
            view.setLongestReadBeforePage(std::chrono::milliseconds(0));
        QCOMPARE(pages.daily, 0);
        QVERIFY(view.detail());
        QVERIFY(view.detail()->findChildren<QWidget*>().isEmpty());
        QCOMPARE(view.sidebar()->list()->currentItem()->text(), QStringLiteral("업무일지"));
        // Nothing comes before a frame was painted: nothing is even set to come.
        QSignalSpy rested(&view, &MainView::restBeforePageOver);
        QCoreApplication::processEvents();
        QCOMPARE(pages.daily, 0);
        QCOMPARE(rested.size(), 0);

        if (course == QLatin1String("other"))
            view.setPage(Screen::weekly);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        if (course == QLatin1String("other")) {
            QCOMPARE(view.detail(), pages.lastWeekly.data());
            // The weekly page took the empty page's place: no rest is set, no daily page comes.
            QCoreApplication::processEvents();
            QCOMPARE(rested.size(), 0);
            QCOMPARE(pages.daily, 0);
            QCOMPARE(pages.weekly, 1);
            QCOMPARE(view.detail(), pages.lastWeekly.data());
            return;
        }
        QTRY_COMPARE(pages.daily, 1);
        QCOMPARE(view.detail(), pages.lastDaily.data());
        if (course == QLatin1String("read")) {
            QCoreApplication::processEvents();
            QVERIFY(!pages.lastDaily->isVisible());
            pages.dailyReader->finish();
            QVERIFY(pages.lastDaily->isVisible());
        } else if (course == QLatin1String("slow")) {
            QTRY_VERIFY(pages.lastDaily->isVisible());
            QVERIFY(pages.dailyReader->loading());
        } else {
            QTRY_VERIFY(pages.lastDaily->isVisible());
        }
        // The rest was over once, and nothing more is built after it.
        QCOMPARE(rested.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(pages.daily, 1);
        QCOMPARE(view.detail(), pages.lastDaily.data());
        QVERIFY(pages.lastDaily->isVisible());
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

    // Building the main window's content shows nothing on its own: a part shown before it has its
    // place in the window would become a window of its own for a moment (made, mapped and taken
    // back), on every opening.
    void buildingShowsNoWindowOfItsOwn()
    {
        ShellFixture fixture;
        fixture.now = ShellFixture::at(12);
        fixture.capture->save({ ShellFixture::app("Editor", ShellFixture::at(9), 600) });
        struct ShownWindows : QObject {
            QStringList shown;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Show && watched->isWidgetType()
                    && static_cast<QWidget*>(watched)->isWindow())
                    shown.append(QString::fromLatin1(watched->metaObject()->className()));
                return false;
            }
        } windows;
        QCoreApplication::instance()->installEventFilter(&windows);
        MainView view(fixture.capture.get(), nullptr, nullptr, Screen::daily);
        QCoreApplication::instance()->removeEventFilter(&windows);
        QCOMPARE(view.sidebar()->todayApps()->rows().size(), 1);
        QCOMPARE(windows.shown, QStringList());
    }

    // An application's name in the sidebar keeps its start, at the design's size and at a large
    // desktop font: whole, or cut at the end with room for more than a few letters.
    void sidebarNamesKeepTheirStart_data()
    {
        QTest::addColumn<qreal>("desktopPoints");
        QTest::newRow("design size") << 0.0;
        QTest::newRow("14 pt desktop") << 14.0;
    }

    void sidebarNamesKeepTheirStart()
    {
        QFETCH(qreal, desktopPoints);
        if (desktopPoints > 0)
            TextStyle::followDesktop(QFont(QStringLiteral("DejaVu Sans"), int(desktopPoints)), 96);
        const auto design = qScopeGuard([] { TextStyle::followDesign(); });
        ShellFixture fixture;
        const QString longest = QStringLiteral("Visual Studio Code - Insiders Preview Edition");
        fixture.capture->save({ ShellFixture::app(QStringLiteral("Visual Studio Code"), ShellFixture::at(9), 5400),
            ShellFixture::app(QStringLiteral("Google Chrome"), ShellFixture::at(11), 3000),
            ShellFixture::app(longest, ShellFixture::at(12), 600) });
        fixture.now = ShellFixture::at(13);
        MainView view(fixture.capture.get(), nullptr, nullptr, Screen::daily);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        int rows = 0;
        for (QAbstractButton* row : view.sidebar()->todayApps()->rows()) {
            auto* name = row->findChild<ElidedLabel*>(QStringLiteral("appName"));
            const QString shown = name->shownText();
            const bool whole = shown == name->text();
            const bool cutAtTheEnd
                = shown.endsWith(QStringLiteral("…")) && shown.size() > 4 && name->text().startsWith(shown.chopped(1));
            QVERIFY2(whole || cutAtTheEnd, qPrintable(shown));
            ++rows;
        }
        QCOMPARE(rows, 3);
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
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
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

    // A closed main window does not follow the capture; shown again, it catches up at once.
    void hiddenSidebarCatchesUpWhenShown()
    {
        ShellFixture fixture;
        fixture.now = ShellFixture::at(12);
        MainView view(fixture.capture.get(), nullptr, nullptr, Screen::daily);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Sidebar* sidebar = view.sidebar();
        const QString before = sidebar->statusLabel()->text();
        QVERIFY(sidebar->todayApps()->rows().isEmpty());
        view.hide();

        fixture.capture->save({ ShellFixture::app("Editor", ShellFixture::at(9), 600) });
        fixture.capture->pause(1800);
        QCOMPARE(sidebar->statusLabel()->text(), before);
        QVERIFY(sidebar->todayApps()->rows().isEmpty());
        QVERIFY(sidebar->isStale());

        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!sidebar->isStale());
        QCOMPARE(sidebar->statusLabel()->text(),
            MenuView::statusText(fixture.capture->status()) + QStringLiteral(" · 오늘 ") + MenuView::duration(600));
        QCOMPARE(sidebar->todayApps()->rows().size(), 1);
        QCOMPARE(sidebar->todayApps()->rows().first()->accessibleName(), QStringLiteral("Editor"));
    }

    // One application in front for minutes announces nothing, yet today's time and its own grow:
    // a sidebar on screen draws them again as the clock goes, as the popover does when opened.
    void shownSidebarFollowsTheClock()
    {
        ShellFixture fixture;
        CaptureEnvironment environment = fixture.environmentWithFront(QStringLiteral("Editor"), QStringLiteral("메모"));
        fixture.now = ShellFixture::at(10);
        Capture capture(EventStore::inMemory(), environment);
        capture.save({ ShellFixture::app("Editor", ShellFixture::at(9), 600) });
        capture.tick(); // the same application in front from now on
        MainView view(&capture, nullptr, nullptr, Screen::daily);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        Sidebar* sidebar = view.sidebar();
        const auto shown = [sidebar] {
            return sidebar->statusLabel()->text().section(QStringLiteral(" · "), -1) + QLatin1Char('|')
                + sidebar->todayApps()->rows().value(0)->findChild<QLabel*>(QStringLiteral("appTime"))->text();
        };
        QCOMPARE(shown(), QStringLiteral("오늘 ") + MenuView::duration(600) + '|' + DailyDraft::duration(600));

        fixture.now = ShellFixture::at(10, 3);
        QTRY_COMPARE_WITH_TIMEOUT(shown(),
            QStringLiteral("오늘 ") + MenuView::duration(780) + '|' + DailyDraft::duration(780),
            int(std::chrono::milliseconds(Sidebar::kFiguresEvery).count()) * 3);
        capture.stop();
    }

    // Rows are filled again rather than made anew, and follow the day while shown.
    void todayAppRowsAreReused()
    {
        ShellFixture fixture;
        fixture.now = ShellFixture::at(12);
        fixture.capture->save(
            { ShellFixture::app("A", ShellFixture::at(9), 600), ShellFixture::app("B", ShellFixture::at(9, 10), 300) });
        MainView view(fixture.capture.get(), nullptr, nullptr, Screen::daily);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        TodayApps* apps = view.sidebar()->todayApps();
        const QList<QAbstractButton*> first = apps->rows();
        QCOMPARE(first.size(), 2);

        fixture.capture->save({ ShellFixture::app("B", ShellFixture::at(10), 600) });
        const QList<QAbstractButton*> second = apps->rows();
        QCOMPARE(second, first);
        QCOMPARE(second.first()->accessibleName(), QStringLiteral("B"));
        QCOMPARE(second.first()->findChild<QLabel*>(QStringLiteral("appTime"))->text(), DailyDraft::duration(900));
    }

    // The running totals agree with the statistics computed from the whole day, the event in
    // progress and the applications left out included.
    void runningTotalsMatchTheWholeDay()
    {
        ShellFixture fixture;
        CaptureEnvironment environment
            = fixture.environmentWithFront(QStringLiteral("Mail"), QStringLiteral("받은 편지함"));
        fixture.now = ShellFixture::at(10);
        Capture capture(EventStore::inMemory(), environment);
        capture.tick(); // opens the event in progress

        ActivityEvent nameless = ShellFixture::app("x", ShellFixture::at(8), 90);
        nameless.appName.reset();
        ActivityEvent anonymous = ShellFixture::app("y", ShellFixture::at(8, 5), 70);
        anonymous.appName.reset();
        anonymous.appBundleID.reset();
        ActivityEvent system = ShellFixture::app("dock", ShellFixture::at(8, 10), 500);
        system.appBundleID = QStringLiteral("com.apple.dock");
        ActivityEvent renamed = ShellFixture::app("Code", ShellFixture::at(8, 30), 120);
        renamed.appBundleID = QStringLiteral("test.Code2");
        ActivityEvent note = ShellFixture::app("Code", ShellFixture::at(8, 40), 0);
        note.kind = ActivityEvent::Kind::note;
        const ActivityEvent yesterday = ShellFixture::app("Old", ShellFixture::at(0).addSecs(-600), 300);
        capture.save({ ShellFixture::app("Code", ShellFixture::at(8, 20), 300.5), nameless, anonymous, system, renamed,
            note, yesterday, ShellFixture::app("Mail", ShellFixture::at(9), 300.5) });
        fixture.now = ShellFixture::at(10, 4);

        const QList<ActivityEvent> day = capture.eventsSoFar();
        const UsageStats stats = UsageStats::make({ day });
        QList<UsageStats::Row> rows;
        for (const Capture::AppTime& app : capture.appTimesSoFar()) {
            rows.append({ app.name, app.seconds });
            QCOMPARE(app.bundleID, stats.bundleOfApp.value(app.name));
        }
        QCOMPARE(rows, stats.apps);
        QCOMPARE(rows.first(), (UsageStats::Row { QStringLiteral("Mail"), 300.5 + 240 }));
        double recorded = 0;
        for (const ActivityEvent& event : day)
            if (event.kind == ActivityEvent::Kind::app || event.kind == ActivityEvent::Kind::window)
                recorded += event.start.msecsTo(event.end) / 1000.0;
        QCOMPARE(capture.recordedTime(), recorded);
        QCOMPARE(recorded, 300.5 + 90 + 70 + 500 + 120 + 300.5 + 240);

        // A new day starts from nothing.
        fixture.now = ShellFixture::at(10, 4).addDays(1);
        capture.tick();
        QCOMPARE(capture.appTimesSoFar().size(), 1); // the event in progress, from midnight
        QCOMPARE(capture.recordedTime(), capture.appTimesSoFar().first().seconds);
    }
};

TALLYDAY_TEST(MainViewTest)
#include "MainViewTest.moc"

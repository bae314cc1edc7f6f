#include "Await.h"
#include "GatedJournal.h"
#include "RenderOutput.h"
#include "TestRegistry.h"
#include "ViewSetup.h"

#include "StatsFixture.h"
#include "stats/StatsBars.h"
#include "stats/StatsHighlights.h"
#include "stats/StatsKeep.h"
#include "stats/StatsView.h"
#include "stats/StatsWhen.h"
#include "ui/PageHeader.h"

#include <QAbstractButton>
#include <QDir>
#include <QFutureWatcher>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

QStringList barTitles(const StatsView& view)
{
    QStringList titles;
    for (auto* bars : view.body()->findChildren<StatsBars*>())
        titles.append(bars->title());
    return titles;
}

QAbstractButton* segment(const StatsView& view, const QString& label)
{
    for (auto* button : view.periodButtons())
        if (button->text() == label)
            return button;
    return nullptr;
}

// What the page shows of the statistics of `days`: it keeps no stints of a closed day, which only a
// period of today alone draws.
UsageStats asShown(UsageStats stats, const QList<QDateTime>& days, const JournalReader& journal)
{
    for (qsizetype i = 0; i < days.size() && i < stats.segmentsByDay.size(); ++i) {
        if (!journal.isToday(days[i]))
            stats.segmentsByDay[i].clear();
    }
    return stats;
}

} // namespace

class StatsViewTest : public QObject {
    Q_OBJECT

private:
    ViewSetup m_setup;

private Q_SLOTS:
    void init() { m_setup.begin(); }
    void cleanup() { m_setup.end(); }

    // Past days are read off the main thread: meanwhile the page says it loads instead of showing
    // the last period's figures, and only the latest load's answer is shown.
    void pastDaysAreAwaitedWithTheirLoadingState()
    {
        StatsFixture fixture;
        Capture& capture = fixture.start();
        capture.store()->append(StatsFixture::workedDay(QDate(2025, 3, 4), 1));
        capture.save({ StatsFixture::app("Code", StatsFixture::seoul(2025, 3, 12, 9), 600) });
        DayGates gates;
        gates.open(QDate(2025, 3, 12));
        const auto journal = gatedJournal(capture, gates);
        StatsView view(&capture, *journal, capturePolicy(&capture));
        QSignalSpy loaded(&view, &StatsView::loaded);
        view.load();
        QCOMPARE(loaded.size(), 1);
        QVERIFY(view.stats());

        view.setPeriod(UsageStats::Period::lastWeek);
        QVERIFY(!view.stats());
        const auto* text = view.body()->findChild<QLabel*>(QStringLiteral("statsLoadingText"));
        QVERIFY(text);
        QCOMPARE(text->text(), StatsView::loadingText);
        view.setPeriod(UsageStats::Period::thisWeek);
        gates.open(QDate(2025, 3, 10));
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(view.days().first(), StatsFixture::seoul(2025, 3, 10, 0));
        gates.open(QDate(2025, 3, 3));
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(view.days().first(), StatsFixture::seoul(2025, 3, 10, 0));
        QVERIFY(!view.body()->findChild<QLabel*>(QStringLiteral("statsLoadingText")));
    }

    void firstShowingWaitsForItsLoad()
    {
        StatsFixture fixture;
        fixture.start().save({ StatsFixture::app("Code", StatsFixture::seoul(2025, 3, 12, 9), 600) });
        StatsView view(fixture.capture.get(), *fixture.journal, capturePolicy(fixture.capture.get()));
        QVERIFY(!view.stats());
        auto* progress = view.body()->findChild<QProgressBar*>();
        QVERIFY(progress);
        QVERIFY(progress->parentWidget()->minimumHeight() >= 120);
        QSignalSpy loaded(&view, &StatsView::loaded);
        view.show();
        QTRY_COMPARE(loaded.size(), 1);
        QVERIFY(view.stats());
        QVERIFY(!view.body()->findChild<QProgressBar*>());
        QCOMPARE(view.stats()->apps.first().name, QStringLiteral("Code"));
    }

    void outlivesItsController()
    {
        // A window kept for reuse can show the page again after the controller is gone: it shows
        // what it has.
        StatsFixture fixture;
        Capture& started = fixture.start();
        started.save({ StatsFixture::app("Code", StatsFixture::seoul(2025, 3, 12, 9), 600) });
        StatsView view(&started, *fixture.journal, capturePolicy(&started));
        view.show();
        const std::optional<UsageStats> shown = view.stats();
        QVERIFY(shown);
        fixture.capture.reset();
        view.hide();
        view.show();
        view.load();
        QCOMPARE(view.stats(), shown);
        QCOMPARE(view.period(), UsageStats::Period::today);
    }

    void storedPeriod_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("days");
        QTest::newRow("nothing stored") << QVariant() << "오늘" << 1;
        QTest::newRow("this week") << QVariant("thisWeek") << "이번 주" << 3;
        QTest::newRow("last week") << QVariant("lastWeek") << "지난 주" << 7;
        QTest::newRow("unknown text") << QVariant("LastWeek") << "오늘" << 1;
    }

    void storedPeriod()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, title);
        QFETCH(int, days);
        StatsFixture fixture;
        if (stored.isValid())
            fixture.settings->setValue("statsPeriod", stored);
        Capture& started = fixture.start();
        StatsView view(&started, *fixture.journal, capturePolicy(&started));
        view.load();
        QCOMPARE(qobject_cast<QLabel*>(view.header()->title())->text(), title);
        QCOMPARE(view.days().size(), days);
        QVERIFY(segment(view, title)->isChecked());
    }

    void choosingASegmentStoresAndLoads()
    {
        StatsFixture fixture;
        Capture& capture = fixture.start();
        capture.store()->append(StatsFixture::workedDay(QDate(2025, 3, 4), 1));
        StatsView view(&capture, *fixture.journal, capturePolicy(&capture));
        view.load();
        QCOMPARE(view.stats()->apps.size(), 0);
        QSignalSpy loaded(&view, &StatsView::loaded);
        segment(view, "지난 주")->click();
        QCOMPARE(fixture.settings->value("statsPeriod").toString(), QStringLiteral("lastWeek"));
        QCOMPARE(qobject_cast<QLabel*>(view.header()->title())->text(), QStringLiteral("지난 주"));
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(view.days().size(), 7);
        QVERIFY(view.stats()->recorded > 0);
        // A new page (another opening) starts on the stored period.
        StatsView again(&capture, *fixture.journal, capturePolicy(&capture));
        QCOMPARE(again.period(), UsageStats::Period::lastWeek);
        QVERIFY(segment(again, "지난 주")->isChecked());
    }

    // Another period starts at the top of the page, where its cards are; showing the same one again
    // leaves the reader where they were.
    void choosingAnotherPeriodScrollsToTheTop()
    {
        StatsFixture fixture;
        Capture& capture = fixture.start();
        for (int day = 3; day <= 11; ++day)
            capture.store()->append(StatsFixture::workedDay(QDate(2025, 3, day), day));
        fixture.settings->setValue("statsPeriod", "lastWeek");
        StatsView view(&capture, *fixture.journal, capturePolicy(&capture));
        view.resize(560, 300);
        view.show();
        view.load();
        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 100);
        bar->setValue(bar->maximum());
        segment(view, "지난 주")->click(); // the period already shown
        QCOMPARE(bar->value(), bar->maximum());
        segment(view, "이번 주")->click();
        QCOMPARE(bar->value(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), 0);
    }

    // A period with a day that cannot be read says so and why, not that nothing was recorded; it keeps
    // nothing it worked out then, and reads again when asked.
    void aPeriodThatCannotBeReadSaysWhy()
    {
        StatsFixture fixture;
        fixture.start().save({ StatsFixture::app("Code", StatsFixture::seoul(2025, 3, 11, 9), 600) });
        fixture.settings->setValue(QStringLiteral("statsPeriod"), QStringLiteral("thisWeek"));
        const auto rename = [&](const char* from, const char* to) {
            fixture.capture->store()->db().write([&](QSqlDatabase& db) {
                DatabaseQueue::run(db,
                    QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\"").arg(QLatin1String(from), QLatin1String(to)));
            });
        };
        rename("activity_event", "hidden_event");
        StatsView view(fixture.capture.get(), *fixture.journal, capturePolicy(fixture.capture.get()));
        QSignalSpy loaded(&view, &StatsView::loaded);
        view.show();
        QTRY_COMPARE(loaded.size(), 1);
        QVERIFY(!view.body()->findChild<QLabel*>("statsEmpty"));
        auto* failure = view.body()->findChild<QLabel*>("statsReadFailure");
        QVERIFY(failure);
        QVERIFY2(failure->text().startsWith(QStringLiteral("기록을 읽지 못했습니다: "))
                && failure->text().contains(QStringLiteral("기록 파일에서 오류가 났습니다")),
            qPrintable(failure->text()));

        rename("hidden_event", "activity_event");
        QPushButton* again = nullptr;
        for (auto* button : view.body()->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("다시 읽기"))
                again = button;
        QVERIFY(again);
        again->click();
        QTRY_COMPARE(loaded.size(), 2);
        QVERIFY(view.stats());
        QCOMPARE(view.stats()->apps.first().name, QStringLiteral("Code"));
        QVERIFY(!view.body()->findChild<QLabel*>("statsReadFailure"));
    }

    void body_data()
    {
        QTest::addColumn<QList<ActivityEvent>>("events");
        QTest::addColumn<QStringList>("bars");
        QTest::addColumn<bool>("empty");
        const QDateTime nine = StatsFixture::seoul(2025, 3, 12, 9);
        QTest::newRow("commits, agents and tasks but no application time")
            << QList<ActivityEvent> { StatsFixture::moment(ActivityEvent::Kind::commit, nine, "c"),
                   StatsFixture::moment(ActivityEvent::Kind::task, nine, "t"),
                   StatsFixture::moment(ActivityEvent::Kind::agent, nine, "a") }
            << QStringList {} << true;
        QTest::newRow("applications without projects")
            << QList<ActivityEvent> { StatsFixture::app("Code", nine, 600) } << QStringList { "앱별" } << false;
        QTest::newRow("with projects") << QList<ActivityEvent> { StatsFixture::app("Code", nine, 600, "tallyday") }
                                       << QStringList { "앱별", "프로젝트별" } << false;
    }

    void body()
    {
        QFETCH(QList<ActivityEvent>, events);
        QFETCH(QStringList, bars);
        QFETCH(bool, empty);
        StatsFixture fixture;
        fixture.start().save(events);
        StatsView view(fixture.capture.get(), *fixture.journal, capturePolicy(fixture.capture.get()));
        view.load();
        QCOMPARE(barTitles(view), bars);
        QCOMPARE(view.body()->findChild<StatsHighlights*>() == nullptr, empty);
        QCOMPARE(view.body()->findChild<StatsWhen*>() == nullptr, empty);
        auto* text = view.body()->findChild<QLabel*>("statsEmpty");
        QCOMPARE(text != nullptr, empty);
        if (text)
            QCOMPARE(text->text(), QStringLiteral("이 기간에 기록된 앱 사용이 없습니다."));
    }

    void tenApplicationsAreFolded()
    {
        StatsFixture fixture;
        QList<ActivityEvent> events;
        for (int i = 0; i < 10; ++i)
            events.append(StatsFixture::app(
                QStringLiteral("App%1").arg(i), StatsFixture::seoul(2025, 3, 12, 8, i * 5), 120 + 10 * i));
        fixture.start().save(events);
        StatsView view(fixture.capture.get(), *fixture.journal, capturePolicy(fixture.capture.get()));
        view.load();
        auto* bars = view.body()->findChild<StatsBars*>();
        QCOMPARE(bars->rows(), UsageStats::top(view.stats()->apps, 8, 60));
        QCOMPARE(bars->rows().size(), 8);
        QCOMPARE(bars->rows().last().name, QStringLiteral("기타"));
    }

    void range_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("range");
        QTest::newRow("today") << StatsFixture::seoul(2025, 3, 12, 17) << "today"
                               << "3월 12일";
        QTest::newRow("this week on a Monday") << StatsFixture::seoul(2025, 3, 10, 9) << "thisWeek"
                                               << "3월 10일";
        QTest::newRow("this week over a month end") << StatsFixture::seoul(2025, 7, 5, 9) << "thisWeek"
                                                    << "6월 30일–7월 5일";
        QTest::newRow("last week in one month") << StatsFixture::seoul(2025, 3, 12, 9) << "lastWeek"
                                                << "3월 3일–9일";
    }

    void range()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, period);
        QFETCH(QString, range);
        StatsFixture fixture;
        fixture.now = now;
        fixture.settings->setValue("statsPeriod", period);
        Capture& started = fixture.start();
        StatsView view(&started, *fixture.journal, capturePolicy(&started));
        QCOMPARE(view.range(), range);
        QVERIFY(view.header()->metaLabel()->text().startsWith(range + QStringLiteral(" · 업무 시간(")));
    }

    void metaFollowsThePolicyWithoutReloading()
    {
        StatsFixture fixture;
        Capture& started = fixture.start();
        StatsView view(&started, *fixture.journal, capturePolicy(&started));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.stats().has_value());
        view.load();
        QSignalSpy loaded(&view, &StatsView::loaded);
        QCOMPARE(view.meta(),
            QStringLiteral("3월 12일 · 업무 시간(월~금 8:00–21:00)에 앞에 띄운 앱만 셉니다. 기록 안 함 앱과 자리 비운 "
                           "시간은 빠집니다."));
        fixture.capture->updatePolicy([](RecordingPolicy& policy) { policy.workDays = { 2, 4 }; });
        QVERIFY(view.header()->metaLabel()->text().contains(QStringLiteral("업무 시간(월·수 8:00–21:00)")));
        QCOMPARE(loaded.size(), 0);
    }

    // Off screen the page follows nothing; its next showing loads it, header and figures.
    void hiddenPageWaitsForItsShowing()
    {
        StatsFixture fixture;
        Capture& started = fixture.start();
        StatsView view(&started, *fixture.journal, capturePolicy(&started));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.stats().has_value());
        view.hide();
        const QString before = view.header()->metaLabel()->text();
        fixture.capture->updatePolicy([](RecordingPolicy& policy) { policy.workDays = { 2, 4 }; });
        QCOMPARE(view.header()->metaLabel()->text(), before);

        QSignalSpy loaded(&view, &StatsView::loaded);
        view.show();
        QTRY_COMPARE(loaded.size(), 1);
        QVERIFY(view.header()->metaLabel()->text().contains(QStringLiteral("업무 시간(월·수 8:00–21:00)")));
    }

    void theHeaderFollowsTheClockButTheFiguresWait()
    {
        StatsFixture fixture;
        fixture.start().save({ StatsFixture::app("Code", StatsFixture::seoul(2025, 3, 12, 9), 600) });
        StatsView view(fixture.capture.get(), *fixture.journal, capturePolicy(fixture.capture.get()));
        view.load();
        const UsageStats before = *view.stats();
        fixture.now = StatsFixture::seoul(2025, 3, 13, 0, 5);
        QTest::qWait(0);
        QVERIFY(QMetaObject::invokeMethod(&view, "refreshHeader"));
        QCOMPARE(view.range(), QStringLiteral("3월 13일"));
        QVERIFY(view.header()->metaLabel()->text().startsWith(QStringLiteral("3월 13일 · ")));
        QCOMPARE(*view.stats(), before);
    }

    // The days' partial results are kept, also for the page that the next arrival on it builds (in
    // a new window too, with a reader of its own); whatever changes the journal, the next load gives
    // what a computation from scratch over the period's events gives, and computes only the days
    // that changed.
    void keptDaysFollowTheJournal_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("computed");
        QTest::addColumn<bool>("newPage");
        for (const bool newPage : { false, true }) {
            const char* page = newPage ? ", a new page" : ", the same page";
            QTest::addRow("nothing%s", page) << "nothing" << 0 << newPage;
            QTest::addRow("a late write to Monday%s", page) << "late write" << 1 << newPage;
            QTest::addRow("a purge dropping Monday%s", page) << "purge" << 2 << newPage;
            QTest::addRow("everything deleted%s", page) << "delete all" << 3 << newPage;
            QTest::addRow("a new event today%s", page) << "today" << 1 << newPage;
            QTest::addRow("a minute later%s", page) << "minute" << 1 << newPage;
        }
    }

    void keptDaysFollowTheJournal()
    {
        QFETCH(QString, change);
        QFETCH(int, computed);
        QFETCH(bool, newPage);
        StatsFixture fixture;
        fixture.settings->setValue("statsPeriod", "thisWeek");
        Capture& capture = fixture.start();
        capture.store()->append(StatsFixture::workedDay(QDate(2025, 3, 10), 1));
        capture.store()->append(StatsFixture::workedDay(QDate(2025, 3, 11), 2));
        capture.save(StatsFixture::workedDay(QDate(2025, 3, 12), 3).mid(0, 4));
        // An evening stretch on Monday that crosses midnight belongs to Monday.
        capture.store()->append({ StatsFixture::app("Code", StatsFixture::seoul(2025, 3, 10, 23, 40), 2400, "web") });

        std::unique_ptr<JournalReader> otherJournal; // a new window's
        auto view = std::make_unique<StatsView>(&capture, *fixture.journal, capturePolicy(&capture));
        view->load();
        QCOMPARE(view->computedDays(), 3);
        const StatsHighlights* highlights = view->body()->findChild<StatsHighlights*>();
        QVERIFY(highlights);
        if (newPage)
            view.reset();

        if (change == "late write")
            capture.store()->append({ StatsFixture::app("Slack", StatsFixture::seoul(2025, 3, 10, 20), 900) });
        else if (change == "purge")
            capture.store()->purge(StatsFixture::seoul(2025, 3, 11, 0, 30));
        else if (change == "delete all")
            capture.store()->deleteAll();
        else if (change == "today")
            capture.save({ StatsFixture::app("Slack", StatsFixture::seoul(2025, 3, 12, 16), 600) });
        else if (change == "minute")
            fixture.now = fixture.now.addSecs(60);
        if (newPage) {
            // A new page whose days are in memory or kept has its figures within its showing: its
            // first frame is drawn with them, not with "불러오는 중…".
            otherJournal = captureJournal(capture);
            view = std::make_unique<StatsView>(&capture, *otherJournal, capturePolicy(&capture));
            view->show();
            QVERIFY(view->stats());
            QVERIFY(!view->body()->findChild<QLabel*>(QStringLiteral("statsLoadingText")));
        } else {
            view->load();
        }
        QCOMPARE(view->computedDays(), computed);

        QList<QList<ActivityEvent>> fresh;
        for (const QDateTime& day : view->days())
            fresh.append(TestAwait::await(fixture.journal->events(day)).events);
        QCOMPARE(*view->stats(), asShown(UsageStats::make(fresh), view->days(), *fixture.journal));
        // With nothing changed the page keeps what it shows.
        if (computed == 0 && !newPage)
            QCOMPARE(view->body()->findChild<StatsHighlights*>(), highlights);
    }

    // A write to a day after the workers read it but before the page took their result: the page
    // reads the day again instead of keeping what was read before the write.
    void aWriteDuringTheReadIsNotKept_data()
    {
        QTest::addColumn<QDate>("written");
        QTest::newRow("a closed day") << QDate(2025, 3, 10);
        QTest::newRow("today") << QDate(2025, 3, 12);
    }

    void aWriteDuringTheReadIsNotKept()
    {
        QFETCH(QDate, written);
        StatsFixture fixture;
        Capture& capture = fixture.start();
        capture.save({ StatsFixture::app("Code", StatsFixture::seoul(2025, 3, 12, 9), 600) });
        EventStore file = EventStore::open(fixture.home.filePath(QStringLiteral("journal.sqlite")));
        file.append(StatsFixture::workedDay(QDate(2025, 3, 10), 1));
        DayGates gates;
        JournalSources sources;
        sources.clock = [&capture] { return capture.now(); };
        sources.today = [&capture] { return capture.day(); };
        sources.todaySoFar = [&capture] { return QList<QList<ActivityEvent>> { capture.eventsSoFar() }; };
        sources.meetings = [&gates](QDateTime from, QDateTime to) { return gates.read(from, to); };
        JournalReader journal(file, *fixture.settings, std::move(sources));
        QVERIFY(journal.readsInBackground());
        StatsView view(&capture, journal, capturePolicy(&capture));

        QSignalSpy loaded(&view, &StatsView::loaded);
        const ActivityEvent late
            = StatsFixture::app("Slack", StatsFixture::seoul(written.year(), written.month(), written.day(), 8), 900);
        view.setPeriod(UsageStats::Period::thisWeek);
        // The write lands while the week's first day is read (its meetings held at their gate), before
        // the page has that answer.
        QTRY_VERIFY_WITH_TIMEOUT(gates.asked.contains(QDate(2025, 3, 10)), 20000);
        if (written == QDate(2025, 3, 12))
            capture.save({ late });
        else
            file.append({ late });
        for (QDate day(2025, 3, 10); day <= QDate(2025, 3, 16); day = day.addDays(1))
            gates.open(day);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 20000);

        const auto fresh = [&] {
            QList<QList<ActivityEvent>> days;
            for (const QDateTime& day : view.days())
                days.append(journal.isToday(day) ? capture.eventsSoFar() : file.events(day.addSecs(12 * 3600)));
            return asShown(UsageStats::make(days), view.days(), journal);
        };
        // Shown again with nothing changed since: what is kept is what the journal holds.
        fixture.now = fixture.now.addSecs(30);
        const int loads = int(loaded.size());
        view.load();
        QTRY_VERIFY_WITH_TIMEOUT(loaded.size() > loads, 5000);
        QCOMPARE(*view.stats(), fresh());
    }

    // A window works the period's closed days out ahead: the statistics page's first showing then
    // works out today alone and shows what a computation over the period's events gives. A day
    // written to while it was read ahead is not kept, and the page reads it again; a page shown
    // while the days are worked out ahead waits for them instead of working them out again.
    void closedDaysWorkedOutAhead_data()
    {
        QTest::addColumn<bool>("writtenMeanwhile");
        QTest::addColumn<bool>("shownMeanwhile");
        QTest::addColumn<int>("computed");
        QTest::addColumn<int>("reads");
        QTest::newRow("nothing meanwhile") << false << false << 1 << 1;
        QTest::newRow("a write to Monday meanwhile") << true << false << 2 << 2;
        QTest::newRow("the page shown meanwhile") << false << true << 1 << 1;
    }

    void closedDaysWorkedOutAhead()
    {
        QFETCH(bool, writtenMeanwhile);
        QFETCH(bool, shownMeanwhile);
        QFETCH(int, computed);
        QFETCH(int, reads);
        StatsFixture fixture;
        fixture.settings->setValue("statsPeriod", "thisWeek");
        Capture& capture = fixture.start();
        capture.save({ StatsFixture::app("Code", StatsFixture::seoul(2025, 3, 12, 9), 600) });
        EventStore file = EventStore::open(fixture.home.filePath(QStringLiteral("journal.sqlite")));
        file.append(StatsFixture::workedDay(QDate(2025, 3, 10), 1));
        file.append(StatsFixture::workedDay(QDate(2025, 3, 11), 2));
        JournalSources sources;
        sources.clock = [&capture] { return capture.now(); };
        sources.today = [&capture] { return capture.day(); };
        sources.todaySoFar = [&capture] { return QList<QList<ActivityEvent>> { capture.eventsSoFar() }; };
        // The closed days' reads wait at their gates, so the work ahead is still under way when the
        // page is made; today's read goes through.
        DayGates gates;
        gates.open(QDate(2025, 3, 12));
        sources.meetings = [&gates](QDateTime from, QDateTime to) { return gates.read(from, to); };
        JournalReader journal(file, *fixture.settings, std::move(sources));
        StatsKeep& keep = StatsKeep::of(capture, &file.changes());
        const QDateTime monday = StatsFixture::seoul(2025, 3, 10, 0);
        const QDateTime tuesday = StatsFixture::seoul(2025, 3, 11, 0);

        StatsView::workOutAhead(&capture, journal);
        QVERIFY(keep.workingAhead());
        // Written while the closed days' reads wait at their gates: whichever of them finishes first,
        // and whether its result comes by an event or at once, Monday's was under way.
        if (writtenMeanwhile)
            file.append({ StatsFixture::app("Slack", StatsFixture::seoul(2025, 3, 10, 20), 900) });
        StatsView view(&capture, journal, capturePolicy(&capture));
        QSignalSpy loaded(&view, &StatsView::loaded);
        if (shownMeanwhile)
            view.load();
        gates.open(QDate(2025, 3, 10));
        gates.open(QDate(2025, 3, 11));
        if (!shownMeanwhile) {
            QTRY_VERIFY_WITH_TIMEOUT(!keep.workingAhead(), 5000);
            QVERIFY(keep.closedDays().holds(tuesday));
            QCOMPARE(keep.closedDays().holds(monday), !writtenMeanwhile);
            view.load();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 5000);
        QCOMPARE(view.computedDays(), computed);
        // The closed days are read once ahead, and again by the page only where a write reached them.
        QCOMPARE(gates.asked.count(QDate(2025, 3, 10)), reads);
        const UsageStats expected
            = asShown(UsageStats::make({ file.events(StatsFixture::seoul(2025, 3, 10, 12)),
                          file.events(StatsFixture::seoul(2025, 3, 11, 12)), capture.eventsSoFar() }),
                view.days(), journal);
        QCOMPARE(*view.stats(), expected);
    }

    // Over a journal in a file the past days are worked out on a worker: the page waits
    // meanwhile, then shows what a computation over the period's events gives.
    void aJournalInAFileIsWorkedOutInTheBackground()
    {
        StatsFixture fixture;
        Capture& capture = fixture.start();
        capture.save({ StatsFixture::app("Code", StatsFixture::seoul(2025, 3, 12, 9), 600) });
        EventStore file = EventStore::open(fixture.home.filePath(QStringLiteral("journal.sqlite")));
        file.append(StatsFixture::workedDay(QDate(2025, 3, 10), 1));
        file.append(StatsFixture::workedDay(QDate(2025, 3, 11), 2));
        ActivityEvent meeting = StatsFixture::app("Zoom", StatsFixture::seoul(2025, 3, 11, 10), 1800);
        meeting.kind = ActivityEvent::Kind::calendar;
        DayGates gates;
        gates.meetings = { meeting };
        JournalSources sources;
        sources.clock = [&capture] { return capture.now(); };
        sources.today = [&capture] { return capture.day(); };
        sources.todaySoFar = [&capture] { return QList<QList<ActivityEvent>> { capture.eventsSoFar() }; };
        sources.meetings = [&gates](QDateTime from, QDateTime to) { return gates.read(from, to); };
        JournalReader journal(file, *fixture.settings, std::move(sources));
        QVERIFY(journal.readsInBackground());

        StatsView view(&capture, journal, capturePolicy(&capture));
        QSignalSpy loaded(&view, &StatsView::loaded);
        view.setPeriod(UsageStats::Period::thisWeek);
        QVERIFY(!view.stats());
        QVERIFY(view.body()->findChild<QLabel*>(QStringLiteral("statsLoadingText")));
        // The week's calendar read holds the load until now; the days may then be worked out
        // before the gate's opening returns.
        gates.open(QDate(2025, 3, 10));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
        QCOMPARE(view.computedDays(), 3);
        QList<ActivityEvent> tuesday = file.events(StatsFixture::seoul(2025, 3, 11, 12));
        tuesday.append(meeting);
        const UsageStats expected = asShown(
            UsageStats::make({ file.events(StatsFixture::seoul(2025, 3, 10, 12)), tuesday, capture.eventsSoFar() }),
            view.days(), journal);
        QCOMPARE(*view.stats(), expected);
        QVERIFY(view.body()->findChild<StatsHighlights*>());

        // A heavy day, then a switch: today alone is worked out aside as well, the page showing the
        // figures today had before meanwhile (not "불러오는 중…"), then the new ones.
        const UsageStats before = UsageStats::make({ capture.eventsSoFar() });
        QList<ActivityEvent> heavy;
        for (int i = 0; i < 20'000; ++i) {
            heavy.append(StatsFixture::app(
                i % 2 ? QStringLiteral("Slack") : QStringLiteral("Code"), StatsFixture::seoul(2025, 3, 12, 10), 1));
            heavy.last().start = heavy.last().start.addMSecs(i);
            heavy.last().end = heavy.last().start.addMSecs(1);
        }
        capture.save(heavy);
        fixture.now = fixture.now.addSecs(120);
        loaded.clear();
        view.setPeriod(UsageStats::Period::today);
        QCOMPARE(loaded.count(), 0);
        QVERIFY(!view.body()->findChild<QLabel*>(QStringLiteral("statsLoadingText")));
        QVERIFY(view.stats());
        QCOMPARE(*view.stats(), before);
        QVERIFY(view.body()->findChild<StatsHighlights*>());
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
        QCOMPARE(*view.stats(), UsageStats::make({ capture.eventsSoFar() }));
        QVERIFY(*view.stats() != before);
    }

    void showingAgainKeepsTheBody()
    {
        StatsFixture fixture;
        fixture.settings->setValue("statsPeriod", "lastWeek");
        Capture& capture = fixture.start();
        capture.store()->append(StatsFixture::workedDay(QDate(2025, 3, 4), 1));
        StatsView view(&capture, *fixture.journal, capturePolicy(&capture));
        QSignalSpy loaded(&view, &StatsView::loaded);
        view.show();
        QTRY_COMPARE(loaded.size(), 1);
        QCOMPARE(view.computedDays(), 7);
        const StatsHighlights* highlights = view.body()->findChild<StatsHighlights*>();
        view.hide();
        view.show();
        QTRY_COMPARE(loaded.size(), 2);
        QCOMPARE(view.computedDays(), 0);
        QCOMPARE(view.body()->findChild<StatsHighlights*>(), highlights);
        // Switching to this week and back computes this week's days only.
        segment(view, "이번 주")->click();
        QCOMPARE(view.computedDays(), 3);
        segment(view, "지난 주")->click();
        QCOMPARE(view.computedDays(), 0);
    }

    // The page at the main window's default size (its detail column beside the sidebar) and whole,
    // for today, this week and last week, light and dark, written as PNG files to be looked at.
    void renders_data()
    {
        QTest::addColumn<QString>("period");
        QTest::addColumn<bool>("dark");
        for (const char* period : { "today", "thisWeek", "lastWeek" }) {
            QTest::newRow(qPrintable(QStringLiteral("%1-light").arg(period))) << period << false;
            QTest::newRow(qPrintable(QStringLiteral("%1-dark").arg(period))) << period << true;
        }
    }

    void renders()
    {
        QFETCH(QString, period);
        QFETCH(bool, dark);
        StatsFixture fixture;
        fixture.now = StatsFixture::seoul(2025, 3, 14, 17, 30);
        fixture.settings->setValue("statsPeriod", period);
        Capture& capture = fixture.start();
        for (int d = 3; d <= 13; ++d) {
            const QDate date(2025, 3, d);
            if (date.dayOfWeek() <= 5)
                capture.store()->append(StatsFixture::workedDay(date, d % 5));
        }
        capture.save(StatsFixture::workedDay(QDate(2025, 3, 14), 4));

        StatsView view(&capture, *fixture.journal, capturePolicy(&capture));
        if (dark)
            view.setPalette(ViewSetup::darkPalette());
        view.resize(960 - 211, 700);
        QSignalSpy loaded(&view, &StatsView::loaded);
        view.show();
        QTRY_COMPARE(loaded.size(), 1);

        auto* when = view.body()->findChild<StatsWhen*>();
        QVERIFY(when);
        QCOMPARE(when->showsHeatmap(), period != QLatin1String("today"));
        if (when->showsHeatmap())
            QCOMPARE(StatsWhen::hours(*view.stats()), std::make_pair(8, 21));
        // What does not fit yet: the widgets added to the shown page are laid out once the event
        // loop answers the layout requests their adding posted.
        auto* scroll = view.findChild<QScrollArea*>();
        const auto misfit = [&]() -> QString {
            if (scroll->widget()->width() != scroll->viewport()->width())
                return QStringLiteral("the scrolled column");
            // Every cell of the hours shown lies inside the section.
            if (when->showsHeatmap() && !when->rect().contains(when->cellRect(when->dayLines() - 1, 21)))
                return QStringLiteral("the heatmap's last cell");
            for (auto* widget : view.body()->findChildren<QWidget*>()) {
                if (widget->isVisible() && widget->parentWidget() == view.body()
                    && widget->width() < widget->minimumSizeHint().width())
                    return QString::fromLatin1(widget->metaObject()->className());
            }
            return {};
        };
        QTRY_COMPARE(misfit(), QString());

        QVERIFY(RenderOutput::save(view.grab().toImage(), this, period, dark));
        QVERIFY(RenderOutput::save(scroll->widget()->grab().toImage(), this, period + QStringLiteral("-whole"), dark));
    }
};

TALLYDAY_TEST(StatsViewTest)
#include "StatsViewTest.moc"

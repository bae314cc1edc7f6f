/*
 * Checks the tray popover and its parts against a fixture capture whose clock the tests set by
 * hand. Block rows, the today chart and the pause menu are checked for the texts, sizes and
 * actions they derive from recorded events. MenuView takes the capture, a callback that opens a
 * screen, an optional updater, a clock function and, in one test, page factories. Most tests save
 * events or change the clock first, then build a view, or call refresh or show on one, because the
 * view reads the capture when it draws. Some tests wait with QTRY because the capture, the
 * block-cutting worker or the journal retry finish asynchronously.
 */
#include "BarPalettes.h"
#include "ForeignLock.h"
#include "TestRegistry.h"

#include "ShellFixture.h"
#include "core/DailyDraft.h"
#include "core/Sessionizer.h"
#include "shell/MenuView.h"
#include "shell/StatusDot.h"
#include "shell/Updater.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Builds one event lasting the given seconds from start; a name fills both the application name
// and a bundle identifier with a fixed prefix, and a missing name or title leaves those fields
// empty.
ActivityEvent makeEvent(ActivityEvent::Kind kind, const QDateTime& start, int seconds, const char* name = nullptr,
    const char* title = nullptr)
{
    ActivityEvent e;
    e.kind = kind;
    e.start = start;
    e.end = start.addSecs(seconds);
    if (name) {
        e.appName = QString::fromUtf8(name);
        // The identifier is derived from the name, so rows that fall back to the identifier still
        // differ per application.
        e.appBundleID = QStringLiteral("test.") + QString::fromUtf8(name);
    }
    if (title)
        e.title = QString::fromUtf8(title);
    return e;
}

// Every block starts at nine in the fixture's day and lasts whole minutes, so a row's length text
// comes only from the minutes given here.
WorkBlock block(WorkBlock::Flow flow, int minutes, QList<ActivityEvent> events)
{
    const QDateTime start = ShellFixture::at(9);
    return WorkBlock { flow, start, start.addSecs(minutes * 60), std::move(events) };
}

QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    // Separators are wrapped in brackets so a menu's section title can be told apart from a
    // pressable action with the same text.
    for (QAction* action : menu->actions())
        texts.append(
            action->isSeparator() ? QStringLiteral("[") + action->text() + QStringLiteral("]") : action->text());
    return texts;
}

// Returns the first non-separator action with exactly this text, or null, so a section title never
// stands in for an action.
QAction* action(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text && !a->isSeparator())
            return a;
    }
    return nullptr;
}

} // namespace

// Lets WorkBlock travel through QFETCH as a data column.
Q_DECLARE_METATYPE(WorkBlock)

class MenuViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a block with the name and detail that BlockRow must derive; a detail of none
    // is compared as the literal placeholder used in the test body.
    void blockRowTexts_data()
    {
        using Kind = ActivityEvent::Kind;
        const QDateTime t = ShellFixture::at(9);
        QTest::addColumn<WorkBlock>("block");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("detail");
        // A meeting's detail is only its length, even though its calendar event carries a title.
        QTest::newRow("meeting: only its length") << block(
            WorkBlock::Flow::meeting("주간 회의"), 30, { makeEvent(Kind::calendar, t, 1800, nullptr, "주간 회의") })
                                                  << "회의 · 주간 회의"
                                                  << "30분";
        // Applications appear once each in the order first seen (Xcode at 0s, Safari at 600s,
        // Xcode again at 1200s ignored), the two commit events give a count of 2, and 45 minutes
        // is the block length.
        QTest::newRow("project: applications first seen, commits, length")
            << block(WorkBlock::Flow::project("tallyday"), 45,
                   { makeEvent(Kind::app, t, 600, "Xcode"), makeEvent(Kind::app, t.addSecs(600), 600, "Safari"),
                       makeEvent(Kind::commit, t.addSecs(900), 0), makeEvent(Kind::app, t.addSecs(1200), 600, "Xcode"),
                       makeEvent(Kind::commit, t.addSecs(1500), 0) })
            << "tallyday"
            << "Xcode, Safari · 커밋 2 · 45분";
        // The note event comes first but has no name, so the name and title come from the window
        // event after it.
        QTest::newRow("application: its name and first window title") << block(WorkBlock::Flow::app("test.Terminal"),
            20, { makeEvent(Kind::note, t, 0), makeEvent(Kind::window, t, 1200, "Terminal", "빌드 로그") })
                                                                      << "Terminal"
                                                                      << "빌드 로그 · 20분";
        // With no named event the block's identifier is shown as its name and the detail holds
        // only the length.
        QTest::newRow("application without names: the identifier, no title")
            << block(WorkBlock::Flow::app("org.example.Tool"), 5, { makeEvent(Kind::app, t, 300) })
            << "org.example.Tool"
            << "5분";
        // Ninety minutes is shown as one hour and thirty minutes, after the agent's application
        // name.
        QTest::newRow("agent: its applications")
            << block(WorkBlock::Flow::agent("api"), 90, { makeEvent(Kind::agent, t, 0, "Claude Code") })
            << "에이전트 · api"
            << "Claude Code · 1시간 30분";
    }

    void blockRowTexts()
    {
        QFETCH(WorkBlock, block);
        QFETCH(QString, name);
        QFETCH(QString, detail);
        QCOMPARE(BlockRow::name(block), name);
        // A missing detail becomes the placeholder, so a row that expects a detail fails instead
        // of comparing empty text.
        QCOMPARE(BlockRow::detail(block).value_or(QStringLiteral("<none>")), detail);
        // The widget must show the same texts as the static helpers, so both paths are checked on
        // one block.
        BlockRow row(block);
        QCOMPARE(row.nameLabel()->text(), name);
        QCOMPARE(row.detailLabel()->text(), detail);
    }

    void blockEndingBeforeItStartsShowsItsStart()
    {
        WorkBlock backwards = block(WorkBlock::Flow::project("p"), 10, {});
        // Swapping start and end gives a block that ends before it starts; the range then falls
        // back to the start time alone.
        std::swap(backwards.start, backwards.end);
        QCOMPARE(BlockRow::timeRange(backwards, QLocale::c()),
            QLocale::c().toString(backwards.start.toLocalTime().time(), QLocale::ShortFormat));
    }

    // Seconds become chart labels: 8100s is 2h15 in the compact form, 7200s is a whole two hours
    // with the full unit, and 2700s is 45 minutes.
    void chartLabels_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("label");
        QTest::newRow("hours and minutes") << 8100.0 << "2h15분";
        QTest::newRow("whole hours keep their unit") << 7200.0 << "2시간";
        QTest::newRow("minutes") << 2700.0 << "45분";
    }

    void chartLabels()
    {
        QFETCH(double, seconds);
        QFETCH(QString, label);
        QCOMPARE(TodayAppChart::label(seconds), label);
    }

    void emptyDay()
    {
        // No events are saved, so the view has an empty-state label and builds neither the chart
        // nor the block list.
        ShellFixture fixture;
        MenuView view(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        QVERIFY(view.emptyLabel());
        QCOMPARE(view.emptyLabel()->text(), QStringLiteral("아직 기록이 없습니다"));
        QVERIFY(!view.chart());
        QVERIFY(!view.blockList());
    }

    void blocksWithoutAMinuteHaveNoChart()
    {
        ShellFixture fixture;
        fixture.now = ShellFixture::at(12);
        // One application use of 50 seconds makes one block row but less than a minute of usage,
        // too little for the chart.
        fixture.capture->save({ ShellFixture::app("Short", ShellFixture::at(9), 50) });
        MenuView view(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        QVERIFY(!view.emptyLabel());
        QVERIFY(!view.chart());
        QVERIFY(view.blockList());
        QCOMPARE(view.blockRows().size(), 1);
        // One row gives a list height of 40, the per-row height checked in blockListHeight.
        QCOMPARE(view.blockList()->height(), 40);
    }

    void chartShowsTheSevenLongest()
    {
        ShellFixture fixture;
        fixture.now = ShellFixture::at(18, 30);
        QList<ActivityEvent> events;
        QDateTime start = ShellFixture::at(8);
        // Ten applications used back to back for 1 to 10 minutes, so App9 is longest and App0
        // shortest.
        for (int i = 0; i < 10; ++i) {
            events.append(ShellFixture::app(QStringLiteral("App%1").arg(i), start, 60 * (i + 1), QStringLiteral("p")));
            start = start.addSecs(60 * (i + 1));
        }
        fixture.capture->save(events);
        int opened = 0;
        MenuView view(
            fixture.capture.get(), [&opened](Screen s) { opened += s == Screen::stats; }, nullptr,
            [&fixture] { return fixture.now; });
        QVERIFY(view.chart());
        QStringList names;
        for (const auto& row : view.chart()->shownRows())
            names.append(row.name);
        // Only the seven longest are charted, longest first, so App2 through App0 are dropped.
        QCOMPARE(names, (QStringList { "App9", "App8", "App7", "App6", "App5", "App4", "App3" }));
        // A bar equal to the longest is 84 high; one second out of 600 still gets 4, so a tiny
        // share stays visible.
        QCOMPARE(TodayAppChart::barHeight(600, 600), 84.0);
        QCOMPARE(TodayAppChart::barHeight(1, 600), 4.0);
        // The chart is given the popover width before clicking, so the click point lands inside a
        // bar column.
        view.chart()->resize(292, view.chart()->height());
        QTest::mouseClick(view.chart(), Qt::LeftButton, {}, QPoint(10, 100));
        // The callback counts only stats requests, so exactly one means the click opened the stats
        // screen and nothing else.
        QCOMPARE(opened, 1);
    }

    // Each bar of today's chart stands out at 3:1 or more against the popover it is drawn on, in
    // light and dark palettes: the four ranked applications and the grey of the later ones.
    void chartBarsStandOut_data()
    {
        // One row per palette and per column: the first four ranked colours and the fifth, which
        // uses the shared colour of later applications.
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<int>("column");
        const char* const columns[] = { "first", "second", "third", "fourth", "fifth" };
        for (const auto& [name, palette] : barPalettes())
            for (int column = 0; column < 5; ++column)
                QTest::addRow("%s: %s", qPrintable(name), columns[column]) << palette << column;
    }
    void chartBarsStandOut()
    {
        QFETCH(QPalette, palette);
        QFETCH(int, column);
        UsageStats stats;
        // Seven applications from 3600s down by 400s each, so every column from first to fifth has
        // a bar.
        for (int i = 0; i < 7; ++i)
            stats.apps.append({ QStringLiteral("App%1").arg(i), 3600.0 - 400 * i });
        TodayAppChart chart(stats, [] {});
        chart.setPalette(palette);
        chart.resize(292, chart.height());
        const QImage picture = chart.grab().toImage();
        const QRectF bar = chart.barRect(column);
        // The bar's centre pixel is its fill colour in the grabbed image.
        const QColor fill = picture.pixelColor(bar.center().toPoint());
        // Beside the bar, inside its column: the popover's window.
        const QColor background = picture.pixelColor(int(bar.left()) - 3, int(bar.center().y()));
        // The sampled background must be exactly the palette's window colour, or the contrast
        // would be measured against the wrong surface.
        QCOMPARE(background.rgb(), palette.color(QPalette::Window).rgb());
        const double contrast = Color::contrast(fill, background);
        // Three to one is the lowest contrast accepted; the failure message prints both colours
        // and the ratio.
        QVERIFY2(contrast >= 3.0,
            qPrintable(QStringLiteral("%1 on %2: %3:1").arg(fill.name(), background.name()).arg(contrast, 0, 'f', 2)));
    }

    // A day of hundreds of meetings shows a page of them, and a row under it that shows the next
    // page when pressed, until every meeting is shown; the row looks pressable (the link colour,
    // the hand), not like a line of text.
    void aDayOfManyMeetingsIsShownAPageAtATime()
    {
        ShellFixture fixture;
        fixture.now = ShellFixture::at(18, 30);
        QList<ActivityEvent> meetings;
        // 120 ten-minute meetings starting five minutes apart, numbered so their order can be
        // checked.
        for (int i = 0; i < 120; ++i) {
            ActivityEvent meeting
                = makeEvent(ActivityEvent::Kind::calendar, ShellFixture::at(8).addSecs(i * 300), 600, nullptr, "회의");
            meeting.title = QStringLiteral("회의 %1").arg(i);
            meetings.append(meeting);
        }
        fixture.capture->calendarSource().fixed = meetings;
        // Meetings come from the calendar source only after a tick, and loading may finish later,
        // so the count is awaited before building the view.
        fixture.capture->tick();
        QTRY_COMPARE(fixture.capture->meetings().size(), 120);
        MenuView view(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        auto* more = view.findChild<QPushButton*>(QStringLiteral("moreBlocks"));
        QVERIFY(more);
        // The first page holds 50 rows, the last being meeting 49.
        QCOMPARE(view.blockRows().size(), 50);
        QCOMPARE(view.blockRows().last()->nameLabel()->text(), QStringLiteral("회의 · 회의 49"));
        // The button counts the meetings not yet shown: 120 minus 50 is 70.
        QCOMPARE(more->text(), QStringLiteral("70건 더"));
        QVERIFY(!more->isHidden());
        QCOMPARE(more->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(more->palette().color(QPalette::ButtonText), view.palette().color(QPalette::Link));
        // Each press adds up to 50 more rows: 100 shown and 20 left, then all 120 with the button
        // hidden.
        more->click();
        QCOMPARE(view.blockRows().size(), 100);
        QCOMPARE(more->text(), QStringLiteral("20건 더"));
        more->click();
        QCOMPARE(view.blockRows().size(), 120);
        QVERIFY(more->isHidden());
        // In the order of their starts.
        const auto* rows = static_cast<QVBoxLayout*>(view.blockList()->widget()->layout());
        // Rows at the start, a page boundary and the end are checked against the meeting number,
        // so pages are appended in start order.
        for (int i : { 0, 50, 119 })
            QCOMPARE(qobject_cast<BlockRow*>(rows->itemAt(i)->widget())->nameLabel()->text(),
                QStringLiteral("회의 · 회의 %1").arg(i));
    }

    // A day of thousands of events is cut into blocks on a worker, not on the window's thread
    // where a click would wait for it: the popover shows the blocks (and the agents' time) once
    // the worker is done, and a change of the day meanwhile is shown after them.
    void aLargeDayIsCutIntoBlocksOnAWorker()
    {
        ShellFixture fixture;
        fixture.now = ShellFixture::at(20);
        QList<ActivityEvent> day;
        // Exactly the event count from which DailyDraft cuts off the window's thread, alternating
        // two applications every 15 seconds.
        for (int i = 0; i < int(DailyDraft::offThreadFrom); ++i)
            day.append(ShellFixture::app(
                i % 2 ? QStringLiteral("Editor") : QStringLiteral("Browser"), ShellFixture::at(8).addSecs(i * 15), 15));
        // An agent event of 30 minutes so the status line must mention agent time once the worker
        // finishes.
        day.append(makeEvent(ActivityEvent::Kind::agent, ShellFixture::at(9), 1800, nullptr, "Claude Code"));
        fixture.capture->save(day);
        MenuView view(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        // Right after construction there must be no rows; rows already present would mean the cut
        // ran synchronously.
        QVERIFY2(view.blockRows().isEmpty(), "the day was cut on the window's thread");
        QTRY_VERIFY_WITH_TIMEOUT(!view.blockRows().isEmpty(), 20000);
        // The view's first row must match a synchronous cut of the same events.
        const QList<WorkBlock> expected = Sessionizer::blocks(fixture.capture->eventsSoFar());
        QCOMPARE(view.blockRows().first()->nameLabel()->text(), BlockRow::name(expected.first()));
        QVERIFY(view.chart());
        QVERIFY(view.todayLabel()->text().contains(QStringLiteral("에이전트")));

        // The day grows while it is being cut: what grew is shown once the second cut is done.
        view.refresh();
        // Saved between two refreshes so the second refresh sees the new event while an earlier
        // cut may still be running; the last row must eventually show it.
        fixture.capture->save({ ShellFixture::app(QStringLiteral("Late"), ShellFixture::at(19), 1200) });
        view.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!view.blockRows().isEmpty()
                && view.blockRows().last()->nameLabel()->text().contains(QStringLiteral("Late")),
            20000);
    }

    void blockListHeight()
    {
        // 40 per row, capped at 200, so five rows and six rows give the same height.
        QCOMPARE(MenuView::blockListHeight(1), 40);
        QCOMPARE(MenuView::blockListHeight(5), 200);
        QCOMPARE(MenuView::blockListHeight(6), 200);
    }

    void eveningEditorFromSix()
    {
        ShellFixture fixture;
        // One minute before six: the evening editor must not exist yet.
        fixture.now = ShellFixture::at(17, 59);
        int made = 0;
        QDateTime madeFor;
        QPointer<QWidget> first;
        int opened = -1;
        PageFactories pages = PageFactories::standard();
        // The factory records each call and its day, and returns a button that calls the
        // open-window callback so the test can press it.
        pages.eveningEditor = [&](Capture&, JournalReader&, const QDateTime& day, std::function<void()> openWindow) {
            ++made;
            madeFor = day;
            auto* button = new QPushButton(QStringLiteral("draft"));
            QObject::connect(button, &QPushButton::clicked, button, openWindow);
            return static_cast<QWidget*>(button);
        };
        MenuView view(
            fixture.capture.get(), [&opened](Screen s) { opened = int(s); }, nullptr,
            [&fixture] { return fixture.now; }, pages);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(made, 0);
        QVERIFY(!view.draft());

        // At six the next refresh makes the editor once, for the current time.
        fixture.now = ShellFixture::at(18, 0);
        view.refresh();
        QCOMPARE(made, 1);
        QCOMPARE(madeFor, fixture.now);
        QVERIFY(view.draft() && view.draft()->isVisible());
        first = view.draft();
        view.refresh(); // still evening: the same editor
        QCOMPARE(made, 1);

        // Pressing the editor's button must ask the view to open the daily screen.
        static_cast<QPushButton*>(view.draft())->click();
        QCOMPARE(opened, int(Screen::daily));

        // Coming on screen again makes a fresh editor.
        view.hide();
        // Hiding and showing rebuilds the editor: a second one is made and the first is deleted,
        // so the QPointer goes null.
        view.show();
        QCOMPARE(made, 2);
        QVERIFY(first.isNull());

        // Past midnight the evening is over.
        fixture.now = ShellFixture::at(23, 59).addSecs(120);
        // 23:59 plus two minutes is past midnight, so refresh removes the editor.
        view.refresh();
        QVERIFY(!view.draft());
    }

    void pauseMenu()
    {
        ShellFixture fixture;
        MenuView view(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        // Texts are checked after show because the popover redraws only when on screen.
        view.show(); // a hidden popover is drawn again only when it comes on screen
        QCOMPARE(view.pauseButton()->text(), QStringLiteral("기록 중"));
        // While recording, the menu has a section title and three durations.
        QCOMPARE(actionTexts(view.pauseMenu()), (QStringList { "[일시정지]", "30분", "1시간", "오늘" }));

        action(view.pauseMenu(), QStringLiteral("1시간"))->trigger();
        // The one-hour pause ends one hour after the fixture's clock, and the button shows the
        // status text for that pause.
        QCOMPARE(fixture.capture->status(), CaptureStatus::paused(fixture.now.addSecs(3600)));
        QCOMPARE(view.pauseButton()->text(), MenuView::statusText(fixture.capture->status()));
        // A paused capture turns the status dot to this fixed colour.
        QCOMPARE(view.statusDot()->colour(), QColor(255, 149, 0));
        // While paused the menu holds only the resume action.
        QCOMPARE(actionTexts(view.pauseMenu()), QStringList { "다시 기록" });

        action(view.pauseMenu(), QStringLiteral("다시 기록"))->trigger();
        QVERIFY(fixture.capture->status().kind != CaptureStatus::Case::paused);

        action(view.pauseMenu(), QStringLiteral("30분"))->trigger();
        QCOMPARE(fixture.capture->status(), CaptureStatus::paused(fixture.now.addSecs(1800)));
        // Resuming before the next pause, so each pause starts from recording.
        action(view.pauseMenu(), QStringLiteral("다시 기록"))->trigger();

        // The today choice pauses until a fixed local midnight, compared in UTC.
        action(view.pauseMenu(), QStringLiteral("오늘"))->trigger();
        QCOMPARE(fixture.capture->status(),
            CaptureStatus::paused(QDateTime(QDate(2025, 3, 13), QTime(0, 0), QTimeZone("Asia/Seoul")).toUTC()));
    }

    // The popover as a window of its own (where there is no tray) keeps its height while it draws
    // its content again: it never shrinks for a moment to a size that cuts its content.
    void aWindowKeepsItsHeightWhileDrawnAgain()
    {
        ShellFixture fixture;
        MenuView view(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        // As a top-level window the view has no tray to size it, so its own height is what is
        // checked.
        view.setWindowFlags(Qt::Window);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        const int height = view.height();
        QList<int> heights;
        // Records the height of every resize event the view receives while it is filtered.
        struct Sizes : QObject {
            QList<int>* seen;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Resize)
                    seen->append(static_cast<QResizeEvent*>(event)->size().height());
                return false;
            }
        } sizes;
        sizes.seen = &heights;
        view.installEventFilter(&sizes);
        for (int i = 0; i < 3; ++i) {
            view.refresh();
            QCoreApplication::processEvents();
        }
        view.removeEventFilter(&sizes);
        QCOMPARE(view.height(), height);
        // Any resize at all fails, even one back to the same height, and the message gives the
        // first height seen.
        QVERIFY2(heights.isEmpty(), qPrintable(QStringLiteral("resized to %1").arg(QString::number(heights.value(0)))));
    }

    // No work day chosen: the popover says recording is off every day, where an ordinary evening
    // says only that it is not work time.
    void noWorkDaySaysRecordingIsOff()
    {
        ShellFixture fixture;
        // Clearing the work days and ticking turns the status to off hours, checked before the
        // view is built.
        fixture.capture->updatePolicy([](RecordingPolicy& policy) { policy.workDays.clear(); });
        fixture.capture->tick();
        QCOMPARE(fixture.capture->status().kind, CaptureStatus::Case::offHours);
        MenuView view(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        view.show();
        QCOMPARE(view.pauseButton()->text(), QStringLiteral("기록 꺼짐 · 업무일 없음"));
        QStringList shown;
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (label->isVisible())
                shown << label->text();
        // The explanation is searched among visible labels only, and a failure prints every
        // visible text.
        QVERIFY2(shown.contains(QStringLiteral("업무일을 하나도 고르지 않아 어느 날에도 기록하지 않습니다. 설정 › "
                                               "기록에서 업무일을 고르세요.")),
            qPrintable(shown.join(u'|')));
        // A work day again: the ordinary words.
        fixture.capture->updatePolicy([](RecordingPolicy& policy) { policy.workDays = { 4 }; });
        // With one work day again the button text changes, possibly after a later redraw, hence
        // the wait.
        fixture.capture->tick();
        QTRY_VERIFY(view.pauseButton()->text() != QStringLiteral("기록 꺼짐 · 업무일 없음"));
    }

    void statusLineWithoutAgentTime()
    {
        ShellFixture fixture;
        fixture.now = ShellFixture::at(11);
        // Three hours and twenty minutes of one application and no agent event.
        fixture.capture->save({ ShellFixture::app("Editor", ShellFixture::at(9), 3 * 3600 + 1200) });
        MenuView view(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        // The line is the today prefix and the recorded duration, with no agent part.
        QCOMPARE(
            view.todayLabel()->text(), QStringLiteral("오늘 ") + MenuView::duration(fixture.capture->recordedTime()));
        QVERIFY(!view.todayLabel()->text().contains(QStringLiteral("에이전트")));
    }

    // A journal another program held locked at the start is tried again with growing pauses (up
    // to minutes); the lock gone, opening the popover tries it at once, and the status and its line
    // say what holds now instead of a failure that is over.
    void openingThePopoverTriesALockedJournalAtOnce()
    {
        ShellFixture fixture;
        const QString path = fixture.home.filePath(QStringLiteral("tallyday.sqlite"));
        // The journal file gets one event before another program locks it.
        EventStore::open(path).append({ ShellFixture::app("Editor", ShellFixture::at(9), 600) });
        auto lock = std::make_unique<ForeignLock>(path);
        QVERIFY(lock->held());
        // Preparing the journal in the background fails while the lock is held, so the capture
        // starts with a busy failure and no store.
        auto preparing = PreparedJournal::prepareInBackground(fixture.now, path);
        QTRY_VERIFY_WITH_TIMEOUT(preparing.isFinished(), 15000);
        CaptureEnvironment environment = fixture.environment();
        environment.prepared = preparing.result();
        Capture capture(std::nullopt, environment);
        QCOMPARE(capture.status(), CaptureStatus::failing(CaptureStatus::Failure::busy));
        MenuView view(&capture, {}, nullptr, [&fixture] { return fixture.now; });
        // The lock is dropped before the view is shown, so only the retry timing decides when the
        // store opens.
        lock.reset();
        // A second later, within the first pause, the user opens the popover.
        fixture.now = fixture.now.addSecs(1);
        // Showing the popover one second later must retry at once instead of waiting out the
        // pause.
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(capture.store().has_value(), 10000);
        // Once the store opens, the status and last error must no longer report the old failure.
        QVERIFY(capture.status().kind != CaptureStatus::Case::failing);
        QVERIFY(!capture.lastError());
    }

    void updateBanner()
    {
        ShellFixture fixture;
        Updater::Configuration configuration;
        configuration.publicKey = QStringLiteral("a2V5");
        configuration.activate = [] {};
        Updater updater(configuration);
        updater.start();
        MenuView view(fixture.capture.get(), {}, &updater, [&fixture] { return fixture.now; });
        // The banner stays hidden until the updater reports an update.
        QVERIFY(view.updateBanner()->isHidden());

        UpdateItem item;
        item.version = item.displayVersion = QStringLiteral("1.2");
        // Emitting the controller's signals directly shows the banner with the version, then
        // changes its text once the update is ready to install.
        Q_EMIT updater.controller()->updateFound(item);
        QVERIFY(!view.updateBanner()->isHidden());
        QCOMPARE(view.updateBanner()->text(), QStringLiteral("새 버전 1.2 업데이트"));
        Q_EMIT updater.controller()->readyToInstall(item);
        QCOMPARE(view.updateBanner()->text(), QStringLiteral("새 버전 1.2 설치하고 다시 시작"));
    }
};

// Registers the test class with the suite's runner.
TALLYDAY_TEST(MenuViewTest)
#include "MenuViewTest.moc"

#include "TextRoom.h"
#include "RenderOutput.h"
#include "TestRegistry.h"
#include "ViewSetup.h"

#include "ShellFixture.h"
#include "screens/DailyLogEditor.h"
#include "screens/WeeklyReportEditor.h"
#include "settings/OnboardingView.h"
#include "settings/SettingsView.h"
#include "shell/MainView.h"
#include "shell/MenuView.h"
#include "shell/QuickNotePanel.h"
#include "shell/SettingsPages.h"
#include "stats/StatsView.h"
#include "ui/TextStyle.h"

#include <QApplication>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

#include <random>

namespace {

// A heavy week as a user who works long days has it: Monday and Tuesday recorded round the clock,
// Wednesday from five until seven in the evening; seven applications, long titles, projects,
// commits and coding agents. Figures run into tens of hours, the widest the pages show.
void fillHeavyWeek(ShellFixture& fixture)
{
    const QStringList names { QStringLiteral("Code"), QStringLiteral("Firefox"), QStringLiteral("Slack"),
        QStringLiteral("Terminal"), QStringLiteral("Chrome"), QStringLiteral("Zoom"), QStringLiteral("Calc") };
    const QStringList projects { QStringLiteral("billing-api"), QStringLiteral("web"), QStringLiteral("ops"),
        QStringLiteral("design") };
    std::mt19937 random(11);
    const auto week = [&](int day, QTime from, QTime to) {
        QList<ActivityEvent> events;
        int app = 0;
        const QDateTime first(QDate(2025, 3, day), from, QTimeZone("Asia/Seoul"));
        const QDateTime last(QDate(2025, 3, day), to, QTimeZone("Asia/Seoul"));
        int i = 0;
        for (QDateTime at = first; at < last; at = at.addSecs(60), ++i) {
            // The front application changes about every six minutes, Code and Terminal most.
            if (random() % 6 == 0)
                app = random() % 3 == 0 ? int(random() % names.size()) : int(random() % 2) * 3;
            ActivityEvent event;
            event.start = at.toUTC();
            if (i % 37 == 0) {
                event.kind = ActivityEvent::Kind::commit;
                event.end = event.start;
                event.title = QStringLiteral("%1 — 창 %2").arg(names[app]).arg(random() % 40);
                event.externalID = QStringLiteral("%1-%2").arg(day).arg(i);
                event.projectHint = projects[i % 4];
                events.append(event);
                continue;
            }
            if (i % 11 == 0) {
                event.kind = ActivityEvent::Kind::agent;
                event.end = event.start;
                event.appName = QStringLiteral("Claude Code");
                event.title = QStringLiteral("결제 API 테스트 고치기");
                event.projectHint = projects[0];
                events.append(event);
            }
            event.kind = ActivityEvent::Kind::window;
            event.end = event.start.addSecs(60);
            event.appName = names[app];
            event.appBundleID = QStringLiteral("test.") + names[app];
            event.title = QStringLiteral("%1 — 창 %2").arg(names[app]).arg(random() % 40);
            if (app == 0 || app == 3)
                event.projectHint = projects[random() % 4];
            events.append(event);
        }
        return events;
    };
    fixture.capture->store()->append(week(10, QTime(0, 0), QTime(23, 55)));
    fixture.capture->store()->append(week(11, QTime(0, 0), QTime(23, 55)));
    fixture.capture->save(week(12, QTime(5, 0), QTime(19, 0)));
}

} // namespace

// Every window of the program at the usual desktop text sizes, light and dark, on a 1366 x 768
// screen: no text is cut short and no control gets less room than it asks for. Written as PNG
// files to be looked at.
class TextRoomTest : public QObject {
    Q_OBJECT

    ViewSetup m_setup;

    // Whether every page in `window` has what it reads: the daily and weekly editors done loading,
    // the statistics in, the settings and first-run pages through their start-up reading (`started`
    // counts the start-up signals of those shown).
    static bool pagesRead(const QWidget& window, const QSignalSpy* started)
    {
        for (const DailyLogEditor* editor : window.findChildren<DailyLogEditor*>())
            if (editor->loading())
                return false;
        for (const WeeklyReportEditor* editor : window.findChildren<WeeklyReportEditor*>())
            if (editor->loading())
                return false;
        for (const StatsView* stats : window.findChildren<StatsView*>())
            if (!stats->stats())
                return false;
        return !started || !started->isEmpty();
    }

    // Shows a window at `size` (none: its own) and waits for what its pages read to arrive.
    static bool showSettled(QWidget& window, std::optional<QSize> size, const QSignalSpy* started = nullptr)
    {
        if (size)
            window.resize(*size);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        if (!QTest::qWaitFor([&] { return pagesRead(window, started); }, 20000))
            return false;
        // What came is laid out a turn later.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return true;
    }

    void check(QWidget& window, const QString& what, bool dark)
    {
        // A page lays out what it read over a few turns of the event loop (a text's height follows
        // its document's layout): what is cut short once it has settled is a fault.
        QStringList problems;
        const bool settled = QTest::qWaitFor(
            [&] {
                problems = TextRoom::problems(&window);
                return problems.isEmpty();
            },
            5000);
        QVERIFY(RenderOutput::save(window.grab().toImage(), this, what, dark));
        QVERIFY2(settled, qPrintable(problems.join(QStringLiteral("\n"))));
    }

private Q_SLOTS:
    void init() { m_setup.begin(); }
    void cleanup()
    {
        TextStyle::followDesign();
        m_setup.end();
    }

    void windows_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("points"); // the desktop's body text
        QTest::addColumn<bool>("dark");
        for (const char* window : { "popover", "daily", "weekly", "stats", "settings-record", "settings-sources",
                 "settings-report", "settings-data", "onboarding", "quicknote" })
            for (int points : { 10, 11, 14 })
                for (bool dark : { false, true })
                    QTest::addRow("%s-%dpt-%s", window, points, dark ? "dark" : "light") << window << points << dark;
    }

    void windows()
    {
        QFETCH(QString, window);
        QFETCH(int, points);
        QFETCH(bool, dark);
        // As the program starts under such a desktop: the desktop's font measures the text.
        TextStyle::followDesktop(QFont(QStringLiteral("Noto Sans CJK KR"), points), 96);
        QApplication::setFont(TextStyle::body());
        TextStyle::keepOwnFonts();
        const ApplicationPalette palette(dark);

        ShellFixture fixture;
        fixture.now = ShellFixture::at(19, 0);
        fixture.settings->setValue("statsPeriod", "thisWeek");
        fillHeavyWeek(fixture);
        const QString what = QStringLiteral("%1-%2pt").arg(window).arg(points);
        const Clock clock = [&fixture] { return fixture.now; };
        // The main window at its first size, which a 1366 x 768 screen holds whole.
        const QSize mainSize(960, 700);

        if (window == QLatin1String("popover")) {
            MenuView view(fixture.capture.get(), {}, nullptr, clock);
            view.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
            view.cameOnScreen();
            view.adjustSize();
            QVERIFY(showSettled(view, std::nullopt));
            check(view, what, dark);
        } else if (window == QLatin1String("onboarding")) {
            OnboardingView view(fixture.capture.get(), *fixture.settings,
                SettingsPages::environment(*fixture.settings, fixture.capture.get(), nullptr, nullptr, nullptr), [] {});
            const QSignalSpy started(&view, &OnboardingView::started);
            // Its first size on a 1366 x 768 screen under a panel and a title bar.
            QVERIFY(showSettled(view, QSize(620, 768 - 44 - 30), &started));
            check(view, what, dark);
        } else if (window == QLatin1String("quicknote")) {
            QuickNotePanel panel;
            panel.open();
            QVERIFY(QTest::qWaitForWindowExposed(&panel));
            check(panel, what, dark);
        } else if (window.startsWith(QLatin1String("settings-"))) {
            fixture.settings->setValue("settingsTab", window.mid(int(qstrlen("settings-"))));
            MainView view(fixture.capture.get(), nullptr, nullptr, Screen::settings, PageFactories::standard(), clock);
            auto* page = view.findChild<SettingsView*>();
            QVERIFY(page);
            const QSignalSpy started(page, &SettingsView::started);
            QVERIFY(showSettled(view, mainSize, &started));
            check(view, what, dark);
        } else {
            const Screen page = window == QLatin1String("daily") ? Screen::daily
                : window == QLatin1String("weekly")              ? Screen::weekly
                                                                 : Screen::stats;
            MainView view(fixture.capture.get(), nullptr, nullptr, page, PageFactories::standard(), clock);
            QVERIFY(showSettled(view, mainSize));
            check(view, what, dark);
        }
    }
};

TALLYDAY_TEST(TextRoomTest)
#include "TextRoomTest.moc"

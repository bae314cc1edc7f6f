/*
 * Tests the statistics page's parts from hand-made UsageStats, without a capture. It covers the
 * highlight cards and their captions, the working-hours window and heat colours, and the day
 * ribbon's geometry and drawn pixels. It also covers the bar lists' sizes, colours and contrast,
 * measured on rendered pictures. `init()` sets the Seoul zone before beginning the view setup, and
 * `cleanup()` undoes them in reverse. The helpers express times as UTC instants of Seoul days in
 * March 2025.
 */
#include "BarPalettes.h"
#include "TestRegistry.h"
#include "ViewSetup.h"
#include "ZoneGuard.h"

#include "stats/StatsBars.h"
#include "stats/StatsHighlights.h"
#include "stats/StatsStyle.h"
#include "stats/StatsWhen.h"
#include "ui/TextStyle.h"

#include <QtTest>

#include <ctime>

namespace {

using Card = StatsHighlights::Card;

const QTimeZone kSeoul("Asia/Seoul");

// For example, `seoul(10, 9)` is 2025-03-10 00:00 UTC.
QDateTime seoul(int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute, second), kSeoul).toUTC();
}

// Starts of consecutive days from Monday 10 March. With `week(3)`, the days are 10, 11 and 12
// March at local midnight, each 15:00 UTC on the day before.
QList<QDateTime> week(int count)
{
    QList<QDateTime> days;
    for (int i = 0; i < count; ++i)
        days.append(QDate(2025, 3, 10 + i).startOfDay(kSeoul).toUTC());
    return days;
}

// Statistics with application time only: one row of `seconds`.
UsageStats plain(double seconds = 3600)
{
    // One day with all 24 hours at zero, matching `week(1)`. No agent, commit, task or focus
    // figures are set, so only the always-present cards appear.
    UsageStats stats;
    stats.apps = { { "Code", seconds } };
    stats.recorded = seconds;
    stats.recordedByDay = { seconds };
    stats.minutesByDayHour = { QList<double>(24, 0.0) };
    return stats;
}

QStringList titles(const QList<Card>& cards)
{
    QStringList result;
    for (const auto& card : cards)
        result.append(card.title);
    return result;
}

// Returns a default Card when no title matches, so a missing card reads as empty strings.
Card cardTitled(const QList<Card>& cards, const QString& title)
{
    for (const auto& card : cards)
        if (card.title == title)
            return card;
    return {};
}

} // namespace

class StatsPartsTest : public QObject {
    Q_OBJECT

private:
    ViewSetup m_setup;
    // Optional, so the zone guard can be created in each `init()` and dropped in each `cleanup()`.
    std::optional<ZoneGuard> m_zone;

private Q_SLOTS:
    void init()
    {
        m_zone.emplace("Asia/Seoul");
        m_setup.begin();
    }
    void cleanup()
    {
        m_setup.end();
        m_zone.reset();
    }

    // Highlight cards

    void onlyTheAlwaysCards()
    {
        // With just one application row and nothing else, exactly three cards appear.
        const auto cards = StatsHighlights::cards(plain(), week(1));
        QCOMPARE(titles(cards), (QStringList { "가장 오래 쓴 앱", "앱 전환", "앞에 띄운 시간" }));
        // Card fields in order: title, symbol, value, caption. Here 3600 s is shown as one hour.
        QCOMPARE(cards[0], (Card { "가장 오래 쓴 앱", "trophy", "Code", "1시간" }));
        QCOMPARE(cards[2], (Card { "앞에 띄운 시간", "clock", "1시간", "1개 앱" }));
    }

    void switchAverage_data()
    {
        QTest::addColumn<int>("switches");
        QTest::addColumn<double>("recorded");
        QTest::addColumn<QString>("caption");
        // The rows agree with an average of `recorded / (switches + 1)`. For example, 7200 / 4 =
        // 1800 s, which is 30 min. A 45 s average is under a minute, and nothing recorded gives 0
        // minutes.
        QTest::newRow("no switch, under a minute") << 0 << 45.0 << "한 번에 평균 1분 미만";
        QTest::newRow("three switches over two hours") << 3 << 7200.0 << "한 번에 평균 30분";
        QTest::newRow("nothing recorded") << 0 << 0.0 << "한 번에 평균 0분";
    }

    void switchAverage()
    {
        QFETCH(int, switches);
        QFETCH(double, recorded);
        QFETCH(QString, caption);
        UsageStats stats = plain(recorded);
        stats.switches = switches;
        const Card card = cardTitled(StatsHighlights::cards(stats, week(1)), "앱 전환");
        // The value is the switch count itself, whatever was recorded.
        QCOMPARE(card.value, QString::number(switches) + "번");
        QCOMPARE(card.caption, caption);
    }

    void agentShare_data()
    {
        QTest::addColumn<double>("agent");
        QTest::addColumn<double>("recorded");
        QTest::addColumn<QString>("text");
        // Below `recorded`, the share is a whole percent: 999/1000 shows 99, not 100. At or above
        // it, the share is a ratio with one decimal. With nothing recorded, it is 0%.
        QTest::newRow("half") << 1800.0 << 3600.0 << "내 시간의 50%";
        QTest::newRow("one and a half") << 5400.0 << 3600.0 << "내 시간의 1.5배";
        QTest::newRow("equal") << 3600.0 << 3600.0 << "내 시간의 1.0배";
        QTest::newRow("nothing recorded") << 30.0 << 0.0 << "내 시간의 0%";
        QTest::newRow("just under all") << 999.0 << 1000.0 << "내 시간의 99%";
    }

    void agentShare()
    {
        QFETCH(double, agent);
        QFETCH(double, recorded);
        QFETCH(QString, text);
        QCOMPARE(StatsHighlights::agentShare(agent, recorded), text);
    }

    void agentCommitAndTaskCards()
    {
        UsageStats stats = plain();
        // Thirty seconds of agent time shows as under a minute.
        stats.agent = 30;
        stats.commits = 2;
        // Hours 9 and 14 tie at two commits, and the caption names 9, the earlier. The card's
        // value counts `commits`, not the hourly sum.
        stats.commitsByHour[9] = 2;
        stats.commitsByHour[14] = 2;
        const auto cards = StatsHighlights::cards(stats, week(1));
        QCOMPARE(titles(cards),
            (QStringList { "가장 오래 쓴 앱", "앱 전환", "앞에 띄운 시간", "에이전트가 일한 시간", "커밋" }));
        QCOMPARE(cards[3].value, QStringLiteral("1분 미만"));
        QCOMPARE(cards[4], (Card { "커밋", "arrow.triangle.branch", "2건", "가장 많이 남긴 시간 9시" }));
        // Zero agent time drops that card. Three tasks add the task card, which then comes last.
        stats.agent = 0;
        stats.tasks = 3;
        const auto without = StatsHighlights::cards(stats, week(1));
        QVERIFY(!titles(without).contains("에이전트가 일한 시간"));
        QCOMPARE(without.last(), (Card { "이슈·문서", "doc.text", "3건", "Jira·Confluence·Drive·Slack" }));
    }

    void focusCard()
    {
        UsageStats stats = plain();
        // 9:58:30 to 10:42:10 is 43 min 40 s, shown as 43 minutes. The caption gives both ends to
        // the minute.
        stats.longestFocus = UsageStats::Focus { "tallyday", seoul(10, 9, 58, 30), seoul(10, 10, 42, 10) };
        const Card card = cardTitled(StatsHighlights::cards(stats, week(1)), "가장 길게 몰입");
        QCOMPARE(card.symbol, QStringLiteral("scope"));
        QCOMPARE(card.value, QStringLiteral("43분"));
        QCOMPARE(card.caption, QStringLiteral("tallyday · 오전 9:58–오전 10:42"));
    }

    void busiestDay_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QList<double>>("recordedByDay");
        QTest::addColumn<QString>("value");
        // A single day gets no busiest day. The second of three days, Tuesday 11 March, wins alone
        // or on a tie with a later day. All zeros gives nothing. A figure beyond the days counted,
        // here the third of two, is ignored.
        QTest::newRow("today never") << 1 << QList<double> { 3600 } << QString();
        QTest::newRow("the largest day") << 3 << QList<double> { 60, 7200, 3600 } << "화요일";
        QTest::newRow("ties: the earlier day") << 3 << QList<double> { 60, 3600, 3600 } << "화요일";
        QTest::newRow("nothing recorded") << 3 << QList<double> { 0, 0, 0 } << QString();
        QTest::newRow("more figures than days") << 2 << QList<double> { 0, 0, 50 } << QString();
    }

    void busiestDay()
    {
        QFETCH(int, days);
        QFETCH(QList<double>, recordedByDay);
        QFETCH(QString, value);
        UsageStats stats = plain();
        stats.recordedByDay = recordedByDay;
        const Card card = cardTitled(StatsHighlights::cards(stats, week(days)), "가장 바빴던 날");
        QCOMPARE(card.value, value);
    }

    void cardsStandTwoToARow()
    {
        // At 700 wide the three cards lay out as two equal-width cards on one row and the third
        // below.
        StatsHighlights view(plain(), week(1));
        view.resize(700, 300);
        view.show();
        QCoreApplication::processEvents();
        const auto cards = view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(cards.size(), 3);
        QCOMPARE(cards[0]->y(), cards[1]->y());
        QVERIFY(cards[2]->y() > cards[0]->y());
        QCOMPARE(cards[0]->width(), cards[1]->width());
    }

    // Working hours

    void hours_data()
    {
        QTest::addColumn<QList<int>>("worked");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        // Empty hours fall back to 9 to 18. Any worked minute outside that widens it, so hours 7
        // and 22 give 7 to 22. Hours inside it leave the default.
        QTest::newRow("nothing recorded") << QList<int> {} << 9 << 18;
        QTest::newRow("early and late") << QList<int> { 7, 22 } << 7 << 22;
        QTest::newRow("inside the day") << QList<int> { 10, 15 } << 9 << 18;
    }

    void hours()
    {
        QFETCH(QList<int>, worked);
        QFETCH(int, first);
        QFETCH(int, last);
        UsageStats stats;
        stats.minutesByDayHour = { QList<double>(24, 0.0), QList<double>(24, 0.0) };
        // Only the second day is filled, so hours on any day count toward the window, not just the
        // first.
        for (int h : worked)
            stats.minutesByDayHour[1][h] = 0.5;
        QCOMPARE(StatsWhen::hours(stats), std::make_pair(first, last));
    }

    void heatColour_data()
    {
        QTest::addColumn<double>("minutes");
        QTest::addColumn<bool>("accent");
        QTest::addColumn<double>("opacity");
        // Zero minutes uses the secondary colour at 0.1 opacity. Otherwise the accent is used at
        // `0.2 + 0.8 * min(minutes, 60) / 60`: 15 gives 0.4, 30 gives 0.6, and 75 is clamped to
        // 1.0.
        QTest::newRow("none") << 0.0 << false << 0.1;
        QTest::newRow("half a minute") << 0.5 << true << 0.2 + 0.8 * 0.5 / 60;
        QTest::newRow("15") << 15.0 << true << 0.4;
        QTest::newRow("30") << 30.0 << true << 0.6;
        QTest::newRow("60") << 60.0 << true << 1.0;
        QTest::newRow("more than an hour") << 75.0 << true << 1.0;
    }

    void heatColour()
    {
        QFETCH(double, minutes);
        QFETCH(bool, accent);
        QFETCH(double, opacity);
        QPalette palette;
        // Only the Active group's Highlight is set, which the accent is expected to match.
        palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 100, 250));
        const QColor colour = StatsWhen::heatColour(minutes, palette);
        const QColor expected = accent ? QColor(0, 100, 250) : StatsStyle::secondary(palette);
        QCOMPARE(colour.rgb(), expected.rgb());
        QVERIFY2(qAbs(colour.alphaF() - opacity) < 0.01, qPrintable(QString::number(colour.alphaF())));
    }

    // 42.9 minutes shows as 42, and 10 March is a Monday.
    void cellHelp() { QCOMPARE(StatsWhen::cellHelp(week(1).first(), 14, 42.9), QStringLiteral("월요일 14시 · 42분")); }

    void heatmapOrRibbon_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("heatmap");
        // One day draws the ribbon, and two or more draw the heatmap with one line per day. Both
        // one-day rows feed the same data.
        QTest::newRow("today") << 1 << false;
        QTest::newRow("this week on its Monday") << 1 << false;
        QTest::newRow("two days") << 2 << true;
        QTest::newRow("last week") << 7 << true;
    }

    void heatmapOrRibbon()
    {
        QFETCH(int, days);
        QFETCH(bool, heatmap);
        UsageStats stats;
        for (int i = 0; i < days; ++i)
            stats.minutesByDayHour.append(QList<double>(24, 0.0));
        StatsWhen view(stats, week(days));
        QCOMPARE(view.showsHeatmap(), heatmap);
        if (heatmap)
            QCOMPARE(view.dayLines(), days);
    }

    void ribbonStretches()
    {
        UsageStats stats;
        stats.apps = { { "A", 3600 }, { "B", 2 } };
        // A at 9–10, B for two seconds at 10:00, then A at 10:30–11, spanning two hours.
        stats.segmentsByDay = { { { "A", seoul(10, 9), seoul(10, 10) }, { "B", seoul(10, 10), seoul(10, 10, 0, 2) },
            { "A", seoul(10, 10, 30), seoul(10, 11) } } };
        StatsWhen view(stats, week(1));
        view.resize(400, view.sizeHint().height());
        // Two hours over 400 points: the first hour is half the bar, the two seconds 1 point.
        const QList<QRectF> rects = view.segmentRects();
        QCOMPARE(rects.size(), 3);
        // At 200 points per hour, B's two seconds come to about 0.11 points and are widened to 1.
        // The segment starting at 10:30 begins at 300.
        QCOMPARE(rects[0].width(), 200.0);
        QCOMPARE(rects[1].width(), 1.0);
        QCOMPARE(rects[2].left(), 300.0);

        // A zero-length segment still draws: one rect, 1 point wide and 24 high, at the ribbon's
        // left edge.
        UsageStats zero;
        zero.segmentsByDay = { { { "A", seoul(10, 9), seoul(10, 9) } } };
        StatsWhen single(zero, week(1));
        single.resize(400, 80);
        QCOMPARE(single.segmentRects(), QList<QRectF> { QRectF(0, single.ribbonRect().top(), 1, 24) });

        // A day with no segments shrinks to the headline's height.
        UsageStats none;
        none.segmentsByDay = { {} };
        StatsWhen empty(none, week(1));
        QCOMPARE(empty.sizeHint().height(), QFontMetrics(StatsStyle::headline()).height());
    }

    // Each pixel column of the ribbon shows the last segment that reaches into it, however many
    // segments a day has: a heavy day's switches are not drawn one by one.
    void ribbonShowsTheLastSegmentInEachColumn_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("seconds");
        QTest::newRow("three segments") << 3 << 0;
        QTest::newRow("a heavy day, a switch every 3 s") << 20000 << 3;
    }

    void ribbonShowsTheLastSegmentInEachColumn()
    {
        QFETCH(int, count);
        QFETCH(int, seconds);
        UsageStats stats;
        stats.apps = { { "A", 3600 }, { "B", 1800 } };
        if (seconds == 0) {
            stats.segmentsByDay = { { { "A", seoul(10, 9), seoul(10, 10) }, { "B", seoul(10, 10), seoul(10, 10, 0, 2) },
                { "A", seoul(10, 10, 30), seoul(10, 11) } } };
        } else {
            // In the heavy case, segments alternate A, B from 6:00, 20000 of them at 3 s each,
            // ending at 22:40.
            QList<UsageStats::Segment> day;
            for (int i = 0; i < count; ++i) {
                const QDateTime start = seoul(10, 6).addSecs(qint64(i) * seconds);
                day.append({ i % 2 ? QStringLiteral("B") : QStringLiteral("A"), start, start.addSecs(seconds) });
            }
            stats.segmentsByDay = { day };
        }
        StatsWhen view(stats, week(1));
        view.resize(400, view.sizeHint().height());
        // Rendering onto white means columns with no segment show neither tint.
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        view.render(&image);

        const QList<QRectF> rects = view.segmentRects();
        QCOMPARE(rects.size(), stats.segmentsByDay.first().size());
        const QRectF bar = view.ribbonRect();
        const int y = int(bar.center().y());
        const QColor a = StatsStyle::tint("A", stats, view.palette());
        const QColor b = StatsStyle::tint("B", stats, view.palette());
        int checked = 0;
        // Away from the rounded ends.
        for (int x = int(bar.left() + bar.height()); x < int(bar.right() - bar.height()); ++x) {
            // The highest-index segment overlapping column `[x, x+1)` is the one expected on top.
            qsizetype last = -1;
            for (qsizetype i = 0; i < rects.size(); ++i) {
                if (rects[i].left() < x + 1 && rects[i].right() > x)
                    last = i;
            }
            const QColor pixel = image.pixelColor(x, y);
            // Columns no segment reaches must show neither application's tint.
            if (last < 0) {
                QVERIFY2(pixel != a && pixel != b, qPrintable(QString::number(x)));
                continue;
            }
            const QColor expected = stats.segmentsByDay.first()[last].app == QLatin1String("A") ? a : b;
            QVERIFY2(pixel == expected,
                qPrintable(QStringLiteral("column %1: %2 instead of %3").arg(x).arg(pixel.name(), expected.name())));
            ++checked;
        }
        // Requires more than 100 columns actually compared, so an empty or tiny ribbon cannot
        // pass.
        QVERIFY(checked > 100);
    }

    // Bar lists

    void bars()
    {
        // The scale is 1 when there are no positive values. A zero or tiny value still gets a
        // 4-point bar, and the largest value fills the 300-point track.
        QCOMPARE(StatsBars::scale({}), 1.0);
        QCOMPARE(StatsBars::scale({ { "a", 0 }, { "b", -3 } }), 1.0);
        QCOMPARE(StatsBars::barLength(300, 0, 1), 4.0);
        QCOMPARE(StatsBars::barLength(300, 100, 100), 300.0);
        QCOMPARE(StatsBars::barLength(300, 1, 100), 4.0);

        UsageStats stats;
        stats.apps = { { "A", 600 }, { "기타", 100 } };
        StatsBars apps("앱별", stats.apps, stats, true);
        StatsBars projects("프로젝트별", { { "web", 600 }, { "기타", 100 } }, stats, false);
        // The name column is 130 wide with icons and 162 without.
        QCOMPARE(apps.nameWidth(), 130);
        QCOMPARE(projects.nameWidth(), 162);
        // The "기타" bar matches in both lists. Application bars use each app's tint, and project
        // bars use a 0.7 shade.
        QCOMPARE(apps.barColour("기타"), projects.barColour("기타"));
        QCOMPARE(apps.barColour("A"), StatsStyle::tint("A", stats, apps.palette()));
        QCOMPARE(projects.barColour("web"), StatsStyle::shade(projects.palette(), 0.7));
        apps.resize(600, apps.sizeHint().height());
        // The longest row fills the track: everything between name and time.
        QCOMPARE(apps.barRect(0).right(), 600.0 - 10 - apps.timeWidth());
        // The time column holds a two-digit hour in the font it is drawn in.
        QVERIFY(apps.timeWidth() > QFontMetrics(TextStyle::body()).horizontalAdvance(QStringLiteral("23시간 11분")));

        // An empty list is just as tall as its headline.
        StatsBars empty("앱별", {}, stats, true);
        QCOMPARE(empty.sizeHint().height(), QFontMetrics(StatsStyle::headline()).height());
    }

    // Every bar of the statistics stands out at 3:1 or more against the window it is drawn on
    // (what graphics need to be seen), in light and dark palettes: the four ranked applications,
    // the grey of the later ones, "기타" and a project. Measured on the drawn picture.
    void barsStandOut_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("showsIcons");
        QTest::addColumn<int>("row");
        // Five ranked applications, the fifth in grey, plus "기타". Each palette also gets one
        // project row at index 0.
        const char* const rows[] = { "first", "second", "third", "fourth", "fifth", "기타" };
        for (const auto& [name, palette] : barPalettes()) {
            for (int row = 0; row < 6; ++row)
                QTest::addRow("%s: %s", qPrintable(name), rows[row]) << palette << true << row;
            QTest::addRow("%s: project", qPrintable(name)) << palette << false << 0;
        }
    }
    void barsStandOut()
    {
        QFETCH(QPalette, palette);
        QFETCH(bool, showsIcons);
        QFETCH(int, row);
        UsageStats stats;
        stats.apps = { { "A", 600 }, { "B", 500 }, { "C", 400 }, { "D", 300 }, { "E", 200 }, { "기타", 100 } };
        StatsBars bars(QStringLiteral("앱별"), stats.apps, stats, showsIcons);
        bars.setPalette(palette);
        bars.resize(600, bars.sizeHint().height());
        const QImage picture = bars.grab().toImage();
        const QRectF bar = bars.barRect(row);
        // The fill is sampled at the bar's centre, and the background 4 pixels left of the bar, in
        // the gap after the name.
        const QColor fill = picture.pixelColor(bar.center().toPoint());
        // The gap between the name and the track: the window the bar is drawn on.
        const QColor background = picture.pixelColor(int(bar.left()) - 4, int(bar.center().y()));
        // Guards the background sample, so the contrast is measured against the window colour.
        QCOMPARE(background.rgb(), palette.color(QPalette::Window).rgb());
        const double contrast = Color::contrast(fill, background);
        QVERIFY2(contrast >= 3.0,
            qPrintable(QStringLiteral("%1 on %2: %3:1").arg(fill.name(), background.name()).arg(contrast, 0, 'f', 2)));
    }

    // The first application's bar stands out most, and each rank below it less than the one above,
    // down to the grey of the fifth, in light and dark palettes: a lower rank never outshines a
    // higher one. Measured on the drawn picture; the figures go to the log.
    void ranksStandOutInOrder_data()
    {
        QTest::addColumn<QPalette>("palette");
        for (const auto& [name, palette] : barPalettes())
            QTest::newRow(qPrintable(name)) << palette;
    }
    void ranksStandOutInOrder()
    {
        QFETCH(QPalette, palette);
        UsageStats stats;
        // Five ranked applications with no "기타" row, so every row is a rank.
        stats.apps = { { "A", 600 }, { "B", 500 }, { "C", 400 }, { "D", 300 }, { "E", 200 } };
        StatsBars bars(QStringLiteral("앱별"), stats.apps, stats, true);
        bars.setPalette(palette);
        bars.resize(600, bars.sizeHint().height());
        const QImage picture = bars.grab().toImage();
        QList<double> contrasts;
        QStringList figures;
        for (int row = 0; row < stats.apps.size(); ++row) {
            const QRectF bar = bars.barRect(row);
            const QColor fill = picture.pixelColor(bar.center().toPoint());
            const QColor background = picture.pixelColor(int(bar.left()) - 4, int(bar.center().y()));
            contrasts.append(Color::contrast(fill, background));
            figures << QStringLiteral("%1 %2:1").arg(fill.name()).arg(contrasts.last(), 0, 'f', 2);
        }
        qInfo("%s: %s", QTest::currentDataTag(), qPrintable(figures.join(QStringLiteral(", "))));
        // Each rank must stay at or above 3:1 while being strictly below the rank above it.
        for (qsizetype row = 1; row < contrasts.size(); ++row)
            QVERIFY2(contrasts[row] < contrasts[row - 1] && contrasts[row] >= 3.0, qPrintable(figures.join(u' ')));
    }
};

TALLYDAY_TEST(StatsPartsTest)
#include "StatsPartsTest.moc"

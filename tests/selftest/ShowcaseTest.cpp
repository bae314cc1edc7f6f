/*
 * Checks the sample week that the showcase mode builds and one whole showcase run. The week tests
 * call Showcase::workday for each weekday, filter its events by kind and compare counts, clock
 * times and external IDs against fixed expectations. initTestCase pins TZ to Asia/Seoul before
 * anything turns dates into local times, so every midnight and every "HH:mm" string is the same on
 * any machine; cleanupTestCase puts TZ back. The run test awaits Showcase::run into a temporary
 * folder and checks the ten pictures and the stored statsPeriod value.
 */
#include "TestRegistry.h"

#include "SelftestSettings.h"
#include "ViewSetup.h"
#include "selftest/Showcase.h"

#include <QDir>
#include <QImage>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoro/QCoroTask>

#include <ctime>

namespace {

// Builds local midnight of the given day; with TZ pinned in initTestCase this is the same instant
// on every machine.
QDateTime midnight(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::LocalTime);
}

// Converts to local time first, so expected strings such as "09:14" only hold while TZ is the one
// set in initTestCase.
QString hhmm(const QDateTime& at)
{
    return at.toLocalTime().toString(QStringLiteral("HH:mm"));
}

// Keeps the events' original order, which the overlap check and the interruption count depend on;
// an empty input gives an empty list.
QList<ActivityEvent> ofKind(const QList<ActivityEvent>& events, ActivityEvent::Kind kind)
{
    QList<ActivityEvent> kept;
    for (const ActivityEvent& event : events) {
        if (event.kind == kind)
            kept.append(event);
    }
    return kept;
}

// An interruption is the short switch that follows a quarter of an hour in a long stretch.
int interruptions(const QList<ActivityEvent>& windows)
{
    int count = 0;
    for (int i = 1; i < windows.size(); ++i) {
        const qint64 before = windows[i - 1].start.secsTo(windows[i - 1].end);
        const qint64 seconds = windows[i].start.secsTo(windows[i].end);
        // Counts the pair only when the earlier window lasts exactly 900 s, ends where the next
        // begins, the next lasts 120 or 180 s, and both share a project but not an app. On Monday,
        // 09:55–10:10 (900 s) followed by 10:10–10:12 (120 s) in another app of the same project
        // counts once.
        if (before == 900 && windows[i - 1].end == windows[i].start && (seconds == 120 || seconds == 180)
            && windows[i].projectHint == windows[i - 1].projectHint && windows[i].appName != windows[i - 1].appName)
            ++count;
    }
    return count;
}

} // namespace

class ShowcaseTest : public QObject {
    Q_OBJECT

    SelftestSettings settings;
    ViewSetup view;
    // TZ as it was before the tests; an empty value is treated as unset, so cleanup removes TZ
    // rather than setting it empty.
    QByteArray savedZone;

private Q_SLOTS:
    void initTestCase()
    {
        savedZone = qgetenv("TZ");
        // tzset makes the C library reread TZ; without it local-time conversions could keep the
        // old zone.
        qputenv("TZ", "Asia/Seoul");
        tzset();
        settings.begin();
        view.begin();
    }

    void cleanupTestCase()
    {
        // The view is torn down before the zone is restored, while local times are still those the
        // tests used.
        view.end();
        if (savedZone.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedZone);
        tzset();
    }

    void sampleDaysHaveTheirShape_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("windows");
        QTest::addColumn<int>("interrupted");
        QTest::addColumn<int>("total");
        // Variant 0 to 4 maps to 2 to 6 June 2025, Monday to Friday; "total" counts events of
        // every kind, so Monday has 52 − 41 = 11 non-window events.
        QTest::newRow("Monday") << 0 << 41 << 16 << 52;
        QTest::newRow("Tuesday") << 1 << 39 << 15 << 50;
        QTest::newRow("Wednesday") << 2 << 33 << 13 << 44;
        QTest::newRow("Thursday") << 3 << 42 << 16 << 53;
        QTest::newRow("Friday") << 4 << 39 << 15 << 51;
    }

    void sampleDaysHaveTheirShape()
    {
        QFETCH(int, variant);
        QFETCH(int, windows);
        QFETCH(int, interrupted);
        QFETCH(int, total);
        // The date is 2 + variant, so variant 3 gives 5 June, a Thursday.
        const QList<ActivityEvent> day = Showcase::workday(midnight(2025, 6, 2 + variant), variant);
        const QList<ActivityEvent> windowEvents = ofKind(day, ActivityEvent::Kind::window);
        QCOMPARE(windowEvents.size(), windows);
        QCOMPARE(interruptions(windowEvents), interrupted);
        QCOMPARE(day.size(), total);
        // No stretch left after the last interruption is longer than 25 minutes, and the window
        // events follow one another without overlapping.
        for (int i = 1; i < windowEvents.size(); ++i)
            QVERIFY(windowEvents[i - 1].end <= windowEvents[i].start);
        // 1500 s is 25 minutes.
        for (const ActivityEvent& event : windowEvents)
            QVERIFY(event.start.secsTo(event.end) <= 1500);
        // The issue on Monday to Thursday; the note and the document only on Friday.
        QCOMPARE(ofKind(day, ActivityEvent::Kind::note).size(), variant == 4 ? 1 : 0);
        QCOMPARE(ofKind(day, ActivityEvent::Kind::task).size(), 1);
        // From Monday to Thursday the ID carries the variant, so variant 2 ends in "demo2" and no
        // two days share one; Friday uses a fixed ID.
        QCOMPARE(ofKind(day, ActivityEvent::Kind::task).first().externalID,
            variant == 4 ? QStringLiteral("confluence:demo") : QStringLiteral("jira:SHOP-142:demo%1").arg(variant));
        // On meeting days the late-morning stretch is left free.
        const bool meeting = !Showcase::meetings(midnight(2025, 6, 2 + variant), variant).isEmpty();
        // Set when any window is titled CartView; that title must appear exactly on the days
        // without a meeting.
        bool lateMorning = false;
        for (const ActivityEvent& event : windowEvents)
            lateMorning = lateMorning || event.title == QLatin1String("CartView");
        QCOMPARE(lateMorning, !meeting);
    }

    void mondayBeginsWithItsInterruptions()
    {
        // Monday's first six events are compared one by one, so the day must hold at least six;
        // the data test shows it holds 52.
        const QList<ActivityEvent> day = Showcase::workday(midnight(2025, 6, 2), 0);
        struct Expected {
            QString from, to, app, title;
            std::optional<QString> project;
        };
        // The first row stands for a window with no title and no project; the title is compared
        // through value_or, so an absent title matches an empty string.
        const QList<Expected> expected {
            { "09:10", "09:14", "메일", QString(), std::nullopt },
            { "09:14", "09:29", "Xcode", "CheckoutView", QStringLiteral("쇼핑앱") },
            { "09:29", "09:32", "Google Chrome", "Stack Overflow", QStringLiteral("쇼핑앱") },
            { "09:32", "09:55", "Xcode", "CheckoutView", QStringLiteral("쇼핑앱") },
            { "09:55", "10:10", "Figma", "버튼 컴포넌트", QStringLiteral("디자인시스템") },
            { "10:10", "10:12", "Google Chrome", "Material 3 가이드", QStringLiteral("디자인시스템") },
        };
        for (int i = 0; i < expected.size(); ++i) {
            const ActivityEvent& event = day[i];
            QCOMPARE(hhmm(event.start), expected[i].from);
            QCOMPARE(hhmm(event.end), expected[i].to);
            QCOMPARE(event.appName, expected[i].app);
            QCOMPARE(event.title.value_or(QString()), expected[i].title);
            QCOMPARE(event.projectHint, expected[i].project);
            // None of the opening events carries an external ID.
            QVERIFY(!event.externalID);
        }
        // Inside the Jira page it is the editor that interrupts.
        bool editor = false;
        for (const ActivityEvent& event : day)
            editor = editor || (hhmm(event.start) == "10:40" && event.appName == QLatin1String("Code"));
        QVERIFY(editor);
    }

    void theInterruptionCountRunsAcrossSegments()
    {
        // Collects every short window (180 s or less) apart from the mail app on Tuesday, as
        // "start-end" strings.
        const QList<ActivityEvent> day = Showcase::workday(midnight(2025, 6, 3), 1);
        QStringList spans;
        for (const ActivityEvent& event : day) {
            if (event.kind == ActivityEvent::Kind::window && event.start.secsTo(event.end) <= 180
                && event.appName != QLatin1String("메일"))
                spans.append(hhmm(event.start) + QLatin1Char('-') + hhmm(event.end));
        }
        // The failure message lists every span found, so a mismatch shows what the day really
        // holds.
        QVERIFY2(spans.contains(QStringLiteral("11:15-11:17")), qPrintable(spans.join(' ')));
        QVERIFY2(spans.contains(QStringLiteral("11:55-11:58")), qPrintable(spans.join(' ')));
    }

    void theWeeksExternalIdsAreDistinct()
    {
        QSet<QString> ids;
        int withId = 0;
        for (int v = 0; v < 5; ++v) {
            // Each weekday is built with its own date and variant, as in the data rows.
            for (const ActivityEvent& event : Showcase::workday(midnight(2025, 6, 2 + v), v)) {
                if (event.externalID) {
                    ++withId;
                    ids.insert(*event.externalID);
                }
            }
        }
        QCOMPARE(withId, 15);
        // The set drops duplicates, so its size matching the 15 events with an ID proves the IDs
        // are distinct.
        QCOMPARE(ids.size(), 15);
    }

    void theShownWeek_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("monday");
        const QDate thisMonday(2025, 6, 9);
        const QDate previous(2025, 6, 2);
        // Up to Thursday 23:59 the previous week (2 June) is shown; from Friday 00:00 on, the
        // current week's Monday (9 June).
        QTest::newRow("Monday") << QDateTime(QDate(2025, 6, 9), QTime(10, 0)) << previous;
        QTest::newRow("Thursday night") << QDateTime(QDate(2025, 6, 12), QTime(23, 59)) << previous;
        QTest::newRow("Friday at midnight") << QDateTime(QDate(2025, 6, 13), QTime(0, 0)) << thisMonday;
        QTest::newRow("Saturday") << QDateTime(QDate(2025, 6, 14), QTime(12, 0)) << thisMonday;
        QTest::newRow("Sunday") << QDateTime(QDate(2025, 6, 15), QTime(22, 0)) << thisMonday;
    }

    void theShownWeek()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDate, monday);
        const QDateTime shown = Showcase::showcaseMonday(now);
        QCOMPARE(shown.date(), monday);
        // The Monday returned must begin at midnight, not at the time of day passed in.
        QCOMPARE(shown.time(), QTime(0, 0));
    }

    void aRunRendersTenPicturesAndPutsThePeriodBack_data()
    {
        QTest::addColumn<bool>("storedBefore");
        QTest::newRow("period absent before") << false;
        QTest::newRow("period stored before") << true;
    }

    void aRunRendersTenPicturesAndPutsThePeriodBack()
    {
        QFETCH(bool, storedBefore);
        // Clears the settings first, so the value stored by one data row does not leak into the
        // next.
        QSettings().clear();
        if (storedBefore)
            QSettings().setValue(QStringLiteral("statsPeriod"), QStringLiteral("today"));
        QTemporaryDir output;
        auto task = Showcase::run(output.path());
        // waitFor runs an event loop until the coroutine finishes, so the run is complete before
        // anything is checked.
        QCoro::waitFor(task);

        // The key must be present afterwards only when it was present before, and keep its old
        // value.
        QCOMPARE(QSettings().contains(QStringLiteral("statsPeriod")), storedBefore);
        if (storedBefore)
            QCOMPARE(QSettings().value(QStringLiteral("statsPeriod")).toString(), QStringLiteral("today"));
        // Sorted by name, so the list compares against the alphabetical order: five views, each in
        // dark and light.
        QStringList files = QDir(output.path()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files,
            (QStringList { "daily-dark.png", "daily-light.png", "main-dark.png", "main-light.png", "menu-dark.png",
                "menu-light.png", "stats-dark.png", "stats-light.png", "weekly-dark.png", "weekly-light.png" }));
        const QImage menu(QDir(output.path()).filePath(QStringLiteral("menu-light.png")));
        const QImage weekly(QDir(output.path()).filePath(QStringLiteral("weekly-dark.png")));
        // The popover is fitted to its content, the pages keep their sizes.
        QCOMPARE(menu.width(), int(340 * menu.devicePixelRatio()));
        QVERIFY(menu.height() != int(600 * menu.devicePixelRatio()));
        // The weekly page keeps its 700 × 520 logical size, scaled by the picture's device pixel
        // ratio.
        QCOMPARE(weekly.size(), QSize(700, 520) * weekly.devicePixelRatio());
        // Dark is dark and light is light.
        const QImage light(QDir(output.path()).filePath(QStringLiteral("weekly-light.png")));
        // Samples a pixel five columns in at mid-height; on the 0–255 gray scale dark must fall
        // below 100 and light rise above 150.
        QVERIFY(qGray(weekly.pixel(5, weekly.height() / 2)) < 100);
        QVERIFY(qGray(light.pixel(5, light.height() / 2)) > 150);
    }
};

TALLYDAY_TEST(ShowcaseTest)
#include "ShowcaseTest.moc"

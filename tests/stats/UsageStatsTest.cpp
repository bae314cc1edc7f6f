#include "TestRegistry.h"

#include "stats/StatsStyle.h"
#include "stats/UsageStats.h"

#include <QtTest>

namespace {

ActivityEvent app(const QString& name, const QString& bundle, int startMinute, double seconds)
{
    ActivityEvent event;
    event.kind = ActivityEvent::Kind::app;
    event.start = QDateTime(QDate(2025, 3, 12), QTime(9, 0), QTimeZone::utc()).addSecs(startMinute * 60);
    event.end = event.start.addMSecs(qint64(seconds * 1000));
    event.appName = name;
    event.appBundleID = bundle;
    return event;
}

} // namespace

class UsageStatsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appsAreRankedAcrossDays()
    {
        // Two days; "Beta" and "Alpha" tie and go by name; a zero-length event gives no row.
        const QList<QList<ActivityEvent>> days {
            { app("Beta", "b.one", 0, 120), app("Gamma", "g", 10, 300), app("Zero", "z", 20, 0) },
            { app("Alpha", "a", 0, 60), app("Alpha", "a", 5, 60), app("Beta", "b.two", 30, 0) },
        };
        const UsageStats stats = UsageStats::make(days);
        const QList<UsageStats::Row> expected { { "Gamma", 300 }, { "Alpha", 120 }, { "Beta", 120 } };
        QCOMPARE(stats.apps, expected);
        // The first identifier met for a name is kept.
        QCOMPARE(stats.bundleOfApp.value("Beta"), QStringLiteral("b.one"));
    }

    void tint_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accent");
        QTest::addColumn<double>("opacity");
        QTest::newRow("first") << "A" << true << 1.0;
        QTest::newRow("second") << "B" << true << 0.7;
        QTest::newRow("third") << "C" << true << 0.5;
        QTest::newRow("fourth") << "D" << true << 0.35;
        QTest::newRow("fifth") << "E" << false << 0.4;
        QTest::newRow("unknown") << "X" << false << 0.4;
    }

    void tint()
    {
        QFETCH(QString, name);
        QFETCH(bool, accent);
        QFETCH(double, opacity);
        UsageStats stats;
        for (const char* n : { "A", "B", "C", "D", "E" })
            stats.apps.append({ QString::fromLatin1(n), 100 });
        QPalette palette;
        palette.setColor(QPalette::Active, QPalette::Highlight, QColor(10, 20, 200));
        const QColor colour = StatsStyle::tint(name, stats, palette);
        QCOMPARE(colour.rgb(), accent ? QColor(10, 20, 200).rgb() : QColor(Qt::gray).rgb());
        QVERIFY(qAbs(colour.alphaF() - opacity) < 0.01);
    }

    void iconNeedsAnIdentifier()
    {
        UsageStats stats;
        stats.apps.append({ "Nameless", 100 });
        QVERIFY(!StatsStyle::icon("Nameless", stats).has_value());
        stats.bundleOfApp.insert("Nameless", "no.such.application.installed");
        QVERIFY(!StatsStyle::icon("Nameless", stats).has_value());
    }
};

TALLYDAY_TEST(UsageStatsTest)
#include "UsageStatsTest.moc"

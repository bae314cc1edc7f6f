#include "capture/PolicySettings.h"
#include "TestRegistry.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kExclusions = R"("appNameOnlyApps":["org.name.Only"],"excludedApps":["org.keepassxc.KeePassXC"],)"
                               R"("excludedTitleWords":["연봉"])";

} // namespace

// The policy as the settings file keeps it: one bad value never costs the user's exclusions, and a
// policy that cannot be read is never replaced by the defaults without a trace.
class PolicySettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A field whose stored value cannot be read, or names a day that is no weekday or a minute
    // outside the day, keeps its default as a whole: what would be left once the bad values were
    // dropped (no day, an empty stretch of the day) would turn the recording off. A list with no
    // day at all is what the settings page stores when the user unticks every day, and stays.
    void aBadFieldFallsBackAlone_data()
    {
        QTest::addColumn<QByteArray>("days");
        QTest::addColumn<QByteArray>("minutes");
        QTest::addColumn<QSet<int>>("workDays");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<bool>("fellBack");
        const QSet<int> weekdays { 2, 3, 4, 5, 6 };
        QTest::newRow("NaN minutes") << QByteArray("[2,3]") << QByteArray("[NaN,1260]") << QSet<int> { 2, 3 } << 480
                                     << 1260 << true;
        QTest::newRow("minutes past a double")
            << QByteArray("[2,3]") << QByteArray("[1e400,1260]") << QSet<int> { 2, 3 } << 480 << 1260 << true;
        QTest::newRow("a huge day") << QByteArray("[1e300]") << QByteArray("[540,1080]") << weekdays << 540 << 1080
                                    << true;
        QTest::newRow("infinite day") << QByteArray("[-Infinity]") << QByteArray("[540,1080]") << weekdays << 540
                                      << 1080 << true;
        QTest::newRow("day 0 alone") << QByteArray("[0]") << QByteArray("[540,1080]") << weekdays << 540 << 1080
                                     << true;
        QTest::newRow("a day past Saturday beside a good one")
            << QByteArray("[2,8]") << QByteArray("[540,1080]") << weekdays << 540 << 1080 << true;
        QTest::newRow("a negative day") << QByteArray("[-3,2]") << QByteArray("[540,1080]") << weekdays << 540 << 1080
                                        << true;
        QTest::newRow("minutes wholly past midnight")
            << QByteArray("[2,3]") << QByteArray("[2000,3000]") << QSet<int> { 2, 3 } << 480 << 1260 << true;
        QTest::newRow("end past midnight")
            << QByteArray("[2,3]") << QByteArray("[480,3000]") << QSet<int> { 2, 3 } << 480 << 1260 << true;
        QTest::newRow("negative minutes")
            << QByteArray("[2,3]") << QByteArray("[-60,-30]") << QSet<int> { 2, 3 } << 480 << 1260 << true;
        QTest::newRow("an empty stretch")
            << QByteArray("[2,3]") << QByteArray("[600,600]") << QSet<int> { 2, 3 } << 480 << 1260 << true;
        QTest::newRow("no day chosen") << QByteArray("[]") << QByteArray("[540,1080]") << QSet<int> {} << 540 << 1080
                                       << false;
        QTest::newRow("every day, the whole day") << QByteArray("[1,2,3,4,5,6,7]") << QByteArray("[0,1440]")
                                                  << QSet<int> { 1, 2, 3, 4, 5, 6, 7 } << 0 << 1440 << false;
    }

    void aBadFieldFallsBackAlone()
    {
        QFETCH(QByteArray, days);
        QFETCH(QByteArray, minutes);
        QFETCH(QSet<int>, workDays);
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(bool, fellBack);
        QTemporaryDir folder;
        QSettings settings(folder.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("recordingPolicy"),
            QByteArray("{" + kExclusions + R"(,"workDays":)" + days + R"(,"workMinutes":)" + minutes + "}"));
        if (fellBack)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(QStringLiteral("^stored recording policy: unreadable fields keep")));
        else
            QTest::failOnWarning(QRegularExpression(QStringLiteral("recording policy")));
        const RecordingPolicy policy = PolicySettings::loadPolicy(settings);
        QCOMPARE(policy.excludedApps, QSet<QString> { QStringLiteral("org.keepassxc.KeePassXC") });
        QCOMPARE(policy.appNameOnlyApps, QSet<QString> { QStringLiteral("org.name.Only") });
        QCOMPARE(policy.excludedTitleWords, QStringList { QStringLiteral("연봉") });
        QCOMPARE(policy.workDays, workDays);
        QCOMPARE(policy.workMinutes.lower, lower);
        QCOMPARE(policy.workMinutes.upper, upper);
    }

    // Bytes a damaged disk block leaves around the line, a section header among them, hide the
    // key from a plain read; the policy is still found, said so, and kept aside.
    void garbageAroundTheLineDoesNotHideThePolicy()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("s.ini"));
        {
            QSettings settings(file, QSettings::IniFormat);
            RecordingPolicy policy;
            policy.excludedApps = { QStringLiteral("org.keepassxc.KeePassXC") };
            PolicySettings::savePolicy(settings, policy);
        }
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray text = raw.readAll();
        raw.close();
        QByteArray garbage(4096, '\x01');
        for (int i = 0; i < garbage.size(); i += 7)
            garbage[i] = char(0x80 + i % 120);
        QVERIFY(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
        raw.write("[General]\nonboarded=true\n[\x9f\xfe]\n" + garbage + "\n" + text.mid(text.indexOf("recordingPolicy"))
            + garbage);
        raw.close();

        QSettings settings(file, QSettings::IniFormat);
        QVERIFY(!settings.contains(QStringLiteral("recordingPolicy")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("found under a damaged key")));
        const RecordingPolicy policy = PolicySettings::loadPolicy(settings);
        QCOMPARE(policy.excludedApps, QSet<QString> { QStringLiteral("org.keepassxc.KeePassXC") });
        QVERIFY(settings.contains(QStringLiteral("recordingPolicyUnreadable")));
    }

    // A policy that cannot be read at all is used as the defaults but stays as stored, and is kept
    // aside, until the user's own change stores a new one.
    void anUnreadablePolicyIsKeptAside()
    {
        QTemporaryDir folder;
        QSettings settings(folder.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        const QByteArray broken = "{" + kExclusions + ",\"workDays\":[2";
        settings.setValue(QStringLiteral("recordingPolicy"), broken);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^stored recording policy unreadable")));
        QCOMPARE(PolicySettings::loadPolicy(settings), RecordingPolicy());
        QCOMPARE(settings.value(QStringLiteral("recordingPolicy")).toByteArray(), broken);
        QCOMPARE(settings.value(QStringLiteral("recordingPolicyUnreadable")).toByteArray(), broken);
    }
};

TALLYDAY_TEST(PolicySettingsTest)
#include "PolicySettingsTest.moc"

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
    void aBadFieldFallsBackAlone_data()
    {
        QTest::addColumn<QByteArray>("days");
        QTest::addColumn<QByteArray>("minutes");
        QTest::addColumn<QSet<int>>("workDays");
        QTest::addColumn<int>("lower");
        QTest::newRow("NaN minutes") << QByteArray("[2,3]") << QByteArray("[NaN,1260]") << QSet<int> { 2, 3 } << 480;
        QTest::newRow("minutes past a double")
            << QByteArray("[2,3]") << QByteArray("[1e400,1260]") << QSet<int> { 2, 3 } << 480;
        QTest::newRow("a huge day") << QByteArray("[1e300]") << QByteArray("[540,1080]") << QSet<int> { 2, 3, 4, 5, 6 }
                                    << 540;
        QTest::newRow("infinite day") << QByteArray("[-Infinity]") << QByteArray("[540,1080]")
                                      << QSet<int> { 2, 3, 4, 5, 6 } << 540;
    }

    void aBadFieldFallsBackAlone()
    {
        QFETCH(QByteArray, days);
        QFETCH(QByteArray, minutes);
        QFETCH(QSet<int>, workDays);
        QFETCH(int, lower);
        QTemporaryDir folder;
        QSettings settings(folder.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("recordingPolicy"),
            QByteArray("{" + kExclusions + R"(,"workDays":)" + days + R"(,"workMinutes":)" + minutes + "}"));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^stored recording policy: unreadable fields keep")));
        const RecordingPolicy policy = PolicySettings::loadPolicy(settings);
        QCOMPARE(policy.excludedApps, QSet<QString> { QStringLiteral("org.keepassxc.KeePassXC") });
        QCOMPARE(policy.appNameOnlyApps, QSet<QString> { QStringLiteral("org.name.Only") });
        QCOMPARE(policy.excludedTitleWords, QStringList { QStringLiteral("연봉") });
        QCOMPARE(policy.workDays, workDays);
        QCOMPARE(policy.workMinutes.lower, lower);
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

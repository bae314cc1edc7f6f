/*
 * Data-driven tests of RecordingPolicy. They check whether a moment falls in recording hours,
 * judged in the policy's own zone, and how a pause holds recording back. They also cover how
 * hoursText formats the days and minutes, how titleWords splits typed text, and which default
 * lists a fresh policy carries. The rest check which fields encode stores and decode reads back,
 * and that decode throws DecodingError on malformed or out-of-range JSON.
 */
#include "TestRegistry.h"

#include "capture/RecordingPolicy.h"
#include "core/JournalError.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Every test moment is built in this zone, and seoulPolicy judges in it too, so the weekday and
// hour seen by allows match the numbers in the rows.
const QTimeZone kSeoul("Asia/Seoul");

// Local time in Seoul on the week of Monday 9 March 2026.
QDateTime seoul(int day, int hour, int minute, int second = 0)
{
    // Day is the day of March: 9 is Monday, 13 Friday, 14 Saturday and 15 Sunday.
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second), kSeoul);
}

// Only the zone differs from a default policy, so the allows rows test the default hours: Monday
// to Friday, from 8:00 up to but not including 21:00.
RecordingPolicy seoulPolicy()
{
    RecordingPolicy policy;
    policy.zone = kSeoul;
    return policy;
}

} // namespace

class RecordingPolicyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allows_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("Monday 08:00") << seoul(9, 8, 0) << true;
        QTest::newRow("Friday 20:59:59") << seoul(13, 20, 59, 59) << true;
        // The edges pin the bounds: 8:00 and 20:59:59 record, while 07:59:59 and 21:00 do not.
        QTest::newRow("Monday 07:59:59") << seoul(9, 7, 59, 59) << false;
        QTest::newRow("Monday 21:00") << seoul(9, 21, 0) << false;
        QTest::newRow("Saturday noon") << seoul(14, 12, 0) << false;
        QTest::newRow("Sunday noon") << seoul(15, 12, 0) << false;
        // Monday 08:30 in Seoul is Sunday 23:30 UTC: the policy's zone decides.
        QTest::newRow("zone decides the weekday") << seoul(9, 8, 30).toUTC() << true;
    }

    void allows()
    {
        QFETCH(QDateTime, at);
        QFETCH(bool, allowed);
        QCOMPARE(seoulPolicy().allows(at), allowed);
    }

    void pause()
    {
        auto policy = seoulPolicy();
        // A pause ending at 15:00 on a Monday shows that pausedUntil itself is already allowed
        // again, while the second before it is not.
        policy.pausedUntil = seoul(9, 15, 0);
        QVERIFY(!policy.allows(seoul(9, 14, 59, 59)));
        QVERIFY(policy.allows(seoul(9, 15, 0)));
    }

    void hoursText_data()
    {
        QTest::addColumn<QList<int>>("days");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<QString>("expected");
        // Days count Sunday as 1 through Saturday as 7, and minutes count from midnight. For
        // example, 480 is 8:00 and 1260 is 21:00.
        QTest::newRow("default") << QList<int> { 2, 3, 4, 5, 6 } << 480 << 1260 << "월~금 8:00–21:00";
        // Days are listed Monday first whatever their order in the set, and separate days are
        // joined with a dot. A full run of days shows as a range.
        QTest::newRow("some days") << QList<int> { 6, 2, 4 } << 480 << 1260 << "월·수·금 8:00–21:00";
        QTest::newRow("weekend, Sunday last") << QList<int> { 1, 7 } << 480 << 1260 << "토·일 8:00–21:00";
        QTest::newRow("every day") << QList<int> { 1, 2, 3, 4, 5, 6, 7 } << 540 << 1080 << "매일 9:00–18:00";
        // With no day the day part is empty, so the text starts with the space. The value 1265
        // shows as 21:05, and hours carry no leading zero.
        QTest::newRow("no day") << QList<int> {} << 480 << 1265 << " 8:00–21:05";
    }

    void hoursText()
    {
        QFETCH(QList<int>, days);
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(QString, expected);
        RecordingPolicy policy;
        policy.workDays = QSet<int>(days.begin(), days.end());
        policy.workMinutes = { lower, upper };
        QCOMPARE(policy.hoursText(), expected);
    }

    void titleWords()
    {
        // Pieces are split on commas and trimmed, and empty pieces are dropped. So " 은행, , Banking
        // ,증권" yields three words, and an input of only commas yields none.
        QCOMPARE(RecordingPolicy::titleWords(" 은행, , Banking ,증권"), (QStringList { "은행", "Banking", "증권" }));
        QCOMPARE(RecordingPolicy::titleWords(""), QStringList {});
        QCOMPARE(RecordingPolicy::titleWords(", ,"), QStringList {});
    }

    void defaults()
    {
        const RecordingPolicy policy;
        // The lists of the other desktop stay whole, the Linux spellings sit beside them.
        QVERIFY(policy.excludedApps.contains("com.1password.1password"));
        QVERIFY(policy.excludedApps.contains("org.keepassxc.KeePassXC"));
        QVERIFY(policy.appNameOnlyApps.contains("com.tinyspeck.slackmacgap"));
        QVERIFY(policy.systemApps.contains("com.apple.dock"));
        QVERIFY(policy.systemApps.contains("org.gnome.Shell"));
        QCOMPARE(policy.privateBrowsingMarkers,
            (QStringList { "시크릿", "Incognito", "Private Browsing", "개인정보 보호 브라우징", "InPrivate",
                "사생활 보호 모드", "비공개 브라우징" }));
        QCOMPARE(policy.excludedTitleWords, (QStringList { "은행", "증권", "뱅킹", "뱅크", "Banking" }));
    }

    void storedForm()
    {
        RecordingPolicy policy;
        policy.excludedApps = { "x" };
        policy.appNameOnlyApps = { "y", "z" };
        policy.excludedTitleWords = { "b", "a" };
        policy.workDays = { 2, 7 };
        policy.workMinutes = { 540, 1080 };
        policy.systemApps = { "other" };
        policy.privateBrowsingMarkers = { "other" };
        policy.pausedUntil = seoul(10, 10, 0);

        const auto object = QJsonDocument::fromJson(policy.encode()).object();
        // QJsonObject returns its keys sorted, so this pins exactly five stored fields. The system
        // apps, browsing markers and pause set above must not appear.
        QCOMPARE(object.keys(),
            (QStringList { "appNameOnlyApps", "excludedApps", "excludedTitleWords", "workDays", "workMinutes" }));
        const auto read = RecordingPolicy::decode(policy.encode());
        QCOMPARE(read.excludedApps, policy.excludedApps);
        QCOMPARE(read.appNameOnlyApps, policy.appNameOnlyApps);
        QCOMPARE(read.excludedTitleWords, policy.excludedTitleWords);
        QCOMPARE(read.workDays, policy.workDays);
        QCOMPARE(read.workMinutes, policy.workMinutes);
        // Never stored: defaults after a read.
        QCOMPARE(read.systemApps, RecordingPolicy().systemApps);
        QCOMPARE(read.privateBrowsingMarkers, RecordingPolicy().privateBrowsingMarkers);
        QVERIFY(!read.pausedUntil);
    }

    void unreadable_data()
    {
        QTest::addColumn<QByteArray>("data");
        // The two app lists every row needs, so that each row below breaks one rule only.
        const QByteArray rest = R"("appNameOnlyApps":[],"excludedApps":[])";
        QTest::newRow("no workDays") << QByteArray("{" + rest + R"(,"workMinutes":[1,2]})");
        QTest::newRow("no excludedApps") << QByteArray(R"({"appNameOnlyApps":[],"workDays":[2],"workMinutes":[1,2]})");
        QTest::newRow("minutes reversed") << QByteArray("{" + rest + R"(,"workDays":[2],"workMinutes":[600,500]})");
        QTest::newRow("one minute") << QByteArray("{" + rest + R"(,"workDays":[2],"workMinutes":[600]})");
        QTest::newRow("day not a whole number") << QByteArray("{" + rest + R"(,"workDays":[2.5],"workMinutes":[1,2]})");
        QTest::newRow("app not a string")
            << QByteArray(R"({"appNameOnlyApps":[],"excludedApps":[1],"workDays":[2],"workMinutes":[1,2]})");
        QTest::newRow("title words not a list")
            << QByteArray("{" + rest + R"(,"workDays":[2],"workMinutes":[1,2],"excludedTitleWords":"a"})");
        // Values no weekday or minute of a day can have.
        QTest::newRow("day 0") << QByteArray("{" + rest + R"(,"workDays":[0],"workMinutes":[480,1260]})");
        QTest::newRow("day past Saturday") << QByteArray("{" + rest + R"(,"workDays":[2,8],"workMinutes":[480,1260]})");
        QTest::newRow("minutes past midnight")
            << QByteArray("{" + rest + R"(,"workDays":[2],"workMinutes":[2000,3000]})");
        QTest::newRow("negative minutes") << QByteArray("{" + rest + R"(,"workDays":[2],"workMinutes":[-60,600]})");
        // A stretch must have its lower minute strictly below its upper one; equal minutes are
        // refused like reversed ones.
        QTest::newRow("empty stretch") << QByteArray("{" + rest + R"(,"workDays":[2],"workMinutes":[600,600]})");
        QTest::newRow("not JSON") << QByteArray("{");
    }

    void unreadable()
    {
        QFETCH(QByteArray, data);
        QVERIFY_THROWS_EXCEPTION(DecodingError, RecordingPolicy::decode(data));
    }

    void missingTitleWordsKeepDefaults()
    {
        // A null excludedTitleWords counts as absent and keeps the defaults, unlike the string in
        // the "title words not a list" row, which is refused.
        const auto read = RecordingPolicy::decode(
            R"({"appNameOnlyApps":[],"excludedApps":[],"workDays":[2],"workMinutes":[1,2],"excludedTitleWords":null})");
        QCOMPARE(read.excludedTitleWords, RecordingPolicy().excludedTitleWords);
        QCOMPARE(read.workDays, QSet<int> { 2 });
    }
};

TALLYDAY_TEST(RecordingPolicyTest)
#include "RecordingPolicyTest.moc"

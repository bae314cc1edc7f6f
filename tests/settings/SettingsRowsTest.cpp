/*
 * Drives the settings rows one at a time without the whole window: the work-hours pickers and day
 * boxes, the permission row, the excluded-applications list with its add menu, the window-title
 * words field, and the launch-at-login toggle with its autostart desktop entry. Policy rows get a
 * Capture from SettingsFixture::start() and the environment's policy reader, change the policy
 * through their widgets, and the result is read back through fixture.policy() or the settings
 * file. The signals a real click or menu opening would send, activated and aboutToShow, are
 * emitted by hand.
 */
#include "TestRegistry.h"
#include "ViewSetup.h"

#include "SettingsFixture.h"
#include "platform/Installation.h"
#include "settings/ExcludedAppsList.h"
#include "settings/Form.h"
#include "settings/LaunchAtLogin.h"
#include "settings/LaunchAtLoginToggle.h"
#include "settings/PermissionRow.h"
#include "settings/TitleWordsField.h"
#include "settings/WorkHoursRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using MinuteRange = RecordingPolicy::MinuteRange;
// Registers MinuteRange with the meta-type system so it can be a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(MinuteRange)

namespace {

// Selects the entry whose item data equals `hour` and emits activated itself, since
// setCurrentIndex alone emits only currentIndexChanged. A failing QVERIFY here returns from this
// helper only, not from the calling test.
void chooseHour(QComboBox* picker, int hour)
{
    const int index = picker->findData(hour);
    QVERIFY(index >= 0);
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
}

} // namespace

class SettingsRowsTest : public QObject {
    Q_OBJECT

private:
    ViewSetup m_setup;

private Q_SLOTS:
    void init() { m_setup.begin(); }
    void cleanup() { m_setup.end(); }

    void workHoursShowTheDefaultPolicy()
    {
        SettingsFixture fixture;
        WorkHoursRow row(&fixture.start(), fixture.environment.policy, [] {});
        // Default policy: 8:00 to 21:00, with days 2 through 6 checked and days 1 and 7 clear.
        QCOMPARE(row.startPicker()->currentText(), QStringLiteral("8:00"));
        QCOMPARE(row.endPicker()->currentText(), QStringLiteral("21:00"));
        for (int day = 1; day <= 7; ++day)
            QCOMPARE(row.dayBox(day)->isChecked(), day >= 2 && day <= 6);
        // The start picker begins at 0:00 and the end picker ends at 24:00, so both ends of the
        // day can be chosen.
        QCOMPARE(row.startPicker()->itemText(0), QStringLiteral("0:00"));
        QCOMPARE(row.endPicker()->itemText(row.endPicker()->count() - 1), QStringLiteral("24:00"));
    }

    void workHoursPickers_data()
    {
        QTest::addColumn<MinuteRange>("stored");
        QTest::addColumn<bool>("start");
        QTest::addColumn<int>("hour");
        QTest::addColumn<MinuteRange>("expected");
        QTest::addColumn<QString>("endShown");
        // Minute pairs traced: start hour 21 against end 1260 leaves an empty range, so the end
        // moves one hour on to 1320, shown "22:00". End hour 8 against start 480 pulls the start
        // back to 420.
        QTest::newRow("start after end pushes the end")
            << MinuteRange { 480, 1260 } << true << 21 << MinuteRange { 1260, 1320 } << "22:00";
        QTest::newRow("last start hour ends at midnight")
            << MinuteRange { 480, 1260 } << true << 23 << MinuteRange { 1380, 1440 } << "24:00";
        QTest::newRow("first start hour")
            << MinuteRange { 480, 1260 } << true << 0 << MinuteRange { 0, 1260 } << "21:00";
        QTest::newRow("start inside keeps the end")
            << MinuteRange { 480, 1260 } << true << 9 << MinuteRange { 540, 1260 } << "21:00";
        // An end of 1290 (21:30) is kept as stored, and the end picker shows "21:00" for it, as
        // endShown records.
        QTest::newRow("end not on the hour is kept")
            << MinuteRange { 480, 1290 } << true << 9 << MinuteRange { 540, 1290 } << "21:00";
        QTest::newRow("end before start pulls the start")
            << MinuteRange { 480, 1260 } << false << 8 << MinuteRange { 420, 480 } << "8:00";
        QTest::newRow("first end hour") << MinuteRange { 480, 1260 } << false << 1 << MinuteRange { 0, 60 } << "1:00";
        QTest::newRow("end at midnight") << MinuteRange { 480, 1260 } << false << 24 << MinuteRange { 480, 1440 }
                                         << "24:00";
    }

    void workHoursPickers()
    {
        QFETCH(MinuteRange, stored);
        QFETCH(bool, start);
        QFETCH(int, hour);
        QFETCH(MinuteRange, expected);
        QFETCH(QString, endShown);
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        capture.updatePolicy([&](RecordingPolicy& policy) { policy.workMinutes = stored; });
        int dayChanges = 0;
        // Counts the day callback; choosing an hour must not call it.
        WorkHoursRow row(&capture, fixture.environment.policy, [&] { ++dayChanges; });
        chooseHour(start ? row.startPicker() : row.endPicker(), hour);
        QCOMPARE(fixture.policy().workMinutes, expected);
        QCOMPARE(row.endPicker()->currentText(), endShown);
        QCOMPARE(dayChanges, 0);
        // The change is stored: a new controller reads it back.
        QCOMPARE(
            RecordingPolicy::decode(fixture.settings->value("recordingPolicy").toByteArray()).workMinutes, expected);
    }

    // The day callback runs after the policy is updated, so it sees the new set: checking day 7 on
    // top of the default 2–6 gives 2–7.
    void workDaysCallBackAfterTheUpdate()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        QList<QSet<int>> seen;
        WorkHoursRow row(
            &capture, fixture.environment.policy, [&] { seen.append(capture.recorder().policy.workDays); });
        QVERIFY(row.noDaysNote()->isHidden());
        row.dayBox(7)->click();
        QCOMPARE(seen, (QList<QSet<int>> { { 2, 3, 4, 5, 6, 7 } }));
        // Unchecks each checked day, six of them, which with the click above makes seven
        // callbacks. The note is checked hidden before each click, while some day is still chosen.
        for (int day = 1; day <= 7; ++day) {
            QVERIFY(row.noDaysNote()->isHidden());
            if (row.dayBox(day)->isChecked())
                row.dayBox(day)->click();
        }
        QVERIFY(fixture.policy().workDays.isEmpty());
        QCOMPARE(seen.size(), 7);
        // No work day at all: the row says that nothing is recorded on any day.
        QVERIFY(!row.noDaysNote()->isHidden());
        QCOMPARE(
            row.noDaysNote()->text(), QStringLiteral("업무일을 하나도 고르지 않아 어느 날에도 기록하지 않습니다."));
        // The row follows a change made elsewhere.
        capture.updatePolicy([](RecordingPolicy& policy) { policy.workDays = { 1 }; });
        QVERIFY(row.dayBox(1)->isChecked());
        QVERIFY(row.noDaysNote()->isHidden());
    }

    void permissionRow_data()
    {
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("withHint");
        QTest::newRow("granted") << true << true;
        QTest::newRow("asked, with hint") << false << true;
        QTest::newRow("asked, no hint") << false << false;
    }

    void permissionRow()
    {
        QFETCH(bool, granted);
        QFETCH(bool, withHint);
        int requests = 0;
        // The hint is optional; without one, hintLabel() may be null, which the check below allows
        // for.
        PermissionRow row(QStringLiteral("창 제목 기록"), QStringLiteral("설명"), granted,
            withHint ? std::optional<QString>(QStringLiteral("힌트")) : std::nullopt, [&] { ++requests; });
        // Shown, because isVisible() is false for every child of a hidden widget.
        row.show();
        QCOMPARE(row.grantedLabel()->isVisible(), granted);
        QCOMPARE(row.requestButton()->isVisible(), !granted);
        QCOMPARE(row.hintLabel() && row.hintLabel()->isVisible(), !granted && withHint);
        if (!granted) {
            row.requestButton()->click();
            QCOMPARE(requests, 1);
            // Granting after the request swaps the request button out for the granted state.
            row.setGranted(true);
            QVERIFY(!row.requestButton()->isVisible());
        }
    }

    void exclusionModes_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<int>("mode");
        // The mode is the picker index: 0 excluded, 1 name only, 2 recorded in full. The rows
        // start the KakaoTalk id excluded and the Slack id name only, as their names say.
        QTest::addColumn<bool>("excluded");
        QTest::addColumn<bool>("nameOnly");
        const QString slack = QStringLiteral("com.tinyspeck.slackmacgap");
        const QString kakao = QStringLiteral("com.kakao.KakaoTalkMac");
        QTest::newRow("excluded to name only") << kakao << 1 << false << true;
        QTest::newRow("excluded to all") << kakao << 2 << false << false;
        QTest::newRow("name only to excluded") << slack << 0 << true << false;
        QTest::newRow("name only to all") << slack << 2 << false << false;
    }

    void exclusionModes()
    {
        QFETCH(QString, app);
        QFETCH(int, mode);
        QFETCH(bool, excluded);
        QFETCH(bool, nameOnly);
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        const QSet<QString> installed { QStringLiteral("com.tinyspeck.slackmacgap"),
            QStringLiteral("com.kakao.KakaoTalkMac"), QStringLiteral("org.example.Big") };
        ExcludedAppsList list(
            &capture, fixture.environment.policy,
            [&](const QString& id) -> std::optional<QString> {
                if (!installed.contains(id))
                    return std::nullopt;
                // Installed ids resolve to an empty name, except org.example.Big, which gets a
                // non-empty one.
                return id == QLatin1String("org.example.Big") ? QStringLiteral("Big.apple") : QString();
            },
            [] {
                // One running app whose third field is false, the same flag that is true only for
                // this program's own entry in exclusionRowsAndMenu.
                return QList<RunningApp> { { QStringLiteral("org.example.Big"), QStringLiteral("Big"), false } };
            });
        QComboBox* picker = list.picker(app);
        QVERIFY(picker);
        picker->setCurrentIndex(mode);
        Q_EMIT picker->activated(mode);
        QCOMPARE(fixture.policy().excludedApps.contains(app), excluded);
        QCOMPARE(fixture.policy().appNameOnlyApps.contains(app), nameOnly);
        // A row remains only while the app is excluded or name only, and mode 2 removes it. A
        // remaining picker shows index 1 for name only, otherwise 0.
        QCOMPARE(list.picker(app) != nullptr, excluded || nameOnly);
        if (list.picker(app))
            QCOMPARE(list.picker(app)->currentIndex(), nameOnly ? 1 : 0);
    }

    // The recorder changes at every window switch; the rows are built again only when the lists do.
    void exclusionRowsOnlyFollowTheLists()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        const QSet<QString> installed { QStringLiteral("com.tinyspeck.slackmacgap"),
            QStringLiteral("com.kakao.KakaoTalkMac") };
        ExcludedAppsList list(
            &capture, fixture.environment.policy,
            [&](const QString& id) -> std::optional<QString> {
                if (!installed.contains(id))
                    return std::nullopt;
                return QString();
            },
            [] { return QList<RunningApp> {}; });
        // A QPointer becomes null if the combo box is destroyed, so the comparisons below can tell
        // the same row from a rebuilt one.
        const QPointer<QComboBox> slack = list.picker(QStringLiteral("com.tinyspeck.slackmacgap"));
        QVERIFY(slack);
        // A recorder change with unchanged lists must leave the existing picker in place.
        Q_EMIT capture.recorderChanged();
        QCOMPARE(list.picker(QStringLiteral("com.tinyspeck.slackmacgap")), slack.data());

        // Changing the excluded set rebuilds the rows: the KakaoTalk row is gone and the Slack
        // picker is a new object.
        capture.updatePolicy(
            [](RecordingPolicy& policy) { policy.excludedApps.remove(QStringLiteral("com.kakao.KakaoTalkMac")); });
        QVERIFY(!list.picker(QStringLiteral("com.kakao.KakaoTalkMac")));
        QVERIFY(list.picker(QStringLiteral("com.tinyspeck.slackmacgap")) != slack.data());
    }

    // An application with no desktop entry is listed by the name its windows carry, and can be
    // taken off the list again; the defaults that are not installed here stay out of sight.
    void exclusionWithoutDesktopEntryKeepsItsRow()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        // The running app's id matches no installed entry, so it can only be shown by its window
        // name.
        QList<RunningApp> running { { QStringLiteral("Xmessage"), QStringLiteral("Xmessage"), false } };
        ExcludedAppsList list(
            &capture, fixture.environment.policy, [](const QString&) -> std::optional<QString> { return std::nullopt; },
            [&] { return running; });
        QCOMPARE(list.rows(), {});
        QMenu* menu = list.addButton()->menu();
        // The menu is filled when aboutToShow arrives, here with one action for the one running
        // app.
        Q_EMIT menu->aboutToShow();
        QCOMPARE(menu->actions().size(), 1);
        menu->actions().first()->trigger();
        QVERIFY(fixture.policy().excludedApps.contains(QStringLiteral("Xmessage")));
        // A row pairs the app id with its name-only flag, false while fully excluded.
        QCOMPARE(list.rows(), (QList<ExcludedAppsList::Row> { { QStringLiteral("Xmessage"), false } }));
        const Form::Row* row = nullptr;
        // Walks up the parents from the picker to the Form::Row that holds it, stopping at the
        // first one found or at the top.
        for (QWidget* widget = list.picker(QStringLiteral("Xmessage")); widget && !row; widget = widget->parentWidget())
            row = qobject_cast<Form::Row*>(widget);
        QVERIFY(row);
        QCOMPARE(row->title()->text(), QStringLiteral("Xmessage"));

        QComboBox* picker = list.picker(QStringLiteral("Xmessage"));
        // Index 1 makes it name only and rebuilds the row, so the picker is looked up again before
        // index 2 removes the app from both lists.
        picker->setCurrentIndex(1);
        Q_EMIT picker->activated(1);
        QVERIFY(fixture.policy().appNameOnlyApps.contains(QStringLiteral("Xmessage")));
        QCOMPARE(list.rows(), (QList<ExcludedAppsList::Row> { { QStringLiteral("Xmessage"), true } }));
        picker = list.picker(QStringLiteral("Xmessage"));
        picker->setCurrentIndex(2);
        Q_EMIT picker->activated(2);
        QVERIFY(!fixture.policy().appNameOnlyApps.contains(QStringLiteral("Xmessage")));
        QVERIFY(!fixture.policy().excludedApps.contains(QStringLiteral("Xmessage")));
        QCOMPARE(list.rows(), {});
        Q_EMIT menu->aboutToShow();
        // Once no longer listed, the app is offered in the menu again.
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Xmessage"));
    }

    void exclusionRowsAndMenu()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        // Only two of the default applications are installed; their names sort the rows.
        const QHash<QString, QString> installed { { QStringLiteral("com.tinyspeck.slackmacgap"),
                                                      QStringLiteral("Slack") },
            { QStringLiteral("com.apple.mail"), QStringLiteral("Mail.app") } };
        QList<RunningApp> running { { QStringLiteral("org.example.Zed"), QStringLiteral("Zed"), false },
            { QStringLiteral("app.tallyday.Tallyday"), QStringLiteral("Tallyday"), true },
            { QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"), false },
            { QStringLiteral("org.example.Two"), QStringLiteral("Alpha"), false },
            { QStringLiteral("org.example.One"), QStringLiteral("Alpha"), false } };
        ExcludedAppsList list(
            &capture, fixture.environment.policy,
            [&](const QString& id) -> std::optional<QString> {
                if (!installed.contains(id))
                    return std::nullopt;
                return installed.value(id);
            },
            [&] { return running; });
        // Sorted by display name, so the "Mail.app" row comes before the "Slack" row, and both are
        // name only.
        const QList<ExcludedAppsList::Row> rows { { QStringLiteral("com.apple.mail"), true },
            { QStringLiteral("com.tinyspeck.slackmacgap"), true } };
        QCOMPARE(list.rows(), rows);
        // A sample that leaves the lists alone keeps the rows (an open picker stays open).
        QComboBox* slack = list.picker(QStringLiteral("com.tinyspeck.slackmacgap"));
        // A sample changes the recorder but not the lists, so the Slack picker must survive.
        capture.tick();
        Q_EMIT capture.recorderChanged();
        QCOMPARE(list.picker(QStringLiteral("com.tinyspeck.slackmacgap")), slack);
        // name() asks the given look-up first. With no look-up, a known default id gets its
        // built-in name and an unknown id comes back as given.
        QCOMPARE(ExcludedAppsList::name(QStringLiteral("com.apple.mail"),
                     [](const QString&) { return std::optional<QString>(QStringLiteral("Big.apple.app")); }),
            QStringLiteral("Bigle"));
        QCOMPARE(ExcludedAppsList::name(QStringLiteral("com.kakao.KakaoTalkMac"), {}), QStringLiteral("카카오톡"));
        QCOMPARE(ExcludedAppsList::name(QStringLiteral("x.y"), {}), QStringLiteral("x.y"));

        // The menu: not this program, not what is listed, by name, equal names in their order.
        QStringList offered;
        // Offered: the entry flagged as this program and the listed Slack id are left out, the
        // rest sort by name, and the two "Alpha" apps keep their input order, Two before One.
        for (const auto& app : list.runningApps())
            offered.append(app.bundleID);
        QCOMPARE(offered,
            (QStringList { QStringLiteral("org.example.Two"), QStringLiteral("org.example.One"),
                QStringLiteral("org.example.Zed") }));
        list.addButton()->menu()->popup(QPoint(0, 0));
        Q_EMIT list.addButton()->menu()->aboutToShow();
        // After sorting, the last action is Zed, and triggering it excludes that app.
        QAction* zed = list.addButton()->menu()->actions().last();
        QCOMPARE(zed->text(), QStringLiteral("Zed"));
        zed->trigger();
        QVERIFY(fixture.policy().excludedApps.contains(QStringLiteral("org.example.Zed")));
        list.addButton()->menu()->hide();

        // Back to "전부 기록": the row goes and the menu offers the application again.
        running.append({ QStringLiteral("com.apple.mail"), QStringLiteral("Mail"), false });
        QComboBox* mail = list.picker(QStringLiteral("com.apple.mail"));
        // Index 2 records the app in full and takes it off the lists.
        mail->setCurrentIndex(2);
        Q_EMIT mail->activated(2);
        QVERIFY(!list.picker(QStringLiteral("com.apple.mail")));
        offered.clear();
        for (const auto& app : list.runningApps())
            offered.append(app.bundleID);
        QVERIFY(offered.contains(QStringLiteral("com.apple.mail")));

        // Nothing else running: the menu says so instead of opening empty.
        running.clear();
        Q_EMIT list.addButton()->menu()->aboutToShow();
        const QList<QAction*> none = list.addButton()->menu()->actions();
        QCOMPARE(none.size(), 1);
        QCOMPARE(none.first()->text(), QStringLiteral("실행 중인 다른 앱이 없습니다"));
        QVERIFY(!none.first()->isEnabled());
    }

    void titleWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("stored");
        // Words are split at commas and trimmed of spaces and tabs, empty pieces are dropped, and
        // repeats and order are kept. For example, "은행,, 증권 ,  " becomes two words.
        QTest::newRow("empty pieces and blanks")
            << QStringLiteral("은행,, 증권 ,  ") << QStringList { QStringLiteral("은행"), QStringLiteral("증권") };
        QTest::newRow("repeats kept") << QStringLiteral("은행, 은행")
                                      << QStringList { QStringLiteral("은행"), QStringLiteral("은행") };
        QTest::newRow("new order") << QStringLiteral("증권, 은행")
                                   << QStringList { QStringLiteral("증권"), QStringLiteral("은행") };
        QTest::newRow("tabs trimmed") << QStringLiteral("\t은행\t,증권")
                                      << QStringList { QStringLiteral("은행"), QStringLiteral("증권") };
        QTest::newRow("emptied") << QString() << QStringList {};
    }

    void titleWords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, stored);
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        capture.updatePolicy([](RecordingPolicy& policy) {
            policy.excludedTitleWords = { QStringLiteral("은행"), QStringLiteral("증권") };
        });
        TitleWordsField field(&capture, fixture.environment.policy);
        field.show();
        QCOMPARE(field.field()->text(), QStringLiteral("은행, 증권"));
        field.field()->setText(text);
        // Typing alone stores nothing.
        QCOMPARE(fixture.policy().excludedTitleWords, (QStringList { QStringLiteral("은행"), QStringLiteral("증권") }));
        // Only returnPressed parses and stores the text.
        Q_EMIT field.field()->returnPressed();
        QCOMPARE(fixture.policy().excludedTitleWords, stored);
        // The field keeps the text as typed until it comes on screen again.
        QCOMPARE(field.field()->text(), text);
        // Coming on screen again rewrites the field from the policy, with the words joined by ",
        // ".
        field.hide();
        field.show();
        QCOMPARE(field.field()->text(), stored.join(QStringLiteral(", ")));
    }

    void titleWordsStoredWhenTheFieldGoes()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        {
            // Destroying the field at the end of this block stores what was typed, without any
            // return press.
            TitleWordsField field(&capture, fixture.environment.policy);
            field.show();
            field.field()->setText(QStringLiteral("은행 ,증권, 카드"));
        }
        // "은행 ,증권, 카드" is trimmed into three words.
        QCOMPARE(fixture.policy().excludedTitleWords,
            (QStringList { QStringLiteral("은행"), QStringLiteral("증권"), QStringLiteral("카드") }));
    }

    void autostartEntry_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/tallyday") << QStringLiteral("Exec=\"/usr/bin/tallyday\"");
        QTest::newRow("spaces") << QStringLiteral("/home/kim/My Apps/Tallyday.AppImage")
                                << QStringLiteral("Exec=\"/home/kim/My Apps/Tallyday.AppImage\"");
        QTest::newRow("quotes and dollar")
            << QStringLiteral("/home/kim/\"a\" $b/tally`x`")
            << QStringLiteral("Exec=\"/home/kim/\\\\\"a\\\\\" \\\\$b/tally\\\\`x\\\\`\"");
        QTest::newRow("backslash and percent")
            << QStringLiteral("/opt/a\\b/100%/t") << QStringLiteral("Exec=\"/opt/a\\\\\\\\b/100%%/t\"");
    }

    void autostartEntry()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        SettingsFixture fixture;
        const QString path = fixture.environment.autostartFile;
        LaunchAtLoginToggle toggle(path, program);
        // With no entry file present, the toggle starts off.
        QVERIFY(!toggle.toggle()->isChecked());
        toggle.toggle()->click();
        QVERIFY(toggle.toggle()->isChecked());
        // error() is empty after a successful write.
        QVERIFY(!toggle.error());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Split at newlines so each expected key must match a whole line exactly.
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        QVERIFY2(lines.contains(exec), qPrintable(lines.join(u'\n')));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        file.close();
        // A fresh toggle reads the entry; switching off removes it.
        LaunchAtLoginToggle again(path, program);
        QVERIFY(again.toggle()->isChecked());
        again.toggle()->click();
        QVERIFY(!QFile::exists(path));
        QVERIFY(!again.toggle()->isChecked());
    }

    // Run from an installed prefix that the desktop looks in, the session starts the program through
    // the installed entry's Exec, as the menu does; an install the desktop does not see keeps the path.
    void autostartUsesTheInstalledEntry_data()
    {
        QTest::addColumn<bool>("seenByDesktop");
        QTest::addColumn<QString>("exec");
        QTest::newRow("installed") << true << QStringLiteral("Exec=tallyday %u");
        QTest::newRow("prefix the desktop does not look in") << false << QString();
    }
    void autostartUsesTheInstalledEntry()
    {
        QFETCH(bool, seenByDesktop);
        QFETCH(QString, exec);
        SettingsFixture fixture;
        // A prefix with a space in it, inside the temporary home.
        const QString prefix = fixture.home.filePath(QStringLiteral("My Prefix"));
        const QString share = prefix + u'/' + Installation::dataDir();
        const QString program = prefix + u'/' + Installation::binDir() + QStringLiteral("/tallyday");
        QVERIFY(QDir().mkpath(QFileInfo(program).absolutePath()));
        QVERIFY(QDir().mkpath(share + QStringLiteral("/applications")));
        QFile entry(share + QStringLiteral("/applications/app.tallyday.Tallyday.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        // The installed entry's Exec runs the program by bare name with %u.
        entry.write("[Desktop Entry]\nType=Application\nName=Tallyday\nExec=tallyday %u\nIcon=app.tallyday.Tallyday\n");
        entry.close();
        const QByteArray savedDirs = qgetenv("XDG_DATA_DIRS");
        // The process-wide XDG_DATA_DIRS is put back when the function leaves, whichever row ran.
        auto restore = qScopeGuard([&] { qputenv("XDG_DATA_DIRS", savedDirs); });
        // Seen: the data dirs point at the prefix's share. Not seen: only /usr/share is listed.
        qputenv("XDG_DATA_DIRS", (seenByDesktop ? share : QStringLiteral("/usr/share")).toUtf8());
        // For the unseen install the expected line is the program path, quoted by the same
        // LaunchAtLogin::quotedArgument the toggle uses.
        if (exec.isEmpty())
            exec = QStringLiteral("Exec=") + LaunchAtLogin::quotedArgument(program);

        const QString path = fixture.environment.autostartFile;
        LaunchAtLoginToggle toggle(path, program);
        toggle.toggle()->click();
        QVERIFY(!toggle.error());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        QVERIFY2(lines.contains(exec), qPrintable(lines.join(u'\n')));
        // isEnabled reads the file back independently of the toggle.
        QVERIFY(LaunchAtLogin::isEnabled(path));
    }

    void autostartReadsWhatTheSessionWillDo_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        // An entry counts as on unless its [Desktop Entry] group says Hidden=true or sets the
        // desktop-specific Autostart-enabled key to false. The same keys in another group do not
        // count.
        QTest::newRow("plain entry") << "[Desktop Entry]\nType=Application\nExec=x\n" << true;
        QTest::newRow("hidden") << "[Desktop Entry]\nExec=x\nHidden=true\n" << false;
        QTest::newRow("switched off for GNOME") << "[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n"
                                                << false;
        QTest::newRow("hidden in another group") << "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n"
                                                 << true;
    }

    void autostartReadsWhatTheSessionWillDo()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        SettingsFixture fixture;
        const QString path = fixture.environment.autostartFile;
        // Creates the autostart folder inside the temporary config folder so the entry can be
        // written in advance.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        LaunchAtLoginToggle toggle(path, QStringLiteral("/usr/bin/tallyday"));
        QCOMPARE(toggle.toggle()->isChecked(), enabled);
        if (!enabled) {
            // Switching on writes an entry the session starts.
            toggle.toggle()->click();
            QVERIFY(LaunchAtLogin::isEnabled(path));
        }
    }

    void autostartFailureShowsAndSwitchesBack()
    {
        SettingsFixture fixture;
        // The autostart folder's place is taken by a file: the entry cannot be written.
        const QString config = fixture.home.filePath(QStringLiteral("blocked"));
        // An empty plain file named "blocked". The entry path needs "blocked/autostart/", which
        // cannot be made under a file.
        QFile blocker(config);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LaunchAtLoginToggle toggle(config + QStringLiteral("/autostart/x.desktop"), QStringLiteral("/usr/bin/t"));
        toggle.show();
        toggle.toggle()->click();
        // After the failed write the toggle is off again, error() holds the message with this
        // prefix, and the label shows because the toggle itself is shown.
        QVERIFY(!toggle.toggle()->isChecked());
        QVERIFY(toggle.error());
        QVERIFY(toggle.error()->startsWith(QStringLiteral("자동 실행을 바꾸지 못했습니다: ")));
        QVERIFY(toggle.errorLabel()->isVisible());
    }
};

TALLYDAY_TEST(SettingsRowsTest)
#include "SettingsRowsTest.moc"

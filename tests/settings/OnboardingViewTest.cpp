/*
 * Tests OnboardingView, the first-run window, against a SettingsFixture that supplies settings, a
 * fake environment and a Capture started by fixture.start(). The tests cover the notification
 * permission row, the report style sheet that writes through StyleProfileStore, the ways Return
 * and Enter finish the form and set onboarded, and the note on work hours, which follows
 * RecordingPolicy changes made through Capture::updatePolicy. One test builds its own Capture to
 * show that an OnboardingView and a SettingsView on the same Capture reflect each other's changes.
 * The view's last constructor argument is the finish callback.
 */
#include "TestRegistry.h"
#include "ViewSetup.h"

#include "SettingsFixture.h"
#include "capture/RecordingPolicy.h"
#include "core/StyleProfileStore.h"
#include "screens/StyleProfileForm.h"
#include "settings/ExcludedAppsList.h"
#include "settings/LaunchAtLoginToggle.h"
#include "settings/OnboardingView.h"
#include "settings/PermissionRow.h"
#include "settings/SettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class OnboardingViewTest : public QObject {
    Q_OBJECT

private:
    ViewSetup m_setup;

private Q_SLOTS:
    void init() { m_setup.begin(); }
    void cleanup() { m_setup.end(); }

    void notifications_data()
    {
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<int>("request"); // 0 refused, 1 granted, 2 the request fails
        QTest::addColumn<bool>("allowed");
        // When already authorized the row starts granted and is never clicked, so the request
        // column does not matter in that row.
        QTest::newRow("already allowed") << true << 1 << true;
        QTest::newRow("granted") << false << 1 << true;
        QTest::newRow("refused") << false << 0 << false;
        QTest::newRow("failed") << false << 2 << false;
    }

    void notifications()
    {
        QFETCH(bool, authorized);
        QFETCH(int, request);
        QFETCH(bool, allowed);
        SettingsFixture fixture;
        // Both callbacks capture the fetched locals by reference; they only run while the test
        // function is still on the stack.
        fixture.environment.notificationsAuthorized = [&]() -> QCoro::Task<bool> { co_return authorized; };
        fixture.environment.requestNotifications = [&]() -> QCoro::Task<bool> {
            if (request == 2)
                throw std::runtime_error("no server");
            co_return request == 1;
        };
        Capture& capture = fixture.start();
        OnboardingView view(&capture, *fixture.settings, fixture.environment, [] {});
        // Before the start-up answer the row asks, whatever the system says.
        QVERIFY(!view.notificationRow()->granted());
        QSignalSpy started(&view, &OnboardingView::started);
        view.show();
        // started fires once the view has its start-up answer, and only then does the row show the
        // system's state.
        QTRY_COMPARE(started.count(), 1);
        QCOMPARE(view.notificationRow()->granted(), authorized);
        if (!authorized) {
            // A failing request (row 2) ends as not granted, the same as a refusal.
            view.notificationRow()->requestButton()->click();
            // Every request, whatever its result, schedules notifications once, for the same days
            // as the default work days.
            QTRY_COMPARE(fixture.scheduled.size(), 1);
            QCOMPARE(view.notificationRow()->granted(), allowed);
            QCOMPARE(fixture.scheduled.first(), (QSet<int> { 2, 3, 4, 5, 6 }));
        }
    }

    void reportStyleSheet()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        OnboardingView view(&capture, *fixture.settings, fixture.environment, [] {});
        view.show();
        // With no stored profile the label names the default style.
        QCOMPARE(view.profileLabel()->text(), QStringLiteral("기본(금주 완료·진행 중·이슈·차주 계획)"));
        // Cancelling changes nothing.
        view.registerProfile();
        auto* form = view.profileSheet()->findChild<StyleProfileForm*>();
        QVERIFY(form);
        form->cancelButton()->click();
        QTRY_VERIFY(!view.profileSheet());
        // The store still has no current profile, so cancel wrote nothing.
        QVERIFY(!StyleProfileStore(fixture.settings.get()).current());
        QCOMPARE(view.profileLabel()->text(), QStringLiteral("기본(금주 완료·진행 중·이슈·차주 계획)"));
        // A pasted report becomes the current style.
        view.registerProfile();
        form = view.profileSheet()->findChild<StyleProfileForm*>();
        form->exampleEditor()->setPlainText(QStringLiteral("■ 이번 주 한 일\n- 로그인 수정\n■ 다음 주 할 일\n- 배포"));
        // The register button enables only once the pasted example has been taken in, which may
        // take an event-loop turn.
        QTRY_VERIFY(form->registerButton()->isEnabled());
        form->registerButton()->click();
        // Register writes synchronously: the store and the view agree right after the click.
        const auto current = StyleProfileStore(fixture.settings.get()).current();
        QVERIFY(current);
        QCOMPARE(view.profile(), current);
        // The label no longer shows the default wording but one containing the " · " separator.
        QVERIFY(view.profileLabel()->text().contains(QStringLiteral(" · ")));
    }

    // The window names the program as its metadata does, with the particle that follows its
    // spoken name ("Tallyday는", as "텔리데이는").
    void introducesTheProgramAsItsMetadataDoes()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        OnboardingView view(&capture, *fixture.settings, fixture.environment, [] {});
        // Exactly one label may open with the program's name.
        QStringList texts;
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("Tallyday")))
                texts << label->text();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith(QStringLiteral("Tallyday는 ")), qPrintable(texts.first()));
    }

    // Return finishes the form wherever the focus is, as the window's default action; a plain
    // click does the same.
    void finishing_data()
    {
        // The "form" row sends Return to the view itself, with no child focused.
        QTest::addColumn<QString>("how");
        QTest::newRow("button clicked") << "click";
        QTest::newRow("Return on the button") << "button";
        QTest::newRow("Return on a check box") << "checkbox";
        QTest::newRow("Return with nothing focused") << "form";
        QTest::newRow("keypad Enter on a check box") << "keypad";
    }

    void finishing()
    {
        QFETCH(QString, how);
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        int finished = 0;
        OnboardingView view(&capture, *fixture.settings, fixture.environment, [&] { ++finished; });
        view.show();
        QVERIFY(!fixture.settings->value("onboarded").toBool());
        // The launch-at-login check box receives the key in the "checkbox" and "keypad" rows.
        auto* toggle = view.findChild<LaunchAtLoginToggle*>()->toggle();
        if (how == QLatin1String("click"))
            view.startButton()->click();
        else if (how == QLatin1String("button"))
            QTest::keyClick(view.startButton(), Qt::Key_Return);
        else if (how == QLatin1String("checkbox"))
            QTest::keyClick(toggle, Qt::Key_Return);
        else if (how == QLatin1String("keypad"))
            QTest::keyClick(toggle, Qt::Key_Enter, Qt::KeypadModifier);
        else
            QTest::keyClick(&view, Qt::Key_Return);
        // Every way of finishing calls the finish callback exactly once and stores onboarded.
        QCOMPARE(finished, 1);
        QVERIFY(fixture.settings->value("onboarded").toBool());
        QVERIFY(!toggle->isChecked()); // the check box took nothing of the key
    }

    // Builds a Capture on an in-memory store with a fake front window that first refuses the title
    // permission; both pages are made from that Capture through environmentOf, so they share its
    // state.
    void bothPagesShowOneChange()
    {
        SettingsFixture fixture;
        auto environment
            = fakeCaptureEnvironment([&] { return fixture.now; }, fixture.settings.get(), fixture.home.path());
        auto front = std::make_shared<FakeFrontWindow>();
        front->titlePermission = false;
        environment.front = front;
        Capture capture(EventStore::inMemory(), environment);
        // Asked once while refused, so both title rows start as not granted.
        capture.requestTitlePermission();
        // Only this id is reported as installed, so the exclusion list has a picker for it.
        fixture.environment.installedName = [](const QString& id) -> std::optional<QString> {
            if (id == QLatin1String("com.tinyspeck.slackmacgap"))
                return QStringLiteral("Slack");
            return std::nullopt;
        };
        OnboardingView onboarding(&capture, *fixture.settings, fixture.environmentOf(capture), [] {});
        SettingsView settings(&capture, *fixture.settings, fixture.environmentOf(capture));
        auto lists = [](QWidget* page) { return page->findChild<ExcludedAppsList*>(); };
        QComboBox* picker = lists(&onboarding)->picker(QStringLiteral("com.tinyspeck.slackmacgap"));
        // The picker starts at index 1 for this app; choosing index 0 must show up on the other
        // page. setCurrentIndex alone does not emit activated, so the signal is emitted as a user
        // choice would.
        QCOMPARE(picker->currentIndex(), 1);
        picker->setCurrentIndex(0);
        Q_EMIT picker->activated(0);
        QCOMPARE(lists(&settings)->picker(QStringLiteral("com.tinyspeck.slackmacgap"))->currentIndex(), 0);
        // A permission granted on the desktop turns the rows of both pages.
        QList<PermissionRow*> titleRows;
        // Finds the title-permission row on each page by its title text; there must be one per
        // page.
        for (QWidget* page : { static_cast<QWidget*>(&onboarding), static_cast<QWidget*>(&settings) })
            for (auto* row : page->findChildren<PermissionRow*>())
                if (row->title()->text() == QStringLiteral("창 제목 기록"))
                    titleRows.append(row);
        QCOMPARE(titleRows.size(), 2);
        for (auto* row : titleRows)
            QVERIFY(!row->granted());
        // The fake now grants; one click on the first page's row must turn the rows on both pages.
        front->titlePermission = true;
        titleRows.first()->requestButton()->click();
        for (auto* row : titleRows)
            QVERIFY(row->granted());
    }

    // The note under the applications names the work days and hours in force, also when they
    // change while the window is open; the wording stays where they are the default ones.
    void hoursNoteSaysTheHoursInForce_data()
    {
        // from and to are minutes after midnight: 480 to 1260 is 08:00 to 21:00, and 540 to 1080
        // is 9:00 to 18:00.
        QTest::addColumn<QList<int>>("days");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("said");
        // Only the default days and hours keep the fixed wording with zero-padded hours and a
        // tilde; other days or hours are spelled out with an en dash, and no day at all gets a
        // sentence of its own.
        QTest::newRow("the default hours")
            << QList<int> { 2, 3, 4, 5, 6 } << 480 << 1260 << "업무 시간은 평일 08:00~21:00입니다.";
        QTest::newRow("other hours") << QList<int> { 2, 3, 4, 5, 6 } << 540 << 1080
                                     << "업무 시간은 월~금 9:00–18:00입니다.";
        QTest::newRow("other days") << QList<int> { 2, 4, 6 } << 480 << 1260
                                    << "업무 시간은 월·수·금 8:00–21:00입니다.";
        QTest::newRow("no day") << QList<int> {} << 480 << 1260
                                << "업무일을 하나도 고르지 않아 어느 날에도 기록하지 않습니다.";
    }

    void hoursNoteSaysTheHoursInForce()
    {
        QFETCH(QList<int>, days);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, said);
        // Puts the note's fixed text before and after the hours sentence.
        const auto expected = [](const QString& hours) {
            return "업무 메신저와 메일은 앱 이름만 기록합니다. " + hours
                + " 설정에서 바꿀 수 있어요. 시크릿 창과 은행·증권 화면은 기록하지 않습니다.";
        };
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        const auto choose = [&] {
            // Goes through updatePolicy so the open view learns of the change.
            capture.updatePolicy([&](RecordingPolicy& policy) {
                policy.workDays = QSet<int>(days.begin(), days.end());
                policy.workMinutes = { from, to };
            });
        };
        // Chosen before the window opens, and while it is open.
        choose();
        // A view built after the choice shows it from the start.
        OnboardingView before(&capture, *fixture.settings, fixture.environment, [] {});
        QCOMPARE(before.appsNoteLabel()->text(), expected(said));
        // Puts the default days and hours back, so the second view opens with the default wording.
        capture.updatePolicy([](RecordingPolicy& policy) {
            policy.workDays = RecordingPolicy().workDays;
            policy.workMinutes = RecordingPolicy().workMinutes;
        });
        OnboardingView open(&capture, *fixture.settings, fixture.environment, [] {});
        QCOMPARE(open.appsNoteLabel()->text(), expected("업무 시간은 평일 08:00~21:00입니다."));
        // Changing the policy while the view is open rewrites its note without building the view
        // again.
        choose();
        QCOMPARE(open.appsNoteLabel()->text(), expected(said));
    }

    void shortcutWarning()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        // Capture has not started: there is no note controller, so no warning.
        OnboardingView view(&capture, *fixture.settings, fixture.environment, [] {});
        view.show();
        QVERIFY(!view.shortcutWarning()->isVisible());
    }
};

TALLYDAY_TEST(OnboardingViewTest)
#include "OnboardingViewTest.moc"

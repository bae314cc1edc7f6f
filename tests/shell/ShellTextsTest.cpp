/*
 * Tests the shell's user-facing texts and one colour under a Korean default locale and the Seoul
 * time zone, both set in initTestCase and undone in cleanupTestCase. The cases cover Korean
 * translations for Qt's own dialogs and the round trip between screen names and Screen values.
 * They also cover CaptureStatus equality, the menu status texts with and without a recording
 * policy, the paused end time in local short form, minute rounding in durations, and the secondary
 * text colour derived from a palette.
 */
#include "TestRegistry.h"
#include "ZoneGuard.h"

#include "capture/CaptureStatus.h"
#include "shell/AppLook.h"
#include "shell/MenuView.h"
#include "ui/Color.h"
#include "ui/Screen.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QtTest>

#include <ctime>

// Needed so CaptureStatus can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(CaptureStatus)

class ShellTextsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The save dialog of the export and the confirmations use Qt's own buttons and labels: they
    // must not be the only English on screen.
    void qtDialogsSpeakKorean()
    {
        QVERIFY(AppLook::installKoreanQtTexts(*QCoreApplication::instance()));
        QDialogButtonBox box(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        // The mnemonic ampersand is stripped so the label is compared regardless of where its
        // shortcut marker sits.
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove('&'), QStringLiteral("취소"));
        // A string in the file dialog's context shows the installed translations reach dialogs
        // beyond the button box.
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("다른 이름으로 저장"));
    }

    void initTestCase()
    {
        // Held in an optional so the guard can be created when the case starts and reset at
        // cleanup, restoring the zone before the test object is destroyed.
        m_zone.emplace("Asia/Seoul");
        QLocale::setDefault(QLocale(QLocale::Korean, QLocale::SouthKorea));
    }

    void cleanupTestCase()
    {
        // Puts back the C locale so later test classes in the same process do not inherit the
        // Korean one.
        QLocale::setDefault(QLocale::c());
        m_zone.reset();
    }

    void pageNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("screen"); // -1: no page
        QTest::newRow("daily") << "daily" << int(Screen::daily);
        QTest::newRow("weekly") << "weekly" << int(Screen::weekly);
        QTest::newRow("settings") << "settings" << int(Screen::settings);
        QTest::newRow("stats") << "stats" << int(Screen::stats);
        QTest::newRow("onboarding") << "onboarding" << int(Screen::onboarding);
        // Names match exactly: a different case, a leading blank, a longer spelling or an
        // unrelated window id all give no screen.
        QTest::newRow("capital letter") << "Daily" << -1;
        QTest::newRow("padded") << " daily" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("statistics") << "statistics" << -1;
        QTest::newRow("main window id") << "main" << -1;
    }

    void pageNames()
    {
        QFETCH(QString, name);
        QFETCH(int, screen);
        const std::optional<Screen> found = Screens::fromName(name);
        if (screen < 0) {
            QVERIFY(!found);
        } else {
            QVERIFY(found);
            QCOMPARE(int(*found), screen);
            // The round trip holds: each accepted name is also what name() returns for its screen.
            QCOMPARE(Screens::name(*found), name);
        }
    }

    void statusEquality()
    {
        const QDateTime t = QDateTime(QDate(2024, 5, 1), QTime(6, 30), Qt::UTC);
        QVERIFY(CaptureStatus::paused(t) == CaptureStatus::paused(t));
        QVERIFY(!(CaptureStatus::paused(t) == CaptureStatus::paused(t.addSecs(60))));
        QVERIFY(!(CaptureStatus::paused(t) == CaptureStatus::recording()));
        // A date left on a case other than paused does not make two statuses differ.
        QVERIFY((CaptureStatus { CaptureStatus::Case::idle, t } == CaptureStatus::idle()));
    }

    void statusText_data()
    {
        QTest::addColumn<CaptureStatus>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("recording") << CaptureStatus::recording() << "기록 중";
        QTest::newRow("idle") << CaptureStatus::idle() << "자리 비움";
        QTest::newRow("excluded") << CaptureStatus::excludedApp() << "제외 앱 사용 중";
        QTest::newRow("off hours") << CaptureStatus::offHours() << "업무 시간 아님";
        QTest::newRow("failing") << CaptureStatus::failing(CaptureStatus::Failure::diskFull) << "기록 저장 실패";
    }

    void statusText()
    {
        QFETCH(CaptureStatus, status);
        QFETCH(QString, text);
        QCOMPARE(MenuView::statusText(status), text);
    }

    // With no work day chosen, the hours off are every day's: the status says that recording is off,
    // not the words of an ordinary evening, and the popover's line says what to do.
    void statusUnderThePolicy_data()
    {
        QTest::addColumn<CaptureStatus>("status");
        QTest::addColumn<QList<int>>("workDays");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        const QString hours = QStringLiteral("앱 사용과 연결한 계정은 월~금 8:00–21:00에만 기록합니다. 설정 › 기록에서 "
                                             "바꿀 수 있습니다.");
        const QString never
            = QStringLiteral("업무일을 하나도 고르지 않아 어느 날에도 기록하지 않습니다. 설정 › 기록에서 "
                             "업무일을 고르세요.");
        QTest::newRow("an evening") << CaptureStatus::offHours() << QList<int> { 2, 3, 4, 5, 6 } << "업무 시간 아님"
                                    << hours;
        QTest::newRow("no work day") << CaptureStatus::offHours() << QList<int> {} << "기록 꺼짐 · 업무일 없음"
                                     << never;
        // A pause keeps its ordinary paused text even with no work days, while the off-hours line
        // still gives the no-work-day wording.
        QTest::newRow("a pause without work days") << CaptureStatus::paused(QDateTime()) << QList<int> {}
                                                   << MenuView::statusText(CaptureStatus::paused(QDateTime())) << never;
    }
    void statusUnderThePolicy()
    {
        QFETCH(CaptureStatus, status);
        QFETCH(QList<int>, workDays);
        QFETCH(QString, text);
        QFETCH(QString, line);
        RecordingPolicy policy;
        policy.workDays = QSet<int>(workDays.begin(), workDays.end());
        QCOMPARE(MenuView::statusText(status, policy), text);
        // The off-hours line depends only on the policy's work days, not on the status.
        QCOMPARE(StatusTexts::offHoursText(policy), line);
    }

    void pausedShowsLocalEndTime()
    {
        // 06:30 UTC is 15:30 in Seoul; the text shows the local time only, in the locale's short form.
        const QDateTime until(QDate(2024, 5, 1), QTime(6, 30), Qt::UTC);
        const QString text = MenuView::statusText(CaptureStatus::paused(until));
        const QString shortTime = QLocale().toString(QTime(15, 30), QLocale::ShortFormat);
        QCOMPARE(text, QStringLiteral("일시정지 · ") + shortTime + QStringLiteral("까지"));
        // Under the Korean locale the short form uses a 12-hour clock, so 15:30 shows as 3:30.
        QVERIFY2(shortTime.contains(QStringLiteral("3:30")), qPrintable(shortTime));
        QVERIFY(!text.contains(QStringLiteral("2024")));
        // Neither the year nor the month appears: only the time of day is shown.
        QVERIFY(!text.contains(QStringLiteral("5")));
    }

    void duration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // 12000 seconds is 200 minutes, which is shown as 3 hours and 20 minutes.
        QTest::newRow("hours and minutes") << 12000.0 << "3시간 20분";
        QTest::newRow("whole hours") << 7200.0 << "2시간";
        QTest::newRow("minutes") << 2700.0 << "45분";
        // 2730 seconds is 45.5 minutes, which rounds up to 46, while 2729 seconds stays at 45.
        QTest::newRow("rounds up at half a minute") << 2730.0 << "46분";
        QTest::newRow("rounds down below half") << 2729.0 << "45분";
        // 3590 seconds rounds to 60 minutes, which becomes a whole hour with no minutes part.
        QTest::newRow("rounding reaches the hour") << 3590.0 << "1시간";
        QTest::newRow("under half a minute") << 20.0 << "0분";
        QTest::newRow("zero") << 0.0 << "0분";
        // 90000 seconds is 1500 minutes, which stays as 25 hours with no larger unit.
        QTest::newRow("no maximum of units") << 90000.0 << "25시간";
        // A block whose clock was set back ends before it starts.
        QTest::newRow("negative, rounded away from zero") << -90.0 << "-2분";
        // -5400 seconds is -90 minutes: the sign appears once, before the hours.
        QTest::newRow("negative hours") << -5400.0 << "-1시간 30분";
    }

    void duration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(MenuView::duration(seconds), text);
    }

    void secondaryText_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("light") << QColor(236, 236, 236) << QColor(Qt::black) << QColor(107, 107, 112);
        QTest::newRow("dark") << QColor(30, 30, 30) << QColor(Qt::white) << QColor::fromRgbF(0.66f, 0.66f, 0.66f);
    }

    void secondaryText()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        QFETCH(QColor, expected);
        QPalette palette;
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        const QColor colour = Color::secondaryText(palette);
        // Comparing rgba() covers all four channels, so a colour that matched only in RGB would
        // fail.
        QCOMPARE(colour.rgba(), expected.rgba());
        // The derived colour is fully opaque, not a translucent version of the text colour.
        QCOMPARE(colour.alpha(), 255);
    }

private:
    std::optional<ZoneGuard> m_zone;
};

TALLYDAY_TEST(ShellTextsTest)
#include "ShellTextsTest.moc"

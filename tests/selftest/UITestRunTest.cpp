/*
 * Runs the UI self-test through UITest::run with a scripted scenario set in
 * UITest::scenarioOverride, then checks what the run leaves behind. It checks the settings the run
 * promises to restore, the Markdown report it writes to uitest.md in a temporary directory, the
 * application palette, and which self-test windows stay open. Meddling is the scenario most tests
 * use: it records the engine and language it saw, overwrites every restored key, and can add
 * failed checks or throw. Each test sets the override, blocks on the run's task, then clears the
 * override again.
 */
#include "TestRegistry.h"

#include "SelftestSettings.h"
#include "core/StyleProfileStore.h"
#include "selftest/UITest.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoro/QCoroTask>

#include <stdexcept>

namespace {

// Keys whose presence and value must come back exactly; aiEngine is not listed because with
// nothing stored before, the run leaves its own on-device choice in place, which
// settingsComeBackExactly checks on its own.
const QStringList kRestoredKeys { QStringLiteral("styleProfiles"), QStringLiteral("onboarded"),
    QStringLiteral("settingsTab"), QStringLiteral("reportLanguage"), QStringLiteral("styleProfile") };

// A profile with one section marked done, which the scenario writes over whatever profile was
// stored.
StyleProfile company()
{
    StyleProfile profile = StyleProfile::standard();
    profile.sections = { { QStringLiteral("1. 금주 실적"), ItemStatus::done } };
    return profile;
}

// A scenario that changes every setting the run promises to put back, and notes what it saw.
struct Meddling {
    QString engineSeen;
    QString languageSeen;
    bool throwAtEnd = false;
    int failedChecks = 0;

    QCoro::Task<> operator()() const
    {
        // operator() is const so runWith can call it through a const reference, yet the fields
        // must record what was seen; the cast writes to the caller's object, which runWith holds
        // by reference until the run's task has finished.
        auto* self = const_cast<Meddling*>(this);
        QSettings settings;
        // Read before anything is written, so these are the values the run itself put in place for
        // the scenario.
        self->engineSeen = settings.value(QStringLiteral("aiEngine")).toString();
        self->languageSeen = settings.value(QStringLiteral("reportLanguage")).toString();
        StyleProfileStore(&settings).setCurrent(company());
        settings.setValue(QStringLiteral("onboarded"), true);
        settings.setValue(QStringLiteral("settingsTab"), QStringLiteral("record"));
        settings.setValue(QStringLiteral("reportLanguage"), QStringLiteral("english"));
        settings.setValue(QStringLiteral("aiEngine"), QStringLiteral("api"));
        // Appended straight to the report lines; the tests expect it right after the report's
        // fixed header.
        UITest::lines.append(QStringLiteral("## 구역"));
        // Each failing check adds one "- FAIL" line; with failedChecks 2 and throwAtEnd set, the
        // report counts three failures.
        for (int i = 0; i < failedChecks; ++i)
            UITest::check(false, QStringLiteral("안 됨"));
        // Thrown only after every setting has been changed, so the run must restore settings even
        // when the scenario ends in an exception.
        if (throwAtEnd)
            throw std::runtime_error("일부러 낸 오류");
        co_return;
    }
};

} // namespace

class UITestRunTest : public QObject {
    Q_OBJECT

    SelftestSettings settings;
    QTemporaryDir output;

    // An absent or unreadable file gives an empty list. Because the tests expect the summary as
    // the last element of the split, the file must not end with a newline.
    QStringList report() const
    {
        QFile file(QDir(output.path()).filePath(QStringLiteral("uitest.md")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }

    // The lambda captures the scenario by reference, so the fields the caller reads afterwards are
    // the ones the scenario wrote. The override is cleared after the wait so no later run calls
    // into a scenario that is gone.
    void runWith(const Meddling& scenario)
    {
        UITest::scenarioOverride = [&scenario] { return scenario(); };
        auto task = UITest::run(output.path());
        QCoro::waitFor(task);
        UITest::scenarioOverride = nullptr;
    }

private Q_SLOTS:
    void initTestCase() { settings.begin(); }
    // Runs before each test, so no row sees values left by an earlier one.
    void init() { QSettings().clear(); }

    // One row starts with none of the restored keys; the other starts from values the test stores
    // itself, aiEngine included.
    void settingsComeBackExactly_data()
    {
        QTest::addColumn<bool>("storedBefore");
        QTest::newRow("absent before") << false;
        QTest::newRow("stored before") << true;
    }

    void settingsComeBackExactly()
    {
        QFETCH(bool, storedBefore);
        QSettings stored;
        if (storedBefore) {
            StyleProfile own = StyleProfile::standard();
            own.bullet = QStringLiteral("* ");
            StyleProfileStore(&stored).setCurrent(own);
            stored.setValue(QStringLiteral("onboarded"), false);
            stored.setValue(QStringLiteral("settingsTab"), QStringLiteral("sources"));
            stored.setValue(QStringLiteral("reportLanguage"), QStringLiteral("english"));
            stored.setValue(QStringLiteral("aiEngine"), QStringLiteral("cli:claude"));
        }
        // Records only the keys that exist, so a missing key is compared afterwards as missing.
        QHash<QString, QVariant> before;
        for (const QString& key : kRestoredKeys) {
            if (stored.contains(key))
                before.insert(key, stored.value(key));
        }

        Meddling scenario;
        runWith(scenario);

        // The run's own choices held while the scenario ran.
        QCOMPARE(scenario.engineSeen, QStringLiteral("onDevice"));
        // The scenario sees "korean" even in the row that stored "english" beforehand.
        QCOMPARE(scenario.languageSeen, QStringLiteral("korean"));
        QSettings after;
        // Presence is compared as well as value, so a restored key that the run creates and leaves
        // behind fails the check.
        for (const QString& key : kRestoredKeys) {
            QCOMPARE(after.contains(key), before.contains(key));
            if (before.contains(key))
                QCOMPARE(after.value(key), before.value(key));
        }
        // The engine is stored back; with none stored before, the on-device one stays.
        QCOMPARE(after.value(QStringLiteral("aiEngine")).toString(),
            storedBefore ? QStringLiteral("cli:claude") : QStringLiteral("onDevice"));
        // The summary is the last element and an empty separating line comes right before it.
        QCOMPARE(report().last(), QStringLiteral("결과: 모두 통과"));
        QCOMPARE(report().at(report().size() - 2), QString());
    }

    // With two failed checks and a throw, the report has ten lines: header, empty, description,
    // empty, section heading, three FAIL lines, empty, summary.
    void aThrownErrorIsOneMoreFailureAndEverythingIsPutBack()
    {
        Meddling scenario;
        scenario.throwAtEnd = true;
        scenario.failedChecks = 2;
        runWith(scenario);
        const QStringList lines = report();
        QCOMPARE(lines.size(), 10);
        QVERIFY(lines.at(0).startsWith(QStringLiteral("# UI 자가 테스트 (")));
        // The header prefix "# UI 자가 테스트 (" is 13 characters long; the next 20 characters must
        // parse as an ISO date-time, and the line ends with "Z)".
        QVERIFY(QDateTime::fromString(lines.at(0).mid(13, 20), Qt::ISODate).isValid());
        QVERIFY(lines.at(0).endsWith(QStringLiteral("Z)")));
        QCOMPARE(lines.mid(1, 3),
            (QStringList { QString(),
                QStringLiteral("버튼은 화면 위치에 마우스 클릭 이벤트를 보내 누르고, 입력은 필드 편집기로 넣는다."),
                QString() }));
        QCOMPARE(lines.mid(4),
            (QStringList { QStringLiteral("## 구역"), QStringLiteral("- FAIL 안 됨"), QStringLiteral("- FAIL 안 됨"),
                QStringLiteral("- FAIL 예외: 일부러 낸 오류"), QString(), QStringLiteral("결과: 실패 3건") }));
        // init cleared everything, so every restored key must be absent again even though the
        // scenario threw.
        QSettings after;
        for (const QString& key : kRestoredKeys)
            QVERIFY2(!after.contains(key), qPrintable(key));
    }

    // A stored profile that is not valid JSON is not kept: the run leaves no styleProfile key
    // afterwards.
    void anUndecodableProfileIsGoneAfterwards()
    {
        QSettings().setValue(QStringLiteral("styleProfile"), QByteArray("{not json"));
        runWith(Meddling {});
        QVERIFY(!QSettings().contains(QStringLiteral("styleProfile")));
    }

    // Sets a custom window colour, then checks that the scenario saw a different one and that the
    // custom colour is back after the run.
    void theAppearanceIsLightDuringTheRunAndPutBack()
    {
        QPalette own = QApplication::palette();
        own.setColor(QPalette::Window, QColor(10, 20, 30));
        QApplication::setPalette(own);
        QColor seen;
        UITest::scenarioOverride = [&seen]() -> QCoro::Task<> {
            seen = QApplication::palette().color(QPalette::Window);
            co_return;
        };
        auto task = UITest::run(output.path());
        QCoro::waitFor(task);
        UITest::scenarioOverride = nullptr;
        QVERIFY(seen != QColor(10, 20, 30));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(10, 20, 30));
    }

    // Both windows are opened during the run; afterwards only uitest-stats is still visible, and
    // the test closes it so it does not stay open for later tests.
    void theSelfTestsWindowsCloseButStatistics()
    {
        UITest::scenarioOverride = []() -> QCoro::Task<> {
            for (const QString& id : { QStringLiteral("uitest-menu"), QStringLiteral("uitest-stats") })
                co_await UITest::show(id, QSizeF(200, 100), [] { return new QLabel(QStringLiteral("창")); });
        };
        auto task = UITest::run(output.path());
        QCoro::waitFor(task);
        UITest::scenarioOverride = nullptr;
        QVERIFY(!Windows::window(QStringLiteral("uitest-menu"))->isVisible());
        QVERIFY(Windows::window(QStringLiteral("uitest-stats"))->isVisible());
        Windows::window(QStringLiteral("uitest-stats"))->close();
    }
};

TALLYDAY_TEST(UITestRunTest)
#include "UITestRunTest.moc"

/*
 * Qt Test suite that drives SettingsView and checks several behaviours: which tab opens from the
 * stored setting, the reminders switch and its scheduling, report style profiles, the
 * commit-message note for each AI engine, the shortcut footer, and the data actions (JSON export,
 * statistics copy and delete-everything). Each test builds a SettingsFixture, usually starts a
 * Capture from it, and constructs a view over that capture, the fixture's settings and an
 * environment. In that environment the save dialog, clipboard, URL opener, notifications and
 * updates are replaced by lambdas that record what the view asked for. init and cleanup wrap every
 * test in ViewSetup's begin and end. Tests that open the journal from a file wait with QTRY
 * macros, because the view's work there finishes on a worker rather than before the call returns.
 */
#include "ForeignLock.h"
#include "RenderOutput.h"
#include "SmallDisk.h"
#include "TestRegistry.h"
#include "ViewSetup.h"

#include "SettingsFixture.h"
#include "core/StyleProfileStore.h"
#include "platform/Clipboard.h"
#include "settings/AIEngineSection.h"
#include "settings/Form.h"
#include "settings/SettingsView.h"
#include "settings/SourceLists.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Searches recursively under root and returns the first QPushButton whose text matches exactly, or
// nullptr. Callers that click the result straight away rely on the button being there.
QPushButton* button(QWidget* root, const QString& text)
{
    for (auto* candidate : root->findChildren<QPushButton*>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

// Builds a window-kind event that starts at start and ends seconds later. The bundle ID and title
// are derived from name, so "Code" gives bundle "test.Code" and a title that begins with "Code".
ActivityEvent window(const QString& name, const QDateTime& start, int seconds)
{
    ActivityEvent event;
    event.kind = ActivityEvent::Kind::window;
    event.start = start;
    event.end = start.addSecs(seconds);
    event.appName = name;
    event.appBundleID = QStringLiteral("test.") + name;
    event.title = name + QStringLiteral(" 창");
    return event;
}

// Builds a profile with one section per header, in the order given and with nothing else set. The
// two profiles in reportStyleProfiles therefore differ only in their headers.
StyleProfile profile(const QStringList& headers)
{
    StyleProfile p;
    for (const QString& header : headers) {
        StyleProfile::Section section;
        section.header = header;
        p.sections.append(section);
    }
    return p;
}

} // namespace

class SettingsViewTest : public QObject {
    Q_OBJECT

private:
    // Begun in init and ended in cleanup, so every test function runs between those two calls on
    // the same object.
    ViewSetup m_setup;

private Q_SLOTS:
    void init() { m_setup.begin(); }
    void cleanup() { m_setup.end(); }

    // Each row gives the stored settingsTab value and the tab index expected to open. The
    // "unknown" row stores "Data" with a capital letter: no exact match is found, so it falls back
    // to index 0, the same as no stored value.
    void rememberedTab_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("opened");
        QTest::newRow("nothing") << QVariant() << 0;
        QTest::newRow("sources") << QVariant("sources") << 1;
        QTest::newRow("report") << QVariant("report") << 2;
        QTest::newRow("data") << QVariant("data") << 3;
        QTest::newRow("unknown") << QVariant("Data") << 0;
    }

    void rememberedTab()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, opened);
        SettingsFixture fixture;
        // The "nothing" row writes no key at all, which tests an absent setting rather than an
        // empty one.
        if (stored.isValid())
            fixture.settings->setValue("settingsTab", stored);
        Capture& capture = fixture.start();
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        QCOMPARE(int(view.tab()), opened);
        // The labels of tabs 0 and 3 pin the order of the four tabs that the data rows' indices
        // assume.
        QCOMPARE(view.tabs()->tabText(0), QStringLiteral("기록"));
        QCOMPARE(view.tabs()->tabText(3), QStringLiteral("데이터"));
        // Picks the next tab, wrapping with modulo 4 (opened 3 selects index 0), and expects that
        // tab's rawValue to be written back to settingsTab at once.
        view.tabs()->setCurrentIndex((opened + 1) % 4);
        QCOMPARE(fixture.settings->value("settingsTab").toString(),
            SettingsView::rawValue(SettingsView::Tab((opened + 1) % 4)));
    }

    void remindersFollowTheSwitch()
    {
        SettingsFixture fixture;
        fixture.settings->setValue("notificationsEnabled", false);
        bool granted = false;
        // Notifications start out unauthorized. The request hook records that it was called and
        // then grants permission.
        fixture.environment.notificationsAuthorized = []() -> QCoro::Task<bool> { co_return false; };
        fixture.environment.requestNotifications = [&]() -> QCoro::Task<bool> {
            granted = true;
            co_return true;
        };
        Capture& capture = fixture.start();
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        QSignalSpy started(&view, &SettingsView::started);
        view.show();
        // started comes after showing and not within show(), so the count is polled.
        QTRY_COMPARE(started.count(), 1);
        // The stored "off" replaced the starting "on": written again and rescheduled.
        QVERIFY(!view.notificationsOn());
        QCOMPARE(fixture.settings->value("notificationsEnabled").toBool(), false);
        // Starting has already made exactly one scheduling call.
        QCOMPARE(fixture.scheduled.size(), 1);
        QCheckBox* reminders = nullptr;
        // The reminders checkbox is found by the start of its label. The last match wins.
        for (auto* box : view.findChildren<QCheckBox*>())
            if (box->text().startsWith(QStringLiteral("업무일 18:00")))
                reminders = box;
        QVERIFY(reminders);
        view.setTab(SettingsView::Tab::report);
        // The allow button lives on the report tab and stays hidden while reminders are off.
        QPushButton* allow = button(&view, QStringLiteral("알림 허용하기"));
        QVERIFY(!allow->isVisible());
        reminders->click();
        QCOMPARE(fixture.settings->value("notificationsEnabled").toBool(), true);
        // Turning reminders on writes the setting and reschedules with the current work-day set.
        QCOMPARE(fixture.scheduled.last(), (QSet<int> { 2, 3, 4, 5, 6 }));
        // Reminders are on but still unauthorized, so the allow button appears.
        QVERIFY(allow->isVisible());
        allow->click();
        // The request hook is a coroutine, so the grant is polled. Once granted, the button hides
        // and a second schedule call has been made.
        QTRY_VERIFY(view.notificationsAllowed());
        QVERIFY(granted);
        QVERIFY(!allow->isVisible());
        QCOMPARE(fixture.scheduled.size(), 2);
        // A work-day change reschedules with the new days.
        view.setTab(SettingsView::Tab::record);
        for (auto* box : view.findChildren<QCheckBox*>())
            if (box->text() == QStringLiteral("토"))
                box->click();
        // Clicking the work-day checkbox labelled 토 adds 7 to the set passed to the scheduler.
        QCOMPARE(fixture.scheduled.last(), (QSet<int> { 2, 3, 4, 5, 6, 7 }));
    }

    void reportStyleProfiles()
    {
        SettingsFixture fixture;
        const StyleProfile first = profile({ QStringLiteral("한 일"), QStringLiteral("할 일") });
        const StyleProfile second = profile({ QStringLiteral("완료"), QStringLiteral("이슈") });
        StyleProfileStore store(fixture.settings.get());
        // Setting two profiles in turn leaves both registered and the second current, as the later
        // checks confirm.
        store.setCurrent(first);
        store.setCurrent(second);
        Capture& capture = fixture.start();
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        view.setTab(SettingsView::Tab::report);
        view.show();
        // Reads the last label in the report row whose title names the current format, or an empty
        // string if that row is missing.
        auto shownCurrent = [&] {
            for (auto* row : view.tabPage(SettingsView::Tab::report)->findChildren<Form::Row*>())
                if (row->title()->text() == QStringLiteral("지금 양식"))
                    return row->findChildren<QLabel*>().last()->text();
            return QString();
        };
        // The current profile is shown as its headers joined with " · ".
        QCOMPARE(shownCurrent(), QStringLiteral("완료 · 이슈"));
        QPushButton* standard = button(&view, QStringLiteral("기본 양식으로"));
        QVERIFY(standard->isVisible());
        // Going back to the standard format clears store.current(), shows the default description
        // and hides this button, while the registered profiles stay.
        standard->click();
        QCOMPARE(shownCurrent(), QStringLiteral("기본(금주 완료·진행 중·이슈·차주 계획)"));
        QVERIFY(!standard->isVisible());
        QVERIFY(!store.current());
        // Both stay registered, each with its own remove button.
        QCOMPARE(store.registered().size(), 2);
        // Lets pending events run before the remove buttons are gathered by their visibility.
        QTest::qWait(0);
        QList<QPushButton*> removes;
        for (auto* candidate : view.findChildren<QPushButton*>())
            if (candidate->text() == QStringLiteral("지우기") && candidate->isVisible())
                removes.append(candidate);
        QCOMPARE(removes.size(), 2);
        // Removing through the first visible button must leave exactly the second profile
        // registered.
        removes.first()->click();
        QCOMPARE(store.registered(), QList<StyleProfile> { second });
    }

    void commitFooterNamesTheEngine_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("footer");
        // The footer changes with the API base. A known hosted service is named, any other remote
        // address is shown without user, password, query or fragment, and a localhost base gets
        // the note that content stays on this computer.
        QTest::newRow("outside service") << "api"
                                         << "https://api.openai.com/v1"
                                         << "영어로 쓴 커밋 메시지를 새 초안을 만들 때 API 키 (OpenAI)로 한국어로 "
                                            "옮깁니다. 그 줄은 OpenAI로 전송됩니다.";
        QTest::newRow("outside address, cleaned")
            << "api"
            << "https://me:pw@llm.example.com/v1?key=1#x"
            << "영어로 쓴 커밋 메시지를 새 초안을 만들 때 API 키 (OpenAI 호환)로 한국어로 옮깁니다. 그 줄은 "
               "https://llm.example.com/v1로 전송됩니다.";
        QTest::newRow("local service")
            << "api"
            << "http://localhost:11434/v1"
            << "영어로 쓴 커밋 메시지를 새 초안을 만들 때 API 키 (Ollama (이 컴퓨터))로 한국어로 "
               "옮깁니다. 내용은 컴퓨터 밖으로 나가지 않습니다.";
    }

    void commitFooterNamesTheEngine()
    {
        QFETCH(QString, engine);
        QFETCH(QString, base);
        QFETCH(QString, footer);
        SettingsFixture fixture;
        fixture.settings->setValue("aiEngine", engine);
        // An empty base leaves aiAPIBase unset.
        if (!base.isEmpty())
            fixture.settings->setValue("aiAPIBase", base);
        // With "original" stored, the picker shows the keep-as-is entry, which is checked below.
        fixture.settings->setValue("reportLanguage", "original");
        Capture& capture = fixture.start();
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        QCOMPARE(view.commitFooter(), footer);
        // Falls back to the first combo box, then switches to the one whose accessible name marks
        // it as the commit-message picker.
        auto* language = view.findChild<QComboBox*>();
        for (auto* box : view.findChildren<QComboBox*>())
            if (box->accessibleName() == QStringLiteral("커밋 메시지"))
                language = box;
        QCOMPARE(language->currentText(), QStringLiteral("원문 그대로"));
        // setCurrentIndex does not emit activated, because Qt sends that signal only for user
        // interaction. The test emits it itself to act as the user's choice, and index 0 must
        // store "korean".
        language->setCurrentIndex(0);
        Q_EMIT language->activated(0);
        QCOMPARE(fixture.settings->value("reportLanguage").toString(), QStringLiteral("korean"));
    }

    // Settings > 보고서 in a fresh home where there is no on-device model: no engine is chosen, and
    // the commit messages' picker and note say what happens now (they stay as they are) instead of
    // what the stored choice would do with an engine; once one is chosen the choice counts again.
    void aFreshHomeSaysNothingIsTranslated()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        // Only for the engine chosen later: a service on this computer, which asks for no confirmation.
        fixture.settings->setValue("aiAPIBase", "http://localhost:11434/v1");
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        view.setTab(SettingsView::Tab::report);
        view.show();
        QComboBox* language = nullptr;
        QComboBox* engine = nullptr;
        for (auto* box : view.findChildren<QComboBox*>()) {
            if (box->accessibleName() == QStringLiteral("커밋 메시지"))
                language = box;
            if (box->accessibleName() == QStringLiteral("다듬기·번역에 쓸 AI"))
                engine = box;
        }
        // Both pickers are found by their accessible names.
        QVERIFY(language && engine);
        // No engine is chosen in a fresh home, and the language picker is disabled and shows
        // keep-as-is whatever is stored.
        QCOMPARE(engine->currentText(), QStringLiteral("고르지 않음"));
        QCOMPARE(language->currentText(), QStringLiteral("원문 그대로"));
        QVERIFY(!language->isEnabled());
        QCOMPARE(view.commitFooter(),
            QStringLiteral("AI 엔진을 고르기 전에는 영어 커밋 메시지를 원문 그대로 둡니다. 아래 AI 엔진에서 고르면 "
                           "한국어로 옮길지 정할 수 있습니다."));
        // The keep-as-is shown in the picker is a display only: reportLanguage is never written.
        QVERIFY(!fixture.settings->contains("reportLanguage"));
        // Saves a rendering of the page under the given name, and the save must succeed.
        QVERIFY(RenderOutput::save(view.grab().toImage(), this, QStringLiteral("fresh-home-report"), false));

        // A service on this computer chosen: the stored choice (Korean while unset) is in force.
        auto* section = view.findChild<AIEngineSection*>();
        QVERIFY(section);
        // With the localhost base set above, choosing the API engine needs no confirmation. The
        // picker therefore switches at once to the default it shows while reportLanguage is unset.
        section->choose(AIEngine::api());
        QCOMPARE(language->currentText(), QStringLiteral("한국어로 옮기기"));
        QVERIFY(language->isEnabled());
        QVERIFY2(view.commitFooter().startsWith(QStringLiteral("영어로 쓴 커밋 메시지를 새 초안을 만들 때 API 키")),
            qPrintable(view.commitFooter()));
        // And back to none.
        section->choose(AIEngine::onDevice());
        QCOMPARE(language->currentText(), QStringLiteral("원문 그대로"));
        QVERIFY(!language->isEnabled());
    }

    void calendarSectionFollowsAccess()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        view.setTab(SettingsView::Tab::sources);
        view.show();
        // Shown before any access: it is where the user learns which folder to fill.
        auto* calendars = view.findChild<MeetingCalendarsList*>();
        QVERIFY(calendars);
        QVERIFY(calendars->isVisible());
        // At least one label is present on the sources page.
        QVERIFY(view.tabPage(SettingsView::Tab::sources)->findChild<QLabel*>() != nullptr);
        // The shortcut footer before capture started.
        bool footer = false;
        // Looks for the plain shortcut text among all labels in the view.
        for (auto* label : view.findChildren<QLabel*>())
            footer = footer || label->text() == QStringLiteral("아무 데서나 '지금 한 일' 한 줄을 남깁니다.");
        QVERIFY(footer);
    }

    void shortcutFooter_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("footer");
        // The warning appears only when capture has started and the hot key reports itself taken.
        // Either condition alone keeps the plain footer.
        const QString plain = QStringLiteral("아무 데서나 '지금 한 일' 한 줄을 남깁니다.");
        QTest::newRow("capture not started") << false << true << plain;
        QTest::newRow("key registered") << true << false << plain;
        QTest::newRow("key taken") << true << true
                                   << QStringLiteral(
                                          "다른 앱이 이미 Alt+Super+L을 쓰고 있어 단축키가 동작하지 않습니다. "
                                          "메뉴 아래 연필 버튼으로 메모를 남기세요.");
    }

    void shortcutFooter()
    {
        QFETCH(bool, started);
        QFETCH(bool, taken);
        QFETCH(QString, footer);
        SettingsFixture fixture;
        // Builds its own Capture instead of using fixture.start, so that the hotKey factory can be
        // replaced before the capture exists.
        auto environment
            = fakeCaptureEnvironment([&] { return fixture.now; }, fixture.settings.get(), fixture.home.path());
        // Every hot key made is a FakeHotKey whose taken flag comes from the row.
        environment.hotKey = [taken] {
            auto key = std::make_unique<FakeHotKey>();
            key->taken = taken;
            return key;
        };
        Capture capture(EventStore::inMemory(), environment);
        // The view is made before capture starts, so the footer must follow a start that happens
        // afterwards.
        SettingsView view(&capture, *fixture.settings, fixture.environmentOf(capture));
        if (started)
            capture.start();
        view.setTab(SettingsView::Tab::sources);
        view.show();
        bool found = false;
        for (auto* label : view.tabPage(SettingsView::Tab::sources)->findChildren<QLabel*>())
            found = found || label->text() == footer;
        QVERIFY(found);
        // The capture is local to this test and is stopped before it goes out of scope.
        capture.stop();
    }

    void exportWritesTheWholeJournal()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        const QList<ActivityEvent> events { window(QStringLiteral("Code"), fixture.now.addSecs(-7200), 600),
            window(QStringLiteral("Firefox"), fixture.now.addSecs(-3600), 300) };
        capture.store()->append(events);
        const QString path = fixture.home.filePath(QStringLiteral("out/Tallyday.json"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        // An existing 100000-byte file sits at the target. If the export did not replace it
        // entirely, the trailing bytes would break the JSON parse and the event count below would
        // not match.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
        old.close();
        QString proposed;
        // The save hook records the proposed name and answers with the chosen path.
        fixture.environment.saveFileName = [&](QWidget*, const QString& name) {
            proposed = name;
            return path;
        };
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        view.exportJSON();
        QCOMPARE(proposed, QStringLiteral("Tallyday-2025-03-12.json"));
        // The message names only the file, not its folder.
        QCOMPARE(view.message(), QStringLiteral("Tallyday.json로 내보냈습니다."));
        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
        // The file ends up readable and writable by its owner alone, even though it existed before
        // the export.
        QCOMPARE(status.st_mode & 0777, 0600u);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject document = QJsonDocument::fromJson(file.readAll()).object();
        QList<ActivityEvent> back;
        for (const auto& value : document.value("events").toArray())
            back.append(ActivityEvent::fromJson(value.toObject()));
        // Events are compared after sorting by start, so the order in the file is not tested.
        std::sort(back.begin(), back.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
        QCOMPARE(back.size(), events.size());
        for (int i = 0; i < events.size(); ++i) {
            QCOMPARE(back[i].appName, events[i].appName);
            QCOMPARE(back[i].start, events[i].start);
            QCOMPARE(back[i].end, events[i].end);
            QCOMPARE(back[i].title, events[i].title);
        }
    }

    void failedOrCancelledExport()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        // The folder's place is taken by a file: nothing can be written there.
        QFile blocker(fixture.home.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QString answer = fixture.home.filePath(QStringLiteral("blocked/out.json"));
        // answer is captured by reference, so clearing it later makes the hook return an empty
        // name, which the view takes as a cancelled panel.
        fixture.environment.saveFileName = [&](QWidget*, const QString&) { return answer; };
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        view.exportJSON();
        // message() is optional. It must be set and begin with the export-failure prefix.
        QVERIFY(view.message() && view.message()->startsWith(QStringLiteral("내보내지 못했습니다: ")));
        QVERIFY(!QFile::exists(answer));
        // A cancelled panel leaves the earlier message.
        const auto earlier = view.message();
        answer.clear();
        view.exportJSON();
        QCOMPARE(view.message(), earlier);
        // Without a store no file is asked for, and the page says why nothing is written.
        answer = fixture.home.filePath(QStringLiteral("x.json"));
        // The replacement hook records whether it was consulted, and it must not be.
        bool asked = false;
        fixture.environment.saveFileName = [&](QWidget*, const QString&) {
            asked = true;
            return answer;
        };
        // withoutJournal gives an environment in which no journal store is available to this view.
        SettingsView storeless(&capture, *fixture.settings, fixture.withoutJournal());
        storeless.exportJSON();
        QCOMPARE(storeless.message(),
            QStringLiteral("내보내지 못했습니다: 기록 저장소를 열지 못했습니다. 열리면 다시 눌러 주세요."));
        QVERIFY(!asked);
        QVERIFY(!QFile::exists(answer));
    }

    // A small file system filled to the last block: the export's bytes only fail to go out when
    // the file's buffer is flushed, which is where a full disk must be noticed.
    void exportOntoAFullDisk()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        capture.store()->append({ window(QStringLiteral("Code"), fixture.now.addSecs(-7200), 600) });
        const QString disk = fixture.home.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(disk));
        // Mounts a small file system at disk. The test is skipped where mounting is not permitted.
        const SmallDisk small(disk);
        if (!small.made())
            QSKIP("mounting a small file system needs the right to mount");
        // fill() uses up the file system's free space so that the export cannot fit.
        small.fill();

        const QString path = QDir(disk).filePath(QStringLiteral("Tallyday.json"));
        fixture.environment.saveFileName = [&](QWidget*, const QString&) { return path; };
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        view.exportJSON();
        // The cause is named, in the user's words.
        QVERIFY2(view.message()
                == QStringLiteral(
                    "내보내지 못했습니다: 디스크가 가득 찼습니다. 공간을 비우거나 다른 곳을 골라 주세요."),
            qPrintable(view.message().value_or(QString())));
        // After the failure only the filler file remains: the partly written export is removed.
        QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("filler") });
    }

    // A journal in a file is exported on a worker: the click returns at once, the page says
    // how far it is while the event loop turns, and the file is the journal's whole export. A page
    // let go meanwhile, or the window holding it closed (which only hides it), stops the export and
    // leaves no file behind.
    void exportRunsBesideTheWindow_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("left to finish") << QString();
        QTest::newRow("page let go meanwhile") << QStringLiteral("page let go");
        QTest::newRow("window closed meanwhile") << QStringLiteral("window closed");
    }

    void exportRunsBesideTheWindow()
    {
        QFETCH(QString, meanwhile);
        SettingsFixture fixture;
        const QString journal = fixture.home.filePath(QStringLiteral("journal.sqlite"));
        Capture capture(EventStore::open(journal),
            fakeCaptureEnvironment([&] { return fixture.now; }, fixture.settings.get(), fixture.home.path()));
        QList<ActivityEvent> events;
        // Creates 60000 one-second events spread over seven app names, starting a day before now.
        // The last one starts at now minus 26401 seconds. This makes the export large enough to
        // still be running at the first checks.
        for (int i = 0; i < 60000; ++i)
            events.append(window(QStringLiteral("App%1").arg(i % 7), fixture.now.addSecs(-86400 + i), 1));
        capture.store()->append(events);
        const QString folder = fixture.home.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QStringLiteral("Tallyday.json"));
        fixture.environment.saveFileName = [&](QWidget*, const QString&) { return path; };
        // The view is owned through a unique_ptr so that the "page let go" row can destroy it
        // mid-export. page keeps a raw pointer that still works after ownership moves.
        auto view = std::make_unique<SettingsView>(&capture, *fixture.settings, fixture.environmentOf(capture));
        QMainWindow window;
        SettingsView* page = view.get();
        if (meanwhile == QLatin1String("window closed")) {
            // In the "window closed" row the window takes ownership and view becomes null. Only
            // the other rows go on to use view.
            window.setCentralWidget(view.release());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        page->exportJSON();
        // The progress message is already shown right after the call returns.
        QVERIFY2(page->message() && page->message()->startsWith(QStringLiteral("내보내는 중…")),
            qPrintable(page->message().value_or(QString())));
        QVERIFY(page->isExporting());
        page->exportJSON(); // a second click while it runs starts nothing
        if (meanwhile == QLatin1String("window closed")) {
            window.close();
            // Closing only hides the window, yet the export must stop, report that it stopped and
            // leave the folder empty.
            QTRY_VERIFY_WITH_TIMEOUT(!page->isExporting(), 60000);
            QCOMPARE(page->message(), QStringLiteral("내보내지 못했습니다: 내보내기를 멈췄습니다."));
            QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
            capture.stop();
            return;
        }
        if (meanwhile == QLatin1String("page let go")) {
            // Destroys the page mid-export. The folder must become empty and still be empty 200 ms
            // later, so that a late write by the worker would be seen.
            view.reset();
            QTRY_VERIFY_WITH_TIMEOUT(
                QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), 20000);
            QTest::qWait(200);
            QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!view->isExporting(), 60000);
        QCOMPARE(view->message(), QStringLiteral("Tallyday.json로 내보냈습니다."));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file must match the store's own exportJSON byte for byte.
        QVERIFY(file.readAll() == capture.store()->exportJSON());
        // Nothing else, such as a temporary file, may be left beside the export.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("Tallyday.json") });
        capture.stop();
    }

    void statisticsCopy()
    {
        SettingsFixture fixture;
        MemoryClipboard board;
        // The clipboard starts with "earlier", so any overwrite by a failed copy shows.
        board.write({ { Clipboard::Type::plainText, "earlier" } });
        fixture.environment.clipboard = &board;
        // The version string is expected inside the copied statistics.
        fixture.environment.version = QStringLiteral("1.2.3");
        Capture& capture = fixture.start();
        SettingsView storeless(&capture, *fixture.settings, fixture.withoutJournal());
        // With no journal the copy fails, and the clipboard keeps "earlier".
        storeless.copyStats();
        QCOMPARE(storeless.message(),
            QStringLiteral("통계를 만들지 못했습니다: 기록 저장소를 열지 못했습니다. 열리면 다시 눌러 주세요."));
        QCOMPARE(board.text(Clipboard::Type::plainText), QStringLiteral("earlier"));
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        view.copyStats();
        QCOMPARE(view.message(), QStringLiteral("통계를 복사했습니다. 메일이나 메신저에 붙여넣어 보내 주세요."));
        QVERIFY(board.text(Clipboard::Type::plainText)->contains(QStringLiteral("1.2.3")));

        // A journal in a file is read on a worker, and the text comes once the read is done. (How
        // soon the worker finishes against the click's return is the machine's load, not a rule.)
        board.write({ { Clipboard::Type::plainText, "earlier" } });
        const QString journal = fixture.home.filePath(QStringLiteral("journal.sqlite"));
        // A second capture over a journal file, whose statistics are read on a worker, hence the
        // QTRY below.
        Capture fileCapture(EventStore::open(journal),
            fakeCaptureEnvironment([&] { return fixture.now; }, fixture.settings.get(), fixture.home.path()));
        fileCapture.store()->append({ window(QStringLiteral("Code"), fixture.now.addSecs(-86400 * 3), 600) });
        SettingsView aside(&fileCapture, *fixture.settings, fixture.environmentOf(fileCapture));
        aside.copyStats();
        QTRY_COMPARE(aside.message(), QStringLiteral("통계를 복사했습니다. 메일이나 메신저에 붙여넣어 보내 주세요."));
        QVERIFY(board.text(Clipboard::Type::plainText)->contains(QStringLiteral("1.2.3")));
    }

    // A page made while another program held the journal locked copies the statistics once the
    // journal has opened, without being made again.
    void statisticsCopyOnceALockedJournalOpens()
    {
        SettingsFixture fixture;
        MemoryClipboard board;
        fixture.environment.clipboard = &board;
        fixture.environment.version = QStringLiteral("1.2.3");
        const QString path = fixture.home.filePath(QStringLiteral("tallyday.sqlite"));
        // A short-lived store writes one event and closes, so the file exists with content before
        // it is locked.
        EventStore::open(path).append({ window(QStringLiteral("Code"), fixture.now.addSecs(-86400), 600) });
        // ForeignLock holds the journal file the way another program would.
        auto lock = std::make_unique<ForeignLock>(path);
        QVERIFY(lock->held());
        // Preparation runs in the background while the lock is held. Its result then seeds a
        // Capture that starts with no store.
        auto preparing = PreparedJournal::prepareInBackground(fixture.now, path);
        QTRY_VERIFY_WITH_TIMEOUT(preparing.isFinished(), 15000);
        CaptureEnvironment environment
            = fakeCaptureEnvironment([&] { return fixture.now; }, fixture.settings.get(), fixture.home.path());
        environment.prepared = preparing.result();
        Capture capture(std::nullopt, environment);
        QVERIFY(!capture.store());
        SettingsView view(&capture, *fixture.settings, fixture.environmentOf(capture));
        view.setTab(SettingsView::Tab::data);

        lock.reset();
        // After the lock is released, lookAgain retries opening the journal, and the store appears
        // asynchronously.
        capture.lookAgain();
        QTRY_VERIFY_WITH_TIMEOUT(capture.store().has_value(), 10000);
        // The same view, made while there was no store, must now copy the statistics.
        view.copyStats();
        QTRY_COMPARE(view.message(), QStringLiteral("통계를 복사했습니다. 메일이나 메신저에 붙여넣어 보내 주세요."));
        QVERIFY(board.text(Clipboard::Type::plainText).value_or(QString()).contains(QStringLiteral("1.2.3")));
        capture.stop();
    }

    void deleteEverything()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        capture.store()->append({ window(QStringLiteral("Code"), fixture.now.addSecs(-3600), 600) });
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        view.setTab(SettingsView::Tab::data);
        view.show();
        // Cancelling the confirmation changes nothing.
        button(&view, QStringLiteral("모든 기록 삭제…"))->click();
        // deleteConfirmation returns the box that the delete button just opened.
        QMessageBox* box = view.deleteConfirmation();
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("모든 기록을 지울까요?"));
        button(box, QStringLiteral("취소"))->click();
        QCOMPARE(capture.store()->events(fixture.now).size(), 1);
        // After cancelling, the single event is still there and no message has been set.
        QVERIFY(!view.message());
        button(&view, QStringLiteral("모든 기록 삭제…"))->click();
        button(view.deleteConfirmation(), QStringLiteral("모두 삭제"))->click();
        // Confirming deletes everything. The done message is polled until it appears.
        QTRY_COMPARE(view.message(), QStringLiteral("모든 기록을 지웠습니다."));
        QVERIFY(capture.store()->events(fixture.now).isEmpty());
        // Without a journal nothing was deleted, and the page says so.
        SettingsView storeless(&capture, *fixture.settings, fixture.withoutJournal());
        // deleteAllData is called directly, with no confirmation box, on a view that has no
        // journal.
        storeless.deleteAllData();
        QVERIFY(storeless.message() && storeless.message()->startsWith(QStringLiteral("지우지 못했습니다: ")));
    }

    // The journal goes while the page stays (removed, and a link at its name keeps a new one from
    // being made): each data action then says that no journal is open, and acts on nothing.
    void dataActionsAfterTheJournalWent_data()
    {
        // Each row names the data action to run and the failure prefix its message must start
        // with.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("said");
        QTest::newRow("export") << "export"
                                << "내보내지 못했습니다: ";
        QTest::newRow("statistics copy") << "stats"
                                         << "통계를 만들지 못했습니다: ";
        QTest::newRow("delete everything") << "delete"
                                           << "지우지 못했습니다: ";
    }

    void dataActionsAfterTheJournalWent()
    {
        QFETCH(QString, action);
        QFETCH(QString, said);
        SettingsFixture fixture;
        MemoryClipboard board;
        board.write({ { Clipboard::Type::plainText, "earlier" } });
        fixture.environment.clipboard = &board;
        const QString exported = fixture.home.filePath(QStringLiteral("export.json"));
        // The export path is captured by value, so the hook can outlive this local variable.
        fixture.environment.saveFileName = [exported](QWidget*, const QString&) { return exported; };
        const QString path = fixture.home.filePath(QStringLiteral("tallyday.sqlite"));
        Capture capture(EventStore::open(path),
            fakeCaptureEnvironment([&] { return fixture.now; }, fixture.settings.get(), fixture.home.path()));
        capture.start();
        capture.store()->append({ window(QStringLiteral("Code"), fixture.now.addSecs(-3600), 600) });
        SettingsView view(&capture, *fixture.settings, fixture.environmentOf(capture));
        view.setTab(SettingsView::Tab::data);

        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(fixture.home.filePath(QStringLiteral("elsewhere.sqlite")), path));
        // Registered before the call that emits the warning. QtTest fails the test if a matching
        // warning is never emitted, so the warning is also asserted.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("was removed or replaced")));
        // keepOpenStretches notices that the journal file is gone and drops the store.
        capture.keepOpenStretches();
        QVERIFY(!capture.store());

        if (action == QLatin1String("export"))
            view.exportJSON();
        else if (action == QLatin1String("stats"))
            view.copyStats();
        else
            view.deleteAllData();
        // Polled because some of these actions report through a worker.
        QTRY_COMPARE(view.message(), said + QStringLiteral("기록 저장소를 열지 못했습니다. 열리면 다시 눌러 주세요."));
        // No export is left running or written, and the clipboard still holds "earlier".
        QVERIFY(!view.isExporting());
        QVERIFY(!QFile::exists(exported));
        QCOMPARE(board.text(Clipboard::Type::plainText), QStringLiteral("earlier"));
        capture.stop();
    }

    // Return in the confirmation takes the safe choice; the box is wide enough for its title.
    void returnInDeleteConfirmationKeepsEverything()
    {
        SettingsFixture fixture;
        Capture& capture = fixture.start();
        capture.store()->append({ window(QStringLiteral("Code"), fixture.now.addSecs(-3600), 600) });
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        view.setTab(SettingsView::Tab::data);
        view.show();
        // The view must be the active window before the button is clicked, so that the box can
        // itself become active and receive the key.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        button(&view, QStringLiteral("모든 기록 삭제…"))->click();
        // QPointer becomes null once the box is deleted, which lets the test wait for it to close.
        QPointer<QMessageBox> box = view.deleteConfirmation();
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowActive(box));
        // The box must be at least 200 pixels wider than its title's text.
        QVERIFY(box->width() >= box->fontMetrics().horizontalAdvance(box->windowTitle()) + 200);
        // Return triggers the default button. With the event still there and no message set
        // afterwards, that default is shown to be the keeping choice.
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!box);
        QCOMPARE(capture.store()->events(fixture.now).size(), 1);
        QVERIFY(!view.message());
    }

    void dataRows_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("updates");
        QTest::addColumn<bool>("canCheck");
        // Columns: bytes already sent, whether an updater exists, and whether it can check now.
        QTest::newRow("nothing sent, no updater") << qint64(0) << false << false;
        QTest::newRow("sent, updater idle") << qint64(2048) << true << false;
        QTest::newRow("sent, updater ready") << qint64(5) << true << true;
    }

    void dataRows()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, updates);
        QFETCH(bool, canCheck);
        SettingsFixture fixture;
        // Zero bytes leaves aiSentBytes unset rather than storing 0.
        if (bytes)
            fixture.settings->setValue("aiSentBytes", bytes);
        int checks = 0;
        if (updates)
            fixture.environment.updates
                = SettingsEnvironment::Updates { [] { return true; }, [&] { return canCheck; }, [&] { ++checks; } };
        QUrl opened;
        fixture.environment.openUrl = [&](const QUrl& url) { opened = url; };
        Capture& capture = fixture.start();
        SettingsView view(&capture, *fixture.settings, fixture.environment);
        // sentBytesText is exactly "0바이트" for zero. Any other value ends with the note saying it
        // was sent to the AI engine.
        const QString sent = SettingsView::sentBytesText(bytes);
        QCOMPARE(sent == QStringLiteral("0바이트"), bytes == 0);
        QCOMPARE(sent.endsWith(QStringLiteral(" (AI 엔진으로 보낸 문장)")), bytes != 0);
        QPushButton* update = button(&view, QStringLiteral("업데이트 확인…"));
        // The update button exists only when an updater is present.
        QCOMPARE(update != nullptr, updates);
        if (update) {
            QCOMPARE(update->isEnabled(), canCheck);
            update->click();
            // A disabled QPushButton emits no click, so checks stays 0 when checking is not
            // possible.
            QCOMPARE(checks, canCheck ? 1 : 0);
        }
        button(&view, QStringLiteral("파일 관리자에서 보기"))->click();
        // The reveal button passes the journal directory, as a local file URL, to the openUrl
        // hook.
        QCOMPARE(opened, QUrl::fromLocalFile(EventStore::directory()));
    }
};

// The class is declared in this .cpp file, so its moc output is included after the registration
// below.
TALLYDAY_TEST(SettingsViewTest)
#include "SettingsViewTest.moc"

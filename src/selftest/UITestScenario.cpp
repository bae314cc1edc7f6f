/*
 * Scripts the self-test's walk through the real pages over fixtures of its own: an in-memory event
 * store seeded with one day's activity, a clock held to the day the run began, and a throw-away
 * git repository set as the only work folder. scenarioBody builds these, then awaits the sections
 * in a fixed order: menu, daily log, weekly report, settings and first-run form, fresh commit,
 * evening menu. Later sections rely on earlier ones, such as the weekly report expecting the line
 * confirmed in the daily log. cleanUp restores the work folders and removes the repository once,
 * on any way out.
 */
#include "selftest/UITest.h"

#include "accounts/NetworkGate.h"
#include "accounts/TokenStore.h"
#include "ai/AIEngine.h"
#include "capture/Capture.h"
#include "capture/CaptureJournal.h"
#include "capture/RecordingPolicy.h"
#include "capture/WorkFolders.h"
#include "core/DailyLog.h"
#include "core/EventStore.h"
#include "core/SettingKeys.h"
#include "core/StyleProfileStore.h"
#include "platform/Clipboard.h"
#include "platform/LanguageModel.h"
#include "platform/SecretBackend.h"
#include "screens/DailyLogEditor.h"
#include "screens/DailyLogView.h"
#include "screens/WeeklyReportEditor.h"
#include "screens/WeeklyReportView.h"
#include "settings/OnboardingView.h"
#include "settings/SettingsEnvironment.h"
#include "settings/SettingsView.h"
#include "shell/MenuView.h"
#include "shell/Notifier.h"
#include "shell/PageFactories.h"
#include "shell/SettingsPages.h"
#include "stats/StatsView.h"
#include "stats/UsageStats.h"
#include "ui/Screen.h"
#include "ui/Windows.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSettings>
#include <QTextEdit>
#include <QUuid>

#include <algorithm>
#include <memory>

namespace {

// Typed into the new daily-log line, then expected as the only item of the weekly report's
// next-week section.
const QString kTypedLine = QStringLiteral("[tallyday] 주문 내역 화면 착수 예정");
// Message of the empty commit made in the throw-away repository; hasCommit looks for it in a
// draft's lines.
const QString kCommitMessage = QStringLiteral("환불 버튼 추가");
// Typed into the evening menu's added line and expected as the last item of the stored log.
const QString kEveningLine = QStringLiteral("[tallyday] 환불 정책 검토");
// A reserved test domain: nobody's real address.
const QString kTestEmail = QStringLiteral("uitest@example.invalid");

// Start and end are stored in UTC whatever zone the caller's times carry; the optional fields are
// moved in as given.
ActivityEvent event(ActivityEvent::Kind kind, const QDateTime& start, const QDateTime& end,
    std::optional<QString> bundle, std::optional<QString> app, std::optional<QString> title,
    std::optional<QString> project, std::optional<QString> external)
{
    ActivityEvent made;
    made.kind = kind;
    made.start = start.toUTC();
    made.end = end.toUTC();
    made.appBundleID = std::move(bundle);
    made.appName = std::move(app);
    made.title = std::move(title);
    made.projectHint = std::move(project);
    made.externalID = std::move(external);
    return made;
}

// A capture controller that is never started and reaches nothing of the desktop: no front window,
// no idle or session events, no hot key, no accounts, no calendars, no file watching. Only git is
// read, in the work folders the scenario sets.
std::unique_ptr<Capture> makeCapture(EventStore store, QSettings* settings, const QString& dataFolder, Clock clock)
{
    CaptureEnvironment environment = CaptureEnvironment::neverStarted(settings, dataFolder);
    environment.clock = std::move(clock);
    environment.readsGit = true; // the scenario commits in its own repository
    return std::make_unique<Capture>(std::move(store), environment);
}

// Empty string for a log with no items, so a comparison against a typed line simply fails.
QString lastText(const DailyLog& log)
{
    return log.items.isEmpty() ? QString() : log.items.last().text;
}

// A null editor counts as no commit; the polling loops pass a QPointer, which turns null once its
// editor is destroyed.
bool hasCommit(const DailyLogEditor* editor)
{
    if (!editor)
        return false;
    for (const LogItem& item : editor->log().items) {
        if (item.text.contains(kCommitMessage))
            return true;
    }
    return false;
}

// nullopt when the editor is gone or its report has no sections, so comparing with a header string
// gives false.
std::optional<QString> firstHeader(const WeeklyReportEditor* editor)
{
    if (!editor || editor->report().sections.isEmpty())
        return std::nullopt;
    return editor->report().sections.first().header;
}

// Everything the scenario builds. The windows keep showing pages over these objects until the
// process ends (the statistics window stays open), so they are kept for the life of the process;
// the self-test runs once and the application quits right after it.
struct Fixtures {
    QSettings settings;
    QObject owner; // parent of the editors that outlive their windows' pages
    std::unique_ptr<Capture> capture;
    // Made by freshCommitSection over an empty in-memory store, so its editor starts with no
    // stored events.
    std::unique_ptr<Capture> secondCapture;
    // Made by eveningSection over a store holding a single commit.
    std::unique_ptr<Capture> eveningCapture;
    // The read models the pages read the journal of the first and second controller through.
    std::unique_ptr<JournalReader> journal;
    std::unique_ptr<JournalReader> secondJournal;
    MemoryClipboard clipboard;
    QList<Screen> screens;
    QString repository;
    // The day the run began on, read once; the scenario's clock keeps to it, so a run that goes
    // past midnight looks up what it saved under the day it saved it for.
    QDateTime dayStart;
    // Returns the current time clamped into dayStart's day; set in scenarioBody.
    Clock clock;
    std::optional<QVariant> savedWorkFolders;
    // True from the moment the work-folder setting is overwritten until cleanUp runs, which makes
    // cleanUp act only once.
    bool armed = false;
    bool done = false; // the onboarding form's finish callback ran
};

// Puts the recording policy back, in memory and in the settings, exactly as it was.
void restorePolicy(
    Capture& capture, QSettings& settings, const RecordingPolicy& policy, const std::optional<QVariant>& stored)
{
    // The lambda replaces the whole policy in memory; the stored value, possibly absent, is then
    // written back through the key's restore.
    capture.updatePolicy([&policy](RecordingPolicy& current) { current = policy; });
    SettingKeys::recordingPolicy.restore(settings, stored);
}

QCoro::Task<> menuSection(Fixtures& f)
{
    UITest::lines.append(QStringLiteral("## 메뉴바 창"));
    Capture* capture = f.capture.get();
    // Every screen a page asks to open is appended, so each check compares the last entry with the
    // expected screen.
    auto open = [&f](Screen screen) { f.screens.append(screen); };
    // The factory captures nothing a second destruction would break (the clock is read from the
    // fixtures): GCC 12 destroyed a captured std::function of this coroutine argument twice.
    QMainWindow* menu = co_await UITest::show(QStringLiteral("uitest-menu"), QSizeF(340, 360),
        [capture, open, &f] { return new MenuView(capture, open, nullptr, f.clock, PageFactories::standard()); });
    UITest::snapshot(menu, QStringLiteral("menu"));

    // Each entry: the control's frame label, then the report text and the screen the click must
    // request.
    const std::pair<QString, std::pair<QString, Screen>> buttons[] = {
        { QStringLiteral("주간보고"), { QStringLiteral("'주간보고' → 주간보고 창 열기"), Screen::weekly } },
        { QStringLiteral("오늘 한 일"), { QStringLiteral("'오늘 한 일' → 업무일지 창 열기"), Screen::daily } },
        { QStringLiteral("설정"), { QStringLiteral("톱니바퀴 → 설정 창 열기"), Screen::settings } },
        { QStringLiteral("통계"), { QStringLiteral("막대 아이콘 → 앱 사용 통계 창 열기"), Screen::stats } },
    };
    for (const auto& [label, expected] : buttons) {
        const bool clicked = co_await UITest::click(menu, label);
        UITest::check(clicked && !f.screens.isEmpty() && f.screens.last() == expected.second, expected.first);
    }

    QMainWindow* stats = co_await UITest::show(QStringLiteral("uitest-stats"), QSizeF(560, 620),
        [capture, &f] { return new StatsView(capture, *f.journal, capturePolicy(capture)); });
    // Per-app time for today from the first journal; minutes are truncated, so a row of 2430
    // seconds prints as 40.
    const UsageStats today = UsageStats::make({ f.journal->todayEvents() });
    QStringList rows;
    for (const UsageStats::Row& row : today.apps)
        rows.append(row.name + QLatin1Char(' ') + QString::number(qint64(row.seconds / 60)) + QStringLiteral("분"));
    const QString statsLabel = QStringLiteral("통계 창: 오늘 앱별 시간 ") + rows.join(QStringLiteral(", "));
    // With no app rows the check fails outright and no snapshot is taken.
    if (!today.apps.isEmpty())
        UITest::check(UITest::snapshot(stats, QStringLiteral("stats")), statsLabel);
    else
        UITest::check(false, QStringLiteral("통계 창: 오늘 앱별 시간 "));

    const RecordingPolicy policy = capture->recorder().policy;
    const std::optional<QVariant> storedPolicy = SettingKeys::recordingPolicy.stored(f.settings);
    // dayOfWeek counts Monday 1 to Sunday 7; the modulo maps Sunday 7 to 1 and shifts the rest up,
    // so Monday becomes 2 and Saturday 7.
    const int weekday = f.dayStart.date().dayOfWeek() % 7 + 1; // 1 = Sunday
    // Dropping today from the work days must put the controller off hours; the policy is restored
    // afterwards in memory and in the settings.
    capture->updatePolicy([weekday](RecordingPolicy& current) { current.workDays.remove(weekday); });
    co_await UITest::wait();
    const bool offHours
        = capture->status() == CaptureStatus::offHours() && UITest::snapshot(menu, QStringLiteral("menu-offhours"));
    UITest::check(
        offHours, QStringLiteral("업무 시간 밖 → 상태 '업무 시간 아님'과 기록 시간 안내(ui-menu-offhours.png)"));
    restorePolicy(*capture, f.settings, policy, storedPolicy);
}

QCoro::Task<DailyLogEditor*> dailySection(Fixtures& f)
{
    UITest::lines.append(QStringLiteral("\n## 업무일지 창"));
    Capture* capture = f.capture.get();
    // Parented to f.owner so the editor outlives the view built over it; the QPointer turns null
    // if it is destroyed anyway.
    QPointer<DailyLogEditor> editor
        = new DailyLogEditor(*capture, *f.journal, capture->edits(), f.clock().toUTC(), {}, &f.owner);
    DailyLogEditor* raw = editor;
    QMainWindow* window = co_await UITest::show(
        QStringLiteral("uitest-daily"), QSizeF(640, 520), [raw] { return new DailyLogView(raw); });

    // The draft expected from the seeded note and commit, in this order.
    const QStringList draft { QStringLiteral("결제 API 지연 문제 서버팀 공유"),
        QStringLiteral("[tallyday] 결제 화면 추가") };
    QStringList texts;
    for (const LogItem& item : editor->log().items)
        texts.append(item.text);
    UITest::check(texts == draft, QStringLiteral("초안 2줄"));

    const QList<QWidget*> inputs = UITest::textInputs(window);
    if (UITest::debugging()) {
        QStringList described;
        for (QWidget* input : inputs) {
            const QRect box = QRect(input->mapTo(window, QPoint(0, 0)), input->size());
            described.append(QString::fromLatin1(input->metaObject()->className()) + QLatin1Char('@')
                + QString::number(int(box.top() + box.height() / 2.0)));
        }
        UITest::lines.append(QStringLiteral("  - 입력란: ") + described.join(QStringLiteral(", ")));
    }
    UITest::check(inputs.size() == 2, QStringLiteral("입력란 2개가 화면에 있음"));

    bool clicked = co_await UITest::click(window, QStringLiteral("한 줄 추가"));
    UITest::check(clicked && editor && editor->log().items.size() == 3, QStringLiteral("'한 줄 추가' → 3줄"));
    co_await UITest::wait();

    const QList<QWidget*> after = UITest::textInputs(window);
    // Inputs are sorted top to bottom, so the last is the lowest, the line just added; with none,
    // null is passed and the typing fails.
    const bool typed = co_await UITest::type(kTypedLine, after.isEmpty() ? nullptr : after.last(), window);
    UITest::check(typed && editor && !editor->log().items.isEmpty() && lastText(editor->log()) == kTypedLine,
        QStringLiteral("새 입력란에 글자 입력 → 업무일지에 반영"));

    clicked = co_await UITest::click(window, QStringLiteral("확정"));
    UITest::check(clicked, QStringLiteral("'확정' 누름"));
    // Looked up under the key of the clamped clock's day, the day the editor was opened on.
    const std::optional<DailyLog> stored = capture->store()->log(DailyLog::key(f.clock()));
    UITest::check(stored && stored->confirmedAt && stored->items.size() == 3, QStringLiteral("확정 → DB에 3줄 저장"));
    UITest::snapshot(window, QStringLiteral("daily"));

    // The current day is kept so stepping back and forward again can be compared with it, along
    // with the surviving confirmation.
    const QDateTime kept = editor ? editor->day() : QDateTime();
    clicked = co_await UITest::click(window, QStringLiteral("전날"));
    UITest::check(clicked && editor && editor->day() < kept, QStringLiteral("'전날' → 어제로"));
    clicked = co_await UITest::click(window, QStringLiteral("다음 날"));
    UITest::check(clicked && editor && editor->day() == kept && editor->log().confirmedAt.has_value(),
        QStringLiteral("'다음 날' → 오늘, 확정한 내용 그대로"));

    // Translating a new draft's English commit needs a model; the on-device one is not on this
    // desktop, so with it selected and unavailable the step is left out.
    if (AIEngine::current(f.settings).kind() != AIEngine::Kind::onDevice || SystemLanguageModel().isAvailable()) {
        const QDateTime yesterday = f.dayStart.addDays(-1);
        // A commit with an English title one hour into yesterday gives the second editor something
        // to translate.
        capture->store()->append({ event(ActivityEvent::Kind::commit, yesterday.addSecs(3600), yesterday.addSecs(3600),
            std::nullopt, std::nullopt, QStringLiteral("Add menu bar app skeleton and S1 spike"),
            QStringLiteral("tallyday"), QStringLiteral("git:b2")) });
        DailyLogEditor second(*capture, *f.journal, capture->edits(), yesterday.toUTC());
        // Up to 50 passes; a pass waits 0.6 s only while the editor is still polishing, so the
        // loop gives up after about 30 seconds.
        for (int pass = 0; pass < 50; ++pass) {
            if (second.polishing())
                co_await UITest::wait();
        }
        QString line;
        for (const LogItem& item : second.log().items) {
            // The first line with the project prefix is taken as the translated commit; if none,
            // the empty line fails the check.
            if (item.text.startsWith(QStringLiteral("[tallyday]"))) {
                line = item.text;
                break;
            }
        }
        UITest::lines.append(QStringLiteral("  - 옮긴 줄: ") + line);
        UITest::check(line.contains(QStringLiteral("추가")) && !line.contains(QStringLiteral("Add "))
                && second.beforePolish().has_value(),
            QStringLiteral("새 초안의 영어 커밋 → 한국어로 옮기고 되돌리기 준비"));
    }
    // Null when the editor has been destroyed, which hasCommit later treats as no commit.
    co_return editor.data();
}

QCoro::Task<QString> weeklySection(Fixtures& f)
{
    UITest::lines.append(QStringLiteral("\n## 주간보고 창"));
    Capture* capture = f.capture.get();
    // Created without a parent; later calls through held check it first, since it may be deleted
    // while the coroutine waits.
    auto* editor = new WeeklyReportEditor(
        *capture, *f.journal, capture->edits(), f.clock().toUTC(), f.clipboard, capturePolicy(capture));
    QPointer<WeeklyReportEditor> held(editor);
    QPointer<WeeklyReportView> view;
    // The factory runs while this coroutine is suspended in show, so writing view by reference
    // lands in this frame.
    QMainWindow* window = co_await UITest::show(QStringLiteral("uitest-weekly"), QSizeF(700, 640), [editor, &f, &view] {
        view = new WeeklyReportView(editor, [&f] { f.screens.append(Screen::daily); });
        return view.data();
    });
    UITest::snapshot(window, QStringLiteral("weekly"));
    const QString weekID = WeeklyReportEditor::weekID(editor->weekStart());

    bool found = false;
    for (const WeeklyReport::Section& section : editor->report().sections) {
        // Only the first next-week section is looked at, and its items must equal the typed line
        // alone.
        if (section.status == ItemStatus::nextWeek) {
            found = section.items == QStringList { kTypedLine };
            break;
        }
    }
    UITest::check(found, QStringLiteral("확정한 업무일지가 차주 계획에 들어감"));

    bool clicked = co_await UITest::click(window, QStringLiteral("서식 유지 복사"));
    UITest::check(clicked, QStringLiteral("'서식 유지 복사' 누름"));
    const std::optional<SavedReport> saved = capture->store()->report(weekID);
    UITest::check(saved && saved->copiedAt && saved->draft, QStringLiteral("복사 → 보고서와 초안을 DB에 저장"));
    const std::optional<QString> html = f.clipboard.text(Clipboard::Type::html);
    UITest::check(html && html->contains(QStringLiteral("<table")), QStringLiteral("클립보드 HTML에 표"));
    const std::optional<QByteArray> rtf = f.clipboard.data(Clipboard::Type::rtf);
    // \trowd is the RTF control word that opens a table row, so its presence shows a table was
    // written.
    UITest::check(
        rtf && QString::fromUtf8(*rtf).contains(QStringLiteral("\\trowd")), QStringLiteral("클립보드 RTF에 표"));

    // The two other formats are copied by calling the editor directly rather than through the
    // view's menu; the plain text is read after each call.
    if (held)
        held->copyMarkdown();
    std::optional<QString> plain = f.clipboard.text(Clipboard::Type::plainText);
    UITest::check(plain && plain->startsWith(QStringLiteral("# ")),
        QStringLiteral("'다른 형식 › Markdown 복사' → Markdown 복사"));
    if (held)
        held->copyText();
    plain = f.clipboard.text(Clipboard::Type::plainText);
    UITest::check(plain && plain->contains(QStringLiteral("■ 차주 계획")),
        QStringLiteral("'다른 형식 › 텍스트 복사' → 텍스트 복사"));

    clicked = co_await UITest::click(window, QStringLiteral("다시 쓰기"));
    UITest::check(clicked && held && held->message() == QStringLiteral("확정한 업무일지로 다시 썼습니다."),
        QStringLiteral("'다시 쓰기' → 다시 쓴 안내"));

    // The button is pressed only when the week still has unconfirmed days.
    if (held && !held->unconfirmedDays().isEmpty()) {
        clicked = co_await UITest::click(window, QStringLiteral("업무일지 열기"));
        UITest::check(clicked && !f.screens.isEmpty() && f.screens.last() == Screen::daily,
            QStringLiteral("'업무일지 열기' → 업무일지 창"));
    }

    clicked = co_await UITest::click(window, QStringLiteral("양식 등록 열기"));
    UITest::check(clicked, QStringLiteral("'회사 양식 등록…' 누름"));
    co_await UITest::wait();

    QDialog* sheet = view ? view->profileSheet() : nullptr;
    // Without a visible sheet the remaining steps are skipped, and the week's identifier is still
    // returned for the settings section.
    if (!window || !sheet || !sheet->isVisible()) {
        UITest::check(false, QStringLiteral("양식 등록 시트가 열림"));
        co_return weekID;
    }
    UITest::snapshot(sheet, QStringLiteral("profile-sheet"));
    const QList<QWidget*> inputs = UITest::textInputs(sheet);
    // Four lines joined by line feeds, committed in one input-method event into the sheet's
    // topmost input.
    const QString pasted = QStringList { QStringLiteral("1. 금주 실적"), QStringLiteral(" · 예시"),
        QStringLiteral("2. 차주 계획"), QStringLiteral(" · 예시") }
                               .join(QLatin1Char('\n'));
    const bool typed = co_await UITest::type(pasted, inputs.isEmpty() ? nullptr : inputs.first(), sheet);
    UITest::check(typed, QStringLiteral("양식 시트에 지난 보고서 붙여넣기"));
    // The sheet is a window of its own, so its frames and events use its own coordinates.
    clicked = co_await UITest::click(sheet, QStringLiteral("양식 등록"));
    UITest::check(clicked && firstHeader(held) == QStringLiteral("1. 금주 실적"),
        QStringLiteral("'양식 등록' → 회사 섹션 이름으로 다시 씀"));
    if (!held)
        co_return weekID;
    // The registered profile is kept so it can be chosen again after the switch to the standard
    // one, which must leave it in the stored list.
    const StyleProfile registered = held->profile();
    held->choose(StyleProfile::standard());
    const bool listed = StyleProfileStore(&f.settings).registered().contains(registered);
    UITest::check(listed && firstHeader(held) == QStringLiteral("■ 금주 완료"),
        QStringLiteral("양식 고르기 › '기본 양식' → 기본 섹션으로 다시 씀, 등록한 양식은 목록에 남음"));
    held->choose(registered);
    UITest::check(firstHeader(held) == QStringLiteral("1. 금주 실적"),
        QStringLiteral("양식 고르기 › 등록한 양식 → 회사 섹션으로 다시 씀"));
    co_return weekID;
}

QCoro::Task<> settingsSections(Fixtures& f, const QString& weekID);

QCoro::Task<> freshCommitSection(Fixtures& f, DailyLogEditor* dailyEditor)
{
    UITest::lines.append(QStringLiteral("\n## 방금 남긴 커밋"));
    // An empty commit dated by the clamped clock, so it falls on the run's day even after
    // midnight.
    UITest::git(f.repository,
        { QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
            kCommitMessage },
        f.clock());
    // A second controller over an empty in-memory store, reading the same repository; its new
    // editor must find the commit.
    f.secondCapture = makeCapture(EventStore::inMemory(), &f.settings, f.repository, f.clock);
    f.secondJournal = captureJournal(*f.secondCapture);
    QPointer<DailyLogEditor> fresh = new DailyLogEditor(
        *f.secondCapture, *f.secondJournal, f.secondCapture->edits(), f.clock().toUTC(), {}, &f.owner);
    // At most 50 waits of 0.6 s; once the commit shows, the remaining passes end without waiting.
    for (int pass = 0; pass < 50; ++pass) {
        if (!hasCommit(fresh))
            co_await UITest::wait();
    }
    UITest::check(hasCommit(fresh), QStringLiteral("새 업무일지 → 방금 남긴 커밋까지 읽어 초안을 만듦"));

    QPointer<DailyLogEditor> daily(dailyEditor);
    // The daily section's editor, if it still exists, redrafts to take in the new commit.
    if (daily)
        daily->redraft();
    for (int pass = 0; pass < 50; ++pass) {
        if (!hasCommit(daily))
            co_await UITest::wait();
    }
    UITest::check(hasCommit(daily), QStringLiteral("'초안 다시 만들기' → 방금 남긴 커밋이 초안에 들어감"));
}

QCoro::Task<> eveningSection(Fixtures& f)
{
    UITest::lines.append(QStringLiteral("\n## 18시 이후 메뉴"));
    EventStore store = EventStore::inMemory();
    // One commit twenty minutes after midnight, matching the seeded one, gives the evening draft
    // content.
    store.append({ event(ActivityEvent::Kind::commit, f.dayStart.addSecs(1200), f.dayStart.addSecs(1200), std::nullopt,
        std::nullopt, QStringLiteral("결제 화면 추가"), QStringLiteral("tallyday"), QStringLiteral("git:a1")) });
    f.eveningCapture = makeCapture(store, &f.settings, f.repository, f.clock);
    Capture* capture = f.eveningCapture.get();
    // 66600 seconds after midnight is 18:30; the menu's clock is pinned there, while the stored
    // log is looked up by f.clock's day, the same date.
    const QDateTime evening = f.dayStart.addSecs(66600).toUTC();
    auto open = [&f](Screen screen) { f.screens.append(screen); };
    QMainWindow* window
        = co_await UITest::show(QStringLiteral("uitest-menu-evening"), QSizeF(340, 560), [capture, open, evening] {
              return new MenuView(
                  capture, open, nullptr, [evening] { return evening; }, PageFactories::standard());
          });
    // Two waits, 1.2 s in all, before the inputs are counted.
    co_await UITest::wait();
    co_await UITest::wait();

    const qsizetype n = UITest::textInputs(window).size();
    UITest::check(
        n > 0, QStringLiteral("18시 이후 메뉴에 오늘 한 일 초안(") + QString::number(n) + QStringLiteral("줄)"));
    bool clicked = co_await UITest::click(window, QStringLiteral("메뉴 한 줄 추가"));
    UITest::check(
        clicked && UITest::textInputs(window).size() == n + 1, QStringLiteral("메뉴 '한 줄 추가' → 입력란 하나 더"));
    const QList<QWidget*> inputs = UITest::textInputs(window);
    const bool typed = co_await UITest::type(kEveningLine, inputs.isEmpty() ? nullptr : inputs.last(), window);
    UITest::check(typed, QStringLiteral("메뉴 새 입력란에 글자 입력"));
    UITest::snapshot(window, QStringLiteral("menu-evening"));
    clicked = co_await UITest::click(window, QStringLiteral("메뉴 확정"));
    UITest::check(clicked, QStringLiteral("메뉴 '확정' 누름"));
    const std::optional<DailyLog> stored = capture->store()->log(DailyLog::key(f.clock()));
    UITest::check(stored && stored->confirmedAt && lastText(*stored) == kEveningLine,
        QStringLiteral("메뉴 확정 → 고친 초안이 DB에 저장"));
}

// Undoes what the fixtures changed outside the process's memory, on every way out.
void cleanUp(Fixtures& f)
{
    // The flag makes the second call, whether from the aboutToQuit connection or from scenario(),
    // return at once.
    if (!f.armed)
        return;
    f.armed = false;
    f.clipboard.clearContents();
    SettingKeys::workFolders.restore(f.settings, f.savedWorkFolders);
    f.settings.sync();
    QDir(f.repository).removeRecursively();
}

QCoro::Task<> scenarioBody(Fixtures& f)
{
    EventStore store = EventStore::inMemory();
    f.dayStart = QDateTime(QDate::currentDate(), QTime(0, 0));
    // Clamped into 00:00 to 23:59:59.999 of that day: a run that crosses midnight keeps reading
    // 23:59:59.999, so saved logs stay under the start day's key.
    f.clock = [first = f.dayStart, last = f.dayStart.addDays(1).addMSecs(-1)] {
        return std::clamp(QDateTime::currentDateTime(), first, last);
    };
    const QDateTime& d = f.dayStart;
    // The seeded day: a 40-minute window from midnight, a commit at 00:20 and a note at 00:30.
    store.append({
        event(ActivityEvent::Kind::window, d, d.addSecs(2400), QStringLiteral("com.apple.dt.Xcode"),
            QStringLiteral("Xcode"), QStringLiteral("Checkout"), QStringLiteral("tallyday"), std::nullopt),
        event(ActivityEvent::Kind::commit, d.addSecs(1200), d.addSecs(1200), std::nullopt, std::nullopt,
            QStringLiteral("결제 화면 추가"), QStringLiteral("tallyday"), QStringLiteral("git:a1")),
        event(ActivityEvent::Kind::note, d.addSecs(1800), d.addSecs(1800), std::nullopt, std::nullopt,
            QStringLiteral("결제 API 지연 문제 서버팀 공유"), std::nullopt, std::nullopt),
    });

    // A fresh folder of its own; nothing of the user's work folders is read or written.
    f.repository = QDir(QDir::tempPath())
                       .filePath(QStringLiteral("tallyday-uitest-")
                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8));
    if (!QDir().mkpath(f.repository))
        throw std::runtime_error("임시 저장소 폴더를 만들지 못했습니다");
    UITest::git(f.repository, { QStringLiteral("init"), QStringLiteral("-q") });
    UITest::git(f.repository, { QStringLiteral("config"), QStringLiteral("user.email"), kTestEmail });
    UITest::git(f.repository, { QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("UITest") });

    // The stored work folders, possibly absent, are kept for cleanUp before being overwritten.
    f.savedWorkFolders = SettingKeys::workFolders.stored(f.settings);
    WorkFolders folders;
    folders.chosen = { f.repository };
    const QString home = QDir::homePath();
    // Home, the root and common project folders under home are listed as removed, leaving the
    // repository as the one chosen folder.
    folders.removed = { home, QStringLiteral("/") };
    for (const QString& name : { QStringLiteral("Projects"), QStringLiteral("Developer"), QStringLiteral("Code"),
             QStringLiteral("src"), QStringLiteral("dev"), QStringLiteral("workspace"), QStringLiteral("GitHub"),
             QStringLiteral("repos"), QStringLiteral("Sites") })
        folders.removed.append(home + QLatin1Char('/') + name);
    SettingKeys::workFolders.write(f.settings, folders.toJson());
    // Armed only after the setting is written, so cleanUp never restores what was not changed.
    f.armed = true;
    // A stop by a signal ends the run loop with the scenario still waiting: the throw-away
    // repository goes on the way out all the same.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &f.owner, [&f] { cleanUp(f); });

    // The seeded store is moved into the first controller; its journal feeds the menu, statistics,
    // daily and weekly pages.
    f.capture = makeCapture(std::move(store), &f.settings, f.repository, f.clock);
    f.journal = captureJournal(*f.capture);

    // Order matters: each section reads what earlier ones saved or returned, such as the daily
    // editor and the week's identifier.
    co_await menuSection(f);
    DailyLogEditor* daily = co_await dailySection(f);
    const QString weekID = co_await weeklySection(f);
    co_await settingsSections(f, weekID);
    co_await freshCommitSection(f, daily);
    co_await eveningSection(f);
}

// What the settings page and the first-run form may reach during the self-test: nothing of the
// user's. Reminders, updates, dialogs, the browser, the secret store, accounts, the autostart entry
// and the coding agents' hook files are all stand-ins or point into the throw-away folder.
SettingsEnvironment selfTestEnvironment(Fixtures& f)
{
    SettingsEnvironment environment;
    // Notifications report as not authorised and reminders are never scheduled.
    environment.notificationsAuthorized = []() -> QCoro::Task<bool> { co_return false; };
    environment.requestNotifications = []() -> QCoro::Task<bool> { co_return false; };
    environment.scheduleReminders = [](const QSet<int>&) {};
    environment.clipboard = &f.clipboard;
    environment.styleProfileForm = SettingsPages::styleProfileForm;
    environment.version = QStringLiteral("uitest");
    environment.journal = [&f]() -> std::optional<EventStore> { return f.capture ? f.capture->store() : std::nullopt; };
    environment.policy.read = [&f] { return f.capture ? f.capture->recorder().policy : RecordingPolicy(); };
    // Secrets in memory, tokens over them, and a network gate that rejects every URL.
    struct Resources {
        MemorySecretBackend secrets;
        TokenStore tokens { secrets };
        SystemLanguageModel model;
        NetworkGate gate { [](const QUrl&) { return false; } };
    };
    // Stored in environment.resources, so the raw pointers handed to ai stay valid as long as the
    // environment holds it.
    auto resources = std::make_shared<Resources>();
    environment.ai.settings = &f.settings;
    environment.ai.model = &resources->model;
    environment.ai.tokens = &resources->tokens;
    environment.ai.gate = &resources->gate;
    environment.resources = resources;
    // File, browser, folder and running-app queries all answer empty.
    environment.saveFileName = [](QWidget*, const QString&) { return QString(); };
    environment.openUrl = [](const QUrl&) {};
    environment.pickFolders = [](QWidget*) { return QStringList(); };
    environment.runningApps = [] { return QList<RunningApp>(); };
    environment.installedName = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    environment.installedTools = []() -> QCoro::Task<QHash<QString, QString>> { co_return {}; };
    environment.checkEngine = [](QString) -> QCoro::Task<QString> { co_return QString(); };
    // Two placeholder web accounts that are never signed in and whose sign-in yields nothing.
    for (const QString& title : { QStringLiteral("Google Drive"), QStringLiteral("Slack") }) {
        environment.webAccounts.append({ title, QString(), [] { return false; },
            []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, {}, [] {}, {} });
    }
    environment.cancelAtlassian = [] {};
    environment.forgetAtlassian = [] {};
    // The autostart file, home and data folder all point into the throw-away repository, and the
    // program is /usr/bin/false.
    environment.autostartFile = QDir(f.repository).filePath(QStringLiteral("autostart/tallyday.desktop"));
    environment.program = QStringLiteral("/usr/bin/false");
    environment.home = f.repository;
    environment.dataFolder = f.repository;
    return environment;
}

QCoro::Task<> settingsSections(Fixtures& f, const QString& weekID)
{
    UITest::lines.append(QStringLiteral("\n## 설정 창"));
    Capture* capture = f.capture.get();
    // Each view gets a fresh environment from selfTestEnvironment.
    auto makeSettings = [capture, &f] { return new SettingsView(capture, f.settings, selfTestEnvironment(f)); };
    // The tab setting is written before each settings window opens: data for this one, record for
    // the second.
    SettingKeys::settingsTab.write(f.settings, QStringLiteral("data"));
    QMainWindow* window = co_await UITest::show(QStringLiteral("uitest-settings"), QSizeF(620, 900), makeSettings);
    UITest::check(window && window->isVisible() && UITest::snapshot(window, QStringLiteral("settings")),
        QStringLiteral("설정 창이 열리고 그려짐"));
    // Emptied first, so the text read afterwards can only come from the click.
    f.clipboard.clearContents();
    const bool clicked = co_await UITest::click(window, QStringLiteral("통계 복사"));
    const std::optional<QString> copied = f.clipboard.text(Clipboard::Type::plainText);
    // The copy must name this week's report and must not carry the seeded work text.
    UITest::check(clicked && copied && copied->contains(weekID + QStringLiteral(" 주간보고: "))
            && !copied->contains(QStringLiteral("결제")),
        QStringLiteral("'통계 복사' → 이번 주 보고서 줄, 업무 내용은 없음"));

    SettingKeys::settingsTab.write(f.settings, QStringLiteral("record"));
    const RecordingPolicy policy = capture->recorder().policy;
    const std::optional<QVariant> storedPolicy = SettingKeys::recordingPolicy.stored(f.settings);
    QMainWindow* record
        = co_await UITest::show(QStringLiteral("uitest-settings-record"), QSizeF(620, 900), makeSettings);
    QPointer<QLineEdit> field;
    // The title-words field is found by a word its text already holds.
    for (QWidget* input : UITest::textInputs(record)) {
        auto* line = qobject_cast<QLineEdit*>(input);
        if (line && line->text().contains(QStringLiteral("은행"))) {
            field = line;
            break;
        }
    }
    auto lastWord = [capture] {
        const QStringList& words = capture->recorder().policy.excludedTitleWords;
        return words.isEmpty() ? QString() : words.last();
    };
    // A comma and part of a word must leave the policy as it was, its last excluded word still the
    // stored one.
    bool typed = co_await UITest::type(QStringLiteral(", 인사평"), field.data(), record);
    UITest::check(typed && lastWord() == QStringLiteral("Banking"),
        QStringLiteral("제목 단어를 치는 도중에는 기록 규칙이 그대로"));
    typed = co_await UITest::type(QStringLiteral("가"), field.data(), record);
    // Return is sent only when the field holds the focus; it finishes the edit so the completed
    // word becomes the policy's last.
    if (record && field && record->focusWidget() == field) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(field, &press);
        QCoreApplication::sendEvent(field, &release);
    }
    co_await UITest::wait();
    UITest::check(lastWord() == QStringLiteral("인사평가"),
        QStringLiteral("설정 › 기록 › 제목 단어에 '인사평가' 추가하고 Return → 기록 규칙에 들어감"));
    UITest::snapshot(record, QStringLiteral("settings-record"));
    // The field is set back to the original words and committed with Return, then restorePolicy
    // puts back memory and settings.
    if (record && field) {
        field->setFocus(Qt::OtherFocusReason);
        if (record->focusWidget() == field) {
            field->setText(policy.excludedTitleWords.join(QStringLiteral(", ")));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QCoreApplication::sendEvent(field, &press);
            co_await UITest::wait();
        }
    }
    restorePolicy(*capture, f.settings, policy, storedPolicy);

    UITest::lines.append(QStringLiteral("\n## 시작하기 창"));
    // Reset so that only this form's finish callback can set it.
    f.done = false;
    QMainWindow* onboarding
        = co_await UITest::show(QStringLiteral("uitest-onboarding"), QSizeF(620, 760), [capture, &f] {
              return new OnboardingView(capture, f.settings, selfTestEnvironment(f), [&f] { f.done = true; });
          });
    UITest::snapshot(onboarding, QStringLiteral("onboarding"));
    const bool started = co_await UITest::click(onboarding, QStringLiteral("시작하기"));
    // The click must both run the callback and store the onboarded flag.
    UITest::check(started && f.done && SettingKeys::onboarded.read(f.settings),
        QStringLiteral("'시작하기' → 완료 표시하고 닫기"));
}

} // namespace

QCoro::Task<> UITest::scenario()
{
    // Kept for the life of the process: the windows that stay open show pages over these objects.
    static auto* fixtures = new Fixtures;
    Fixtures& f = *fixtures;
    // The exception is held so cleanUp runs before it is rethrown to run(), which records it as a
    // failure.
    std::exception_ptr failure;
    try {
        co_await scenarioBody(f);
    } catch (...) {
        failure = std::current_exception();
    }
    cleanUp(f);
    if (failure)
        std::rethrow_exception(failure);
}

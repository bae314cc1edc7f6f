/*
 * Builds the settings window as four tabs: record, sources, report and data. The constructor
 * builds them once, in that order, so a tab's index equals its Tab value, and the chosen tab is
 * stored in the settings and restored. The rows read the capture controller and the
 * SettingsEnvironment, and the page follows the controller's permission signals. On the first
 * show, startUp reads the notification setting and permission, then emits started. Export,
 * statistics and deletion run as coroutines. Each turns its button off while running and checks a
 * QPointer after its await.
 */
#include "SettingsView.h"

#include "AIEngineSection.h"
#include "AccountsList.h"
#include "ExcludedAppsList.h"
#include "Form.h"
#include "LaunchAtLoginToggle.h"
#include "PermissionRow.h"
#include "SettingsTexts.h"
#include "SourceLists.h"
#include "StyleProfileSheet.h"
#include "TitleWordsField.h"
#include "WorkHoursRow.h"
#include "ai/AIEngine.h"
#include "capture/Capture.h"
#include "core/DailyLog.h"
#include "core/EventStore.h"
#include "core/JournalError.h"
#include "core/JournalExport.h"
#include "core/SettingKeys.h"
#include "core/StyleProfileStore.h"
#include "platform/Clipboard.h"
#include "platform/LanguageModel.h"
#include "ui/Color.h"
#include "ui/Symbols.h"
#include "ui/Windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroTask>

// The name a tab is stored under in the settings. A value outside the four tabs falls back to
// record's name.
QString SettingsView::rawValue(Tab tab)
{
    switch (tab) {
    case Tab::record:
        return QStringLiteral("record");
    case Tab::sources:
        return QStringLiteral("sources");
    case Tab::report:
        return QStringLiteral("report");
    case Tab::data:
        return QStringLiteral("data");
    }
    return QStringLiteral("record");
}

// The inverse of rawValue, tried over all four tabs. An unknown or empty stored string gives
// nullopt, which the constructor turns into the record tab.
std::optional<SettingsView::Tab> SettingsView::tabFromRawValue(const QString& raw)
{
    for (Tab tab : { Tab::record, Tab::sources, Tab::report, Tab::data })
        if (rawValue(tab) == raw)
            return tab;
    return std::nullopt;
}

// The title shown in the tab bar. A value outside the four tabs gives an empty title.
QString SettingsView::label(Tab tab)
{
    switch (tab) {
    case Tab::record:
        return QStringLiteral("기록");
    case Tab::sources:
        return QStringLiteral("연결");
    case Tab::report:
        return QStringLiteral("보고서");
    case Tab::data:
        return QStringLiteral("데이터");
    }
    return {};
}

namespace {

// A button whose action cannot be undone reads red. A style sheet rather than the button's palette:
// a desktop theme that sets the application palette again would take the red back out of the
// palette. Styles shade a button's face a little towards its text (Fusion lightens a dark one): the
// red is measured against that shade.
void drawDestructive(QPushButton* button, const QPalette& palette)
{
    // A dark palette's Button colour is lightened to 140%, and a light one's is darkened by a
    // factor of 1.1. Color::destructive then picks a red that reads against that face.
    const QColor face = Color::isDark(palette) ? palette.color(QPalette::Button).lighter(140)
                                               : palette.color(QPalette::Button).darker(110);
    // This replaces any earlier style sheet on the button, so calling it again after a palette
    // change swaps the red rather than adding to it.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(Color::destructive(face).name()));
}

// The theme symbol each tab's icon is drawn from; applyTints colours it. A value outside the four
// tabs gives an empty name.
QString symbol(SettingsView::Tab tab)
{
    switch (tab) {
    case SettingsView::Tab::record:
        return QStringLiteral("record.circle");
    case SettingsView::Tab::sources:
        return QStringLiteral("point.3.connected.trianglepath.dotted");
    case SettingsView::Tab::report:
        return QStringLiteral("doc.text");
    case SettingsView::Tab::data:
        return QStringLiteral("externaldrive");
    }
    return {};
}

} // namespace

// The profile in force is read from the store once, here. After that it changes only through the
// report tab's buttons and the style form.
SettingsView::SettingsView(Capture* capture, QSettings& settings, SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , m_capture(capture)
    , m_settings(settings)
    , m_environment(std::move(environment))
    , m_profile(StyleProfileStore(&settings).current())
    , m_profileSheet(this, QStringLiteral("지난 보고서로 양식 등록"))
{
    setMinimumSize(560, 600);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    // Tabs are added in Tab order, so a tab's index equals its enum value. tab(), setTab(),
    // tabPage(), applyTints and the change handler all rely on that.
    m_tabs = new QTabWidget;
    m_tabs->setDocumentMode(true);
    column->addWidget(m_tabs);
    // Each build function runs once, here, and keeps pointers to some of its widgets in members
    // that later refreshes use.
    const QList<std::pair<Tab, QWidget*>> pages { { Tab::record, buildRecord() }, { Tab::sources, buildSources() },
        { Tab::report, buildReport() }, { Tab::data, buildData() } };
    for (const auto& [tab, page] : pages) {
        // Each page carries its tab's raw name in the dynamic property settingsTab.
        page->setProperty("settingsTab", rawValue(tab));
        m_tabs->addTab(page, label(tab));
    }
    // Tinting needs the tabs filled, and m_erase, which buildData has just set.
    applyTints();
    // Restores the last tab; an unknown stored name gives record. This happens before the
    // currentChanged connection, so the restore neither writes the setting back nor triggers a
    // rebuild.
    m_tabs->setCurrentIndex(int(tabFromRawValue(SettingKeys::settingsTab.read(m_settings)).value_or(Tab::record)));
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Every switch stores the tab, so the page opens on it next time.
        SettingKeys::settingsTab.write(m_settings, rawValue(Tab(index)));
        if (Tab(index) == Tab::report)
            rebuildProfiles();
        if (Tab(index) == Tab::sources)
            refreshShortcut();
        // The count of sent text and the update service's readiness are read as the tab is shown.
        if (Tab(index) == Tab::data) {
            m_sentBytes->setText(sentBytesText(SettingKeys::aiSentBytes.read(m_settings)));
            if (m_update)
                m_update->setEnabled(m_environment.updates->canCheck && m_environment.updates->canCheck());
        }
    });
}

SettingsView::~SettingsView()
{
    // The title-words field stores its words as it goes, which notifies the page's own rows: by then
    // they may be gone, so the page stops listening first.
    if (m_capture)
        disconnect(m_capture, nullptr, this, nullptr);
    // An export still running is told to stop. Its coroutine later finds the page gone through its
    // QPointer and touches nothing.
    cancelExport();
}

void SettingsView::cancelExport()
{
    // An export still running ends without leaving its file behind.
    if (m_exporting)
        m_exporting->cancelled = true;
}

SettingsView::Tab SettingsView::tab() const
{
    // This relies on the tab index matching the Tab order in which the constructor added the tabs.
    return Tab(m_tabs->currentIndex());
}

void SettingsView::setTab(Tab tab)
{
    m_tabs->setCurrentIndex(int(tab));
}

QWidget* SettingsView::tabPage(Tab tab) const
{
    return m_tabs->widget(int(tab));
}

QSet<int> SettingsView::workDays() const
{
    // The policy is read on each call, so a change of work days is in force by the next reminder
    // schedule or statistics run.
    return m_environment.policy().workDays;
}

std::optional<EventStore> SettingsView::journal() const
{
    // Gives none both when no reader was given and when the journal is not open. It asks again on
    // each call.
    return m_environment.journal ? m_environment.journal() : std::nullopt;
}

void SettingsView::scheduleReminders()
{
    // Without a scheduler, the switch changes only the stored setting.
    if (m_environment.scheduleReminders)
        m_environment.scheduleReminders(workDays());
}

void SettingsView::refreshShortcut()
{
    // The note controller comes with the start of capture; until then there is nothing to warn of.
    const bool taken = m_capture && m_capture->quickNote() && !m_capture->quickNote()->isRegistered();
    // Runs when the sources tab is built, on each show, and whenever that tab is selected, because
    // the shortcut's registration can change while the page stays open.
    m_shortcut->footer()->setText(taken ? QStringLiteral("다른 앱이 이미 Alt+Super+L을 쓰고 있어 단축키가 동작하지 "
                                                         "않습니다. 메뉴 아래 연필 버튼으로 메모를 남기세요.")
                                        : QStringLiteral("아무 데서나 '지금 한 일' 한 줄을 남깁니다."));
}

void SettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimized window hides its content too, but only as the window system's doing; a window
    // closed (or let go) hides it as the program's.
    if (!event->spontaneous())
        cancelExport();
}

void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The shortcut note is refreshed on every show; the permission read below runs only on the
    // first.
    refreshShortcut();
    if (!m_startedUp) {
        m_startedUp = true;
        startUp();
    }
}

// A stored value that is absent, or not convertible to bool, counts as on. Nothing stored gives
// enabled = true; a stored false gives false.
QCoro::Task<> SettingsView::startUp()
{
    const QVariant stored = SettingKeys::notificationsEnabled.stored(m_settings).value_or(QVariant());
    const bool enabled = !(stored.isValid() && stored.canConvert<bool>()) || stored.toBool();
    setNotificationsOn(enabled);
    // The task returned is the permission read. started is emitted only once that answer arrives
    // and only if the page still exists.
    return m_environment.readNotificationPermission(this, [this](bool allowed) {
        m_notificationsAllowed = allowed;
        refreshNotificationButton();
        Q_EMIT started();
    });
}

// Record tab --------------------------------------------------------------------------------------

QWidget* SettingsView::buildRecord()
{
    auto* page = new Form::Page;
    auto* first = new Form::Section;
    // Changing the work hours reschedules the reminders, which follow the work days.
    first->add(new WorkHoursRow(m_capture, m_environment.policy, [this] { scheduleReminders(); }));
    // Both permission rows start from the controller's current answer. Without a controller they
    // show as not granted and their buttons do nothing.
    m_titlePermission = new PermissionRow(QStringLiteral("창 제목 기록"), QStringLiteral("X11 세션의 창 제목"),
        m_capture && m_capture->hasTitlePermission(), SettingsTexts::titleHint(), [this] {
            if (m_capture)
                m_capture->requestTitlePermission();
        });
    first->add(m_titlePermission);
    m_calendarPermission = new PermissionRow(QStringLiteral("일정(회의) 읽기"), QStringLiteral("캘린더 폴더"),
        m_capture && m_capture->hasCalendarAccess(), std::nullopt, [this] {
            if (m_capture)
                m_capture->requestCalendarAccess();
        });
    first->add(m_calendarPermission);
    first->add(new LaunchAtLoginToggle(m_environment.autostartFile, m_environment.program));
    page->addSection(first);
    if (m_capture) {
        // Later grants or losses reported by the controller update the rows. The destructor cuts
        // these connections before the rows go.
        connect(m_capture, &Capture::hasTitlePermissionChanged, this,
            [this] { m_titlePermission->setGranted(m_capture->hasTitlePermission()); });
        connect(m_capture, &Capture::hasCalendarAccessChanged, this,
            [this] { m_calendarPermission->setGranted(m_capture->hasCalendarAccess()); });
    }

    auto* apps = new Form::Section(QStringLiteral("앱별 기록 방식"),
        QStringLiteral(
            "'앱 이름만'은 창 제목(메일 제목, 대화 상대 등)을 버리고 앱 이름과 시간만 남깁니다. '전부 기록'을 "
            "고르면 목록에서 빠집니다. 기록 안 함이던 동안의 사용 시간은 남지 않습니다. 시크릿 창은 어느 "
            "앱이든 기록하지 않습니다."));
    apps->add(
        new ExcludedAppsList(m_capture, m_environment.policy, m_environment.installedName, m_environment.runningApps));
    page->addSection(apps);

    auto* words = new Form::Section(std::nullopt,
        QStringLiteral("창 제목에 이 단어가 들어 있으면 어느 앱이든 기록하지 않습니다. 쉼표로 나눕니다. 업무 문서 "
                       "이름에 들어가는 단어라면 지우세요."));
    words->add(new TitleWordsField(m_capture, m_environment.policy));
    page->addSection(words);
    return page;
}

// Sources tab -------------------------------------------------------------------------------------

QWidget* SettingsView::buildSources()
{
    auto* page = new Form::Page;
    auto* accounts = new Form::Section(QStringLiteral("업무 서비스 계정"),
        QStringLiteral("연결한 계정에서 오늘 내가 한 일만 읽습니다(읽기 전용). 토큰은 이 컴퓨터의 비밀 저장소에만 "
                       "두고, 업무 데이터를 어디로도 보내지 않습니다."));
    // The accounts list gets the whole environment: the web sign-ins, the Atlassian state and its
    // cancel and forget actions.
    accounts->add(new AccountsList(m_capture, m_environment));
    page->addSection(accounts);

    auto* folders = new Form::Section(QStringLiteral("작업 폴더"),
        QStringLiteral("~/Projects 같은 개발 폴더와, VS Code 같은 편집기에서 열거나 코딩 에이전트가 작업한 저장소를 "
                       "자동으로 찾습니다. 내 커밋 메시지와 바뀐 파일 경로만 읽고 파일 내용은 읽지 않습니다. "
                       "데스크탑·문서·다운로드는 직접 추가할 때만 읽습니다."));
    // The folder rows can note partial watching and git failures only when the environment carries
    // those two sources.
    folders->add(
        new FoldersList(m_capture, m_environment.fileChanges, m_environment.commits, m_environment.pickFolders));
    page->addSection(folders);

    auto* agents = new Form::Section(QStringLiteral("코딩 에이전트"),
        QStringLiteral("에이전트가 일한 시각과 작업 폴더만 받습니다. 프롬프트와 답변은 받지 않습니다."));
    agents->add(new AgentHooksList(m_environment.home, m_environment.dataFolder, &m_settings));
    page->addSection(agents);

    m_calendars = new Form::Section(QStringLiteral("회의를 읽을 캘린더"),
        QStringLiteral("이 폴더에 .ics 파일을 넣거나, 동기화 도구가 만드는 대로 캘린더마다 폴더를 하나씩 두세요. "
                       "새로 넣은 캘린더는 바로 읽습니다. 회의실·팀 공용 캘린더에는 다른 사람 일정이 들어 있어 "
                       "기본으로 끕니다. 내가 초대된 회의는 내 캘린더에도 있습니다."));
    m_calendars->add(new MeetingCalendarsList(m_capture, m_environment.openUrl));
    page->addSection(m_calendars);

    // The footer is empty here; refreshShortcut fills it, which is why m_shortcut must be set
    // before that call.
    m_shortcut = new Form::Section(std::nullopt, QString());
    auto* key = new QLabel(QStringLiteral("Alt+Super+L"));
    m_shortcut->add(new Form::Row(QStringLiteral("메모 단축키"), key));
    page->addSection(m_shortcut);
    refreshShortcut();
    return page;
}

// Report tab --------------------------------------------------------------------------------------

QWidget* SettingsView::buildReport()
{
    auto* page = new Form::Page;
    auto* style = new Form::Section(QStringLiteral("주간보고 양식"));
    m_currentProfile = new QLabel;
    m_currentProfile->setWordWrap(true);
    // Plain text, so a profile name that looks like markup shows exactly as typed.
    m_currentProfile->setTextFormat(Qt::PlainText);
    style->add(new Form::Row(QStringLiteral("지금 양식"), m_currentProfile));
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(12, 8, 12, 8);
    auto* learn = new QPushButton(QStringLiteral("지난 보고서로 양식 등록…"));
    m_standardProfile = new QPushButton(QStringLiteral("기본 양식으로"));
    buttonRow->addWidget(learn);
    buttonRow->addWidget(m_standardProfile);
    buttonRow->addStretch(1);
    style->add(buttons);
    m_profileRows = new QWidget;
    m_profileList = new QVBoxLayout(m_profileRows);
    m_profileList->setContentsMargins(0, 0, 0, 0);
    m_profileList->setSpacing(0);
    style->add(m_profileRows);
    page->addSection(style);
    connect(learn, &QPushButton::clicked, this, &SettingsView::registerProfile);
    // Returns to the standard profile. The store forgets the current one, but the registered
    // profiles stay in the list.
    connect(m_standardProfile, &QPushButton::clicked, this, [this] {
        StyleProfileStore(&m_settings).setCurrent(std::nullopt);
        m_profile = std::nullopt;
        rebuildProfiles();
    });

    m_languageSection = new Form::Section(QStringLiteral("업무일지 언어"), QString());
    m_language = new QComboBox;
    m_language->setAccessibleName(QStringLiteral("커밋 메시지"));
    // Each language carries its raw value as item data, which the activated handler stores and
    // refreshLanguage looks up.
    for (ReportLanguage language : ReportLanguages::all())
        m_language->addItem(
            language == ReportLanguage::korean ? QStringLiteral("한국어로 옮기기") : QStringLiteral("원문 그대로"),
            ReportLanguages::rawValue(language));
    // activated fires only on the user's choice, so refreshLanguage's own setCurrentIndex never
    // overwrites the stored language with the original it shows.
    connect(m_language, &QComboBox::activated, this,
        [this](int index) { SettingKeys::reportLanguage.write(m_settings, m_language->itemData(index).toString()); });
    m_languageSection->add(new Form::Row(QStringLiteral("커밋 메시지"), m_language));
    page->addSection(m_languageSection);

    auto* reminders = new Form::Section(QStringLiteral("알림"));
    m_notifications = new QCheckBox(QStringLiteral("업무일 18:00 오늘 한 일, 금요일 16:00 주간보고 알림"));
    // It starts checked, so setNotificationsOn changes the box on first show only when the stored
    // setting is off.
    m_notifications->setChecked(true);
    auto* switchRow = new QWidget;
    auto* switchLayout = new QVBoxLayout(switchRow);
    switchLayout->setContentsMargins(12, 8, 12, 8);
    switchLayout->addWidget(m_notifications);
    m_allowNotifications = new QPushButton(QStringLiteral("알림 허용하기"));
    switchLayout->addWidget(m_allowNotifications, 0, Qt::AlignLeft);
    reminders->add(switchRow);
    page->addSection(reminders);
    // Every toggle, whether from the user or from setNotificationsOn, stores the setting,
    // reschedules the reminders and updates the allow button.
    connect(m_notifications, &QCheckBox::toggled, this, [this](bool on) {
        m_notificationsOn = on;
        SettingKeys::notificationsEnabled.write(m_settings, on);
        scheduleReminders();
        refreshNotificationButton();
    });
    connect(m_allowNotifications, &QPushButton::clicked, this, [this] { askNotifications(); });
    refreshNotificationButton();

    auto* ai = new AIEngineSection(m_settings, m_environment);
    page->addSection(ai);
    // The footer names the engine in force, so it follows every change of it.
    connect(ai, &AIEngineSection::engineChanged, this, &SettingsView::refreshLanguage);
    // Both fill rows built above: the language picker's state and footer, and the profile rows.
    refreshLanguage();
    rebuildProfiles();
    return page;
}

void SettingsView::setNotificationsOn(bool on)
{
    // The stored setting replaces the starting value; when it is off that is a change, written and
    // rescheduled like any other.
    if (m_notifications->isChecked() != on)
        m_notifications->setChecked(on);
    // Also set here for the case where the box already matched and toggled never fired.
    m_notificationsOn = on;
    refreshNotificationButton();
}

void SettingsView::refreshNotificationButton()
{
    // The button shows when reminders are on but not yet allowed. It hides when reminders are off
    // or already allowed.
    m_allowNotifications->setVisible(m_notificationsOn && !m_notificationsAllowed);
}

QCoro::Task<> SettingsView::askNotifications()
{
    // The page may close while the desktop asks the user; the QPointer check keeps the answer from
    // touching a deleted page.
    QPointer<SettingsView> self(this);
    const bool allowed = co_await m_environment.askForNotifications();
    if (!self)
        co_return;
    m_notificationsAllowed = allowed;
    refreshNotificationButton();
}

void SettingsView::refreshLanguage()
{
    // Without an engine that works nothing is translated: the picker shows that, and can be chosen
    // once an engine is; the stored choice is kept for then.
    const bool works = AIEngineSection::canWork(AIEngine::current(m_settings), m_environment.ai.model);
    // With no working engine the picker shows original even if korean is stored. Once an engine
    // works, the stored korean shows again.
    const ReportLanguage shown = works ? ReportLanguages::current(m_settings) : ReportLanguage::original;
    m_language->setCurrentIndex(m_language->findData(ReportLanguages::rawValue(shown)));
    m_language->setEnabled(works);
    m_languageSection->footer()->setText(commitFooter());
}

// Returns one of three texts: no working engine; an engine with a named receiver address; or an
// engine with no destination, where the text says the content stays on this computer.
QString SettingsView::commitFooter() const
{
    const AIEngine engine = AIEngine::current(m_settings);
    if (!AIEngineSection::canWork(engine, m_environment.ai.model))
        return QStringLiteral("AI 엔진을 고르기 전에는 영어 커밋 메시지를 원문 그대로 둡니다. 아래 AI 엔진에서 고르면 "
                              "한국어로 옮길지 정할 수 있습니다.");
    // The receiver as the AI section names it: an address without user name, query or fragment.
    const auto destination = AIEngineSection::destination(engine, APIConfig::current(m_settings));
    if (destination)
        return QStringLiteral("영어로 쓴 커밋 메시지를 새 초안을 만들 때 ") + engine.name(m_settings)
            + QStringLiteral("로 한국어로 옮깁니다. 그 줄은 ") + *destination + QStringLiteral("로 전송됩니다.");
    return QStringLiteral("영어로 쓴 커밋 메시지를 새 초안을 만들 때 ") + engine.name(m_settings)
        + QStringLiteral("로 한국어로 옮깁니다. 내용은 컴퓨터 밖으로 나가지 않습니다.");
}

// Rebuilt from the store each time. Old rows are hidden at once but deleted later, because the
// clicked handler of a row's own remove button calls this function.
void SettingsView::rebuildProfiles()
{
    m_currentProfile->setText(
        m_profile ? SettingsTexts::profileName(*m_profile) : SettingsTexts::standardProfileName());
    m_standardProfile->setVisible(m_profile.has_value());
    while (QLayoutItem* item = m_profileList->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const StyleProfile& profile : StyleProfileStore(&m_settings).registered()) {
        auto* remove = new QPushButton(QStringLiteral("지우기"));
        // The lambda holds its own copy of the profile. The current profile is re-read after
        // removal, since removing it may change which one is in force.
        connect(remove, &QPushButton::clicked, this, [this, profile] {
            StyleProfileStore store(&m_settings);
            store.remove(profile);
            m_profile = store.current();
            rebuildProfiles();
        });
        m_profileList->addWidget(new Form::Row(SettingsTexts::profileName(profile), remove));
    }
    // An empty list hides its container, so no blank gap is left under the buttons.
    m_profileRows->setVisible(m_profileList->count() > 0);
}

void SettingsView::registerProfile()
{
    // The form hands back the saved profile. It becomes the page's current one, and the rows are
    // rebuilt from the store.
    m_profileSheet.open(m_environment, m_settings, m_profile, [this](const StyleProfile& profile) {
        m_profile = profile;
        rebuildProfiles();
    });
}

void SettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Palette changes that arrive before the constructor has made the tabs are skipped; the
    // constructor tints the tabs itself once they are built.
    if (event->type() == QEvent::PaletteChange && m_tabs)
        applyTints();
}

void SettingsView::applyTints()
{
    // This page's palette, which the children take only after this change event: monochrome
    // theme symbols come dark grey, and on a dark tab they would all but vanish.
    const QPalette page = palette();
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->setTabIcon(i, Symbols::icon(symbol(Tab(i)), page.color(QPalette::WindowText)));
    if (m_erase)
        drawDestructive(m_erase, page);
}

// Data tab ----------------------------------------------------------------------------------------

namespace {

// Why a data action cannot run while the journal has not opened; it opens on its own once the
// program holding it lets go.
const QString kJournalNotOpen = QStringLiteral("기록 저장소를 열지 못했습니다. 열리면 다시 눌러 주세요.");

} // namespace

// Zero or negative counts read as 0 bytes. Otherwise 1536 becomes 1.5 KB: traditional 1024-based
// units, one decimal, in the locale's number format.
QString SettingsView::sentBytesText(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("0바이트");
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat)
        + QStringLiteral(" (AI 엔진으로 보낸 문장)");
}

QWidget* SettingsView::buildData()
{
    auto* page = new Form::Page;
    auto* data = new Form::Section(QStringLiteral("데이터"),
        QStringLiteral("모든 기록은 이 컴퓨터에만 저장됩니다. 원본 기록은 30일 뒤 자동으로 지우고, 확정한 업무일지와 "
                       "주간보고는 남깁니다."));
    // The count is shown when the page is built and read again each time the data tab is selected.
    m_sentBytes = new QLabel(sentBytesText(SettingKeys::aiSentBytes.read(m_settings)));
    data->add(new Form::Row(QStringLiteral("보낸 업무 데이터"), m_sentBytes));
    auto* reveal = new QPushButton(QStringLiteral("파일 관리자에서 보기"));
    connect(reveal, &QPushButton::clicked, this, [this] {
        // Opens the journal's folder. Without an opener, the button does nothing.
        if (m_environment.openUrl)
            m_environment.openUrl(QUrl::fromLocalFile(EventStore::directory()));
    });
    data->add(new Form::Row(QStringLiteral("저장 위치"), reveal));

    auto* actions = new QWidget;
    auto* actionColumn = new QVBoxLayout(actions);
    actionColumn->setContentsMargins(12, 8, 12, 8);
    auto* actionRow = new QHBoxLayout;
    auto* exportButton = new QPushButton(QStringLiteral("내보내기 (JSON)…"));
    m_exportButton = exportButton;
    auto* stats = new QPushButton(QStringLiteral("통계 복사"));
    m_statsButton = stats;
    stats->setToolTip(QStringLiteral("베타 지표(숫자만). 업무 내용은 들어가지 않습니다."));
    uiTestTag(stats, QStringLiteral("통계 복사"));
    auto* erase = new QPushButton(QStringLiteral("모든 기록 삭제…"));
    m_erase = erase;
    actionRow->addWidget(exportButton);
    actionRow->addWidget(stats);
    actionRow->addStretch(1);
    actionRow->addWidget(erase);
    actionColumn->addLayout(actionRow);
    m_messageLabel = Form::note(QString());
    m_messageLabel->hide();
    actionColumn->addWidget(m_messageLabel);
    data->add(actions);
    page->addSection(data);
    connect(exportButton, &QPushButton::clicked, this, &SettingsView::exportJSON);
    connect(stats, &QPushButton::clicked, this, &SettingsView::copyStats);
    connect(erase, &QPushButton::clicked, this, [this] {
        // Opened with open() rather than exec(), so no nested event loop runs. The box deletes
        // itself once closed.
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("모든 기록을 지울까요?"),
            QStringLiteral("모든 기록을 지울까요?"), QMessageBox::NoButton, this);
        box->setInformativeText(QStringLiteral("기록, 업무일지, 주간보고가 모두 사라지고 되돌릴 수 없습니다."));
        QPushButton* confirm = box->addButton(QStringLiteral("모두 삭제"), QMessageBox::DestructiveRole);
        drawDestructive(confirm, box->palette());
        QPushButton* cancel = box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
        // Return keeps the records: deleting them all takes a deliberate click.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        // The message box sizes itself to its text; the window manager's title bar needs room for
        // the title beside its icon and buttons.
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
            // A title 200 px wide gives a 400 px spacer row spanning every column, so the box is
            // at least that wide.
            const int titleRoom = box->fontMetrics().horizontalAdvance(box->windowTitle()) + 200;
            grid->addItem(new QSpacerItem(titleRoom, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(),
                0, 1, grid->columnCount());
        }
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Only the destructive button starts the deletion; cancel, Escape and Return just close
        // the box.
        connect(confirm, &QPushButton::clicked, this, &SettingsView::deleteAllData);
        m_confirmDelete = box;
        box->open();
    });

    auto* app = new Form::Section(QStringLiteral("앱"));
    app->add(new Form::Row(QStringLiteral("버전"), new QLabel(m_environment.version)));
    // The update row appears only when the service exists and reports itself configured. canCheck
    // sets the button's state here and again each time the data tab is shown.
    if (m_environment.updates && m_environment.updates->isConfigured && m_environment.updates->isConfigured()) {
        m_update = new QPushButton(QStringLiteral("업데이트 확인…"));
        m_update->setEnabled(m_environment.updates->canCheck && m_environment.updates->canCheck());
        connect(m_update, &QPushButton::clicked, this, [this] {
            if (m_environment.updates && m_environment.updates->check)
                m_environment.updates->check();
        });
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 8, 12, 8);
        rowLayout->addWidget(m_update);
        rowLayout->addStretch(1);
        app->add(row);
    }
    page->addSection(app);
    return page;
}

void SettingsView::setMessage(const QString& text)
{
    // One message line serves export, statistics and deletion. Each message replaces the last, and
    // the line stays shown once it has appeared.
    m_message = text;
    m_messageLabel->setText(text);
    m_messageLabel->show();
}

void SettingsView::exportJSON()
{
    if (m_exporting)
        return; // one export at a time; the button is off meanwhile
    // A journal that has not opened yet (another program holds it) is said at once, rather than
    // after a file was chosen or not at all.
    if (!journal()) {
        setMessage(QStringLiteral("내보내지 못했습니다: ") + kJournalNotOpen);
        return;
    }
    // The name is "Tallyday-", then DailyLog's key for the capture clock's now (or the UTC time
    // without a controller), then ".json".
    const QString proposed = QStringLiteral("Tallyday-")
        + DailyLog::key(m_capture ? m_capture->now() : QDateTime::currentDateTimeUtc()) + QStringLiteral(".json");
    const QString path = m_environment.saveFileName ? m_environment.saveFileName(this, proposed) : QString();
    // An empty path means the dialog was cancelled or no dialog exists; nothing is said.
    if (path.isEmpty())
        return;
    // The journal may have gone while the user chose the file.
    std::optional<EventStore> store = journal();
    if (!store) {
        setMessage(QStringLiteral("내보내지 못했습니다: ") + kJournalNotOpen);
        return;
    }
    // Starts the export without waiting for it. The empty callback has nothing left to do once it
    // ends.
    QCoro::connect(runExport(std::move(*store), path), this, [] {});
}

// m_exporting marks an export as running. It blocks a second start, feeds the progress timer, and
// is where cancelExport sets the cancelled flag.
QCoro::Task<> SettingsView::runExport(EventStore store, QString path)
{
    QPointer<SettingsView> self(this);
    auto progress = std::make_shared<JournalExport::Progress>();
    m_exporting = progress;
    m_exportButton->setEnabled(false);
    // One timer is made on the first export and reused afterwards. Every 200 ms it reads the
    // shared progress.
    if (!m_exportProgress) {
        m_exportProgress = new QTimer(this);
        m_exportProgress->setInterval(200);
        connect(m_exportProgress, &QTimer::timeout, this, &SettingsView::showExportProgress);
    }
    // Shown once at the start, so the message appears before the first tick.
    showExportProgress();
    m_exportProgress->start();
    auto task = JournalExport::toFileInBackground(store, path, progress);
    // The page may be deleted during the await; nothing after this point touches it until self
    // shows it is still alive.
    const std::optional<QString> error = co_await task;
    if (!self)
        co_return;
    self->m_exportProgress->stop();
    self->m_exporting.reset();
    self->m_exportButton->setEnabled(true);
    // On success the message names only the file: /tmp/a/Tallyday.json gives Tallyday.json.
    self->setMessage(error ? QStringLiteral("내보내지 못했습니다: ") + *error
                           : QFileInfo(path).fileName() + QStringLiteral("로 내보냈습니다."));
}

void SettingsView::showExportProgress()
{
    if (!m_exporting)
        return;
    const qint64 total = m_exporting->total;
    const qint64 done = m_exporting->done;
    // done 150 of total 600 reads 25%. While total is 0, only the dots show, which also avoids
    // dividing by zero.
    setMessage(total > 0 ? QStringLiteral("내보내는 중… %1%").arg(done * 100 / total) : QStringLiteral("내보내는 중…"));
}

void SettingsView::copyStats()
{
    std::optional<EventStore> store = journal();
    if (!store) {
        setMessage(QStringLiteral("통계를 만들지 못했습니다: ") + kJournalNotOpen);
        return;
    }
    // A second click while a run is going finds the button off and starts nothing.
    if (!m_statsButton->isEnabled())
        return;
    QCoro::connect(runStats(std::move(*store)), this, [] {});
}

QCoro::Task<> SettingsView::runStats(EventStore store)
{
    QPointer<SettingsView> self(this);
    // The button stays off until the task ends, so runs never overlap.
    m_statsButton->setEnabled(false);
    auto task = JournalExport::betaStatsInBackground(
        store, m_capture ? m_capture->now() : QDateTime::currentDateTimeUtc(), workDays(), m_environment.version);
    const JournalExport::Outcome<QString> stats = co_await task;
    if (!self)
        co_return;
    self->m_statsButton->setEnabled(true);
    if (!stats.value) {
        self->setMessage(QStringLiteral("통계를 만들지 못했습니다: ") + stats.error);
        co_return;
    }
    if (self->m_environment.clipboard) {
        // The clipboard is cleared first, so only the plain text is left on it. Without a
        // clipboard nothing is copied, but the message below still shows.
        self->m_environment.clipboard->clearContents();
        self->m_environment.clipboard->write({ { Clipboard::Type::plainText, stats.value->toUtf8() } });
    }
    self->setMessage(QStringLiteral("통계를 복사했습니다. 메일이나 메신저에 붙여넣어 보내 주세요."));
}

void SettingsView::deleteAllData()
{
    // Without a journal there is nothing that could have been deleted: saying so is the truth.
    if (!m_capture || !journal()) {
        setMessage(QStringLiteral("지우지 못했습니다: ") + kJournalNotOpen);
        return;
    }
    // Ignores a second confirmation that arrives while a deletion runs.
    if (!m_erase->isEnabled())
        return;
    QCoro::connect(runDeletion(), this, [] {});
}

QCoro::Task<> SettingsView::runDeletion()
{
    QPointer<SettingsView> self(this);
    // A journal of a million rows takes a second or more to empty: the page says it is at it.
    m_erase->setEnabled(false);
    setMessage(QStringLiteral("지우는 중…"));
    // The controller does the deleting; the page only reports its Deletion result.
    auto task = m_capture->deleteAllData();
    const Capture::Deletion done = co_await task;
    if (!self)
        co_return;
    self->m_erase->setEnabled(true);
    // There are three outcomes: an error; everything deleted except some files, listed
    // comma-separated; or a complete deletion.
    if (done.error)
        self->setMessage(QStringLiteral("지우지 못했습니다: ") + *done.error);
    else if (!done.notRemoved.isEmpty())
        self->setMessage(
            QStringLiteral("모든 기록을 지웠지만 이 파일은 지우지 못했습니다: %1 (다시 불러오지는 않습니다. "
                           "직접 지워 주세요.)")
                .arg(done.notRemoved.join(QStringLiteral(", "))));
    else
        self->setMessage(QStringLiteral("모든 기록을 지웠습니다."));
}

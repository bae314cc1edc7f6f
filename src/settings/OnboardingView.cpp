/*
 * Builds the first-run window: a `Form::Page` of eight sections above a bottom bar that holds the
 * start button. The constructor does all of the layout and wires each section to `Capture` signals
 * or to callbacks from the `SettingsEnvironment`. The first `showEvent` starts the asynchronous
 * notification check, which emits `started` when it finishes. The start button writes the
 * onboarded flag, syncs the settings and calls `finish`. Return and keypad Enter press the same
 * button.
 */
#include "OnboardingView.h"

#include "AccountsList.h"
#include "ExcludedAppsList.h"
#include "Form.h"
#include "LaunchAtLoginToggle.h"
#include "PermissionRow.h"
#include "SettingsTexts.h"
#include "SourceLists.h"
#include "StyleProfileSheet.h"
#include "capture/Capture.h"
#include "core/SettingKeys.h"
#include "core/StyleProfileStore.h"
#include "ui/Color.h"
#include "ui/TextStyle.h"
#include "ui/Windows.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

// The style profile is read from the settings once here. After that, only `registerProfile`'s
// callback replaces it.
OnboardingView::OnboardingView(Capture* capture, QSettings& settings, SettingsEnvironment environment,
    std::function<void()> finish, QWidget* parent)
    : QWidget(parent)
    , m_capture(capture)
    , m_settings(settings)
    , m_environment(std::move(environment))
    , m_finish(std::move(finish))
    , m_profile(StyleProfileStore(&settings).current())
    , m_profileSheet(this, QStringLiteral("지난 보고서 붙여넣기"))
{
    setMinimumSize(560, 640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* page = new Form::Page;
    // The page gets stretch 1, so it takes the spare height and the divider and bar below keep
    // their natural size.
    column->addWidget(page, 1);

    auto* intro = new Form::Section;
    auto* introBox = new QWidget;
    auto* introColumn = new QVBoxLayout(introBox);
    introColumn->setContentsMargins(12, 10, 12, 10);
    auto* what = new QLabel(
        QStringLiteral("Tallyday는 컴퓨터에서 실제로 한 일로 매일 업무일지와 금요일 주간보고 초안을 씁니다."));
    what->setWordWrap(true);
    introColumn->addWidget(what);
    auto* never
        = Form::note(QStringLiteral("스크린샷, 키 입력, 파일 내용은 읽지 않고, 모든 기록은 이 컴퓨터에만 남습니다."));
    never->setFont(TextStyle::body());
    introColumn->addWidget(never);
    intro->add(introBox);
    page->addSection(intro);

    auto* permissions = new Form::Section(QStringLiteral("1. 권한"));
    // Each permission row starts from the capture's current answer. Without a capture it shows not
    // granted, and its button does nothing.
    m_titleRow = new PermissionRow(QStringLiteral("창 제목 기록"),
        QStringLiteral("X11 세션 · 어떤 문서·페이지를 봤는지 알 수 있어요"),
        m_capture && m_capture->hasTitlePermission(), SettingsTexts::titleHint(), [this] {
            if (m_capture)
                m_capture->requestTitlePermission();
        });
    m_calendarRow = new PermissionRow(QStringLiteral("일정 읽기"), QStringLiteral("캘린더 · 회의 시간을 넣어요"),
        m_capture && m_capture->hasCalendarAccess(), std::nullopt, [this] {
            if (m_capture)
                m_capture->requestCalendarAccess();
        });
    // Notifications start as not granted; `startUp` replaces this with the real answer after the
    // first show.
    m_notificationRow = new PermissionRow(QStringLiteral("알림"),
        QStringLiteral("18:00 오늘 한 일, 금요일 16:00 주간보고"), false, std::nullopt, [this] { askNotifications(); });
    permissions->add(m_titleRow);
    permissions->add(m_calendarRow);
    permissions->add(m_notificationRow);
    page->addSection(permissions);
    // Only with a capture do the title and calendar rows follow later changes. The destructor
    // removes these connections.
    if (m_capture) {
        connect(m_capture, &Capture::hasTitlePermissionChanged, this,
            [this] { m_titleRow->setGranted(m_capture->hasTitlePermission()); });
        connect(m_capture, &Capture::hasCalendarAccessChanged, this,
            [this] { m_calendarRow->setGranted(m_capture->hasCalendarAccess()); });
    }

    auto* folders = new Form::Section(QStringLiteral("2. 작업 폴더 (자동)"),
        QStringLiteral(
            "개발 폴더와 VS Code 같은 편집기에서 연 저장소를 자동으로 찾습니다. 다른 곳에서 일하면 추가하세요."));
    // The folder list gets the environment's callbacks rather than reaching the desktop itself,
    // and it shares the capture with the settings page.
    folders->add(
        new FoldersList(m_capture, m_environment.fileChanges, m_environment.commits, m_environment.pickFolders));
    page->addSection(folders);

    auto* agents = new Form::Section(QStringLiteral("3. 코딩 에이전트 (자동 연결)"));
    agents->add(new AgentHooksList(m_environment.home, m_environment.dataFolder, &m_settings));
    page->addSection(agents);

    auto* accounts = new Form::Section(QStringLiteral("4. 업무 서비스 계정 (선택)"),
        QStringLiteral("연결하면 내가 업데이트한 Jira 이슈와 오늘 만든 Confluence 페이지가 초안에 들어갑니다. 읽기만 "
                       "하고, 토큰은 이 컴퓨터의 비밀 저장소에만 둡니다."));
    accounts->add(new AccountsList(m_capture, m_environment));
    page->addSection(accounts);

    auto* style = new Form::Section(QStringLiteral("5. 우리 회사 주간보고 양식 (선택)"));
    m_profileLabel = new QLabel;
    m_profileLabel->setWordWrap(true);
    m_profileLabel->setTextFormat(Qt::PlainText);
    // With no stored profile, the standard profile's name is shown.
    m_profileLabel->setText(m_profile ? SettingsTexts::profileName(*m_profile) : SettingsTexts::standardProfileName());
    style->add(new Form::Row(QStringLiteral("지금 양식"), m_profileLabel));
    auto* paste = new QPushButton(QStringLiteral("지난 보고서 붙여넣기…"));
    connect(paste, &QPushButton::clicked, this, &OnboardingView::registerProfile);
    auto* pasteRow = new QWidget;
    auto* pasteLayout = new QHBoxLayout(pasteRow);
    pasteLayout->setContentsMargins(12, 8, 12, 8);
    pasteLayout->addWidget(paste);
    pasteLayout->addStretch(1);
    style->add(pasteRow);
    page->addSection(style);

    // The footer starts from the policy in force now. The connection below rewrites it whenever
    // the recorder changes.
    m_apps = new Form::Section(QStringLiteral("6. 기록하지 않는 앱"), appsNote(policy()));
    m_apps->add(
        new ExcludedAppsList(m_capture, m_environment.policy, m_environment.installedName, m_environment.runningApps));
    page->addSection(m_apps);
    // The hours said are the ones in force, changed in the settings meanwhile too.
    if (m_capture)
        connect(m_capture, &Capture::recorderChanged, this, [this] { m_apps->footer()->setText(appsNote(policy())); });

    auto* last = new Form::Section;
    // Empty `autostartFile` or `program` values make the toggle fall back to the real entry path
    // and executable.
    last->add(new LaunchAtLoginToggle(m_environment.autostartFile, m_environment.program));
    auto* note = new Form::Row(
        QStringLiteral("메모 남기기"), new QLabel(QStringLiteral("Alt+Super+L · 아무 데서나 '지금 한 일' 한 줄")));
    m_shortcutWarning = Form::note(QStringLiteral(
        "다른 앱이 이미 Alt+Super+L을 쓰고 있어 단축키가 동작하지 않습니다. 메뉴 아래 연필 버튼으로 메모를 남기세요."));
    // The warning sits under the row's title. `refreshShortcut` sets its visibility here and again
    // on each show, because registration can change in between.
    note->labels()->addWidget(m_shortcutWarning);
    last->add(note);
    page->addSection(last);
    refreshShortcut();

    // The bar below the form.
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("onboardingBar"));
    bar->setAutoFillBackground(true);
    // The bar paints its own background in the Window role.
    bar->setBackgroundRole(QPalette::Window);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 16, 16, 16);
    barRow->addWidget(Form::note(QStringLiteral("나중에 설정에서 모두 바꿀 수 있어요.")), 1);
    m_start = new QPushButton(QStringLiteral("시작하기"));
    // `setDefault` acts only inside dialogs; `keyPressEvent` gives Return the same effect in this
    // window.
    m_start->setDefault(true);
    m_start->setAutoDefault(true);
    uiTestTag(m_start, QStringLiteral("시작하기"));
    barRow->addWidget(m_start);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    column->addWidget(bar);
    connect(m_start, &QPushButton::clicked, this, [this] {
        SettingKeys::onboarded.write(m_settings, true);
        // Syncing stores the flag before `finish` runs, so a `finish` that closes the window or
        // quits still finds it saved.
        m_settings.sync();
        if (m_finish)
            m_finish();
    });
}

OnboardingView::~OnboardingView()
{
    // Drops the capture's connections at the start of destruction, before members and children are
    // destroyed, rather than waiting for QObject's own destructor.
    if (m_capture)
        disconnect(m_capture, nullptr, this, nullptr);
}

QLabel* OnboardingView::appsNoteLabel() const
{
    return m_apps->footer();
}

RecordingPolicy OnboardingView::policy() const
{
    return m_environment.policy();
}

QString OnboardingView::appsNote(const RecordingPolicy& policy)
{
    // A default-constructed policy is the standard one. When both the work days and the minutes
    // match it, the fixed weekday sentence is used; any other non-empty day set uses `hoursText`.
    const RecordingPolicy standard;
    QString hours;
    if (policy.workDays.isEmpty())
        hours = QStringLiteral("업무일을 하나도 고르지 않아 어느 날에도 기록하지 않습니다.");
    else if (policy.workDays == standard.workDays && policy.workMinutes == standard.workMinutes)
        hours = QStringLiteral("업무 시간은 평일 08:00~21:00입니다.");
    else
        hours = QStringLiteral("업무 시간은 %1입니다.").arg(policy.hoursText());
    return QStringLiteral("업무 메신저와 메일은 앱 이름만 기록합니다. ") + hours
        + QStringLiteral(" 설정에서 바꿀 수 있어요. 시크릿 창과 은행·증권 화면은 기록하지 않습니다.");
}

void OnboardingView::refreshShortcut()
{
    // The warning shows only when a quick-note shortcut exists and failed to register. No capture,
    // or no quick note, hides it.
    const bool taken = m_capture && m_capture->quickNote() && !m_capture->quickNote()->isRegistered();
    m_shortcutWarning->setVisible(taken);
}

void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    // A default button only answers Return inside a dialog; this form lives in an ordinary window.
    const bool plainReturn = event->key() == Qt::Key_Return && event->modifiers() == Qt::NoModifier;
    // Qt reports keypad Enter with KeypadModifier, so that is the only modifier accepted for it;
    // any other modifier passes the key on.
    const bool keypadEnter = event->key() == Qt::Key_Enter && event->modifiers() == Qt::KeypadModifier;
    // A hidden or disabled start button lets the key fall through to the base class.
    if ((plainReturn || keypadEnter) && m_start->isVisible() && m_start->isEnabled()) {
        event->accept();
        m_start->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshShortcut();
    // `startUp` runs on the first show only; later shows only refresh the shortcut warning.
    if (!m_startedUp) {
        m_startedUp = true;
        startUp();
    }
}

QCoro::Task<> OnboardingView::startUp()
{
    // The environment checks the QPointer to the page after its wait, so `apply` never touches a
    // destroyed view. `started` is emitted even when no permission reader is set, with `allowed`
    // false.
    return m_environment.readNotificationPermission(this, [this](bool allowed) {
        m_notificationsAllowed = allowed;
        m_notificationRow->setGranted(allowed);
        Q_EMIT started();
    });
}

QCoro::Task<> OnboardingView::askNotifications()
{
    // The view can be destroyed while the request is pending, so `self` is checked before any
    // member is touched after the await.
    QPointer<OnboardingView> self(this);
    const bool allowed = co_await m_environment.askForNotifications();
    if (!self)
        co_return;
    m_notificationsAllowed = allowed;
    m_notificationRow->setGranted(allowed);
    // The reminders follow the current work days whatever the answer.
    if (m_environment.scheduleReminders)
        m_environment.scheduleReminders(m_environment.policy().workDays);
}

void OnboardingView::registerProfile()
{
    // The sheet calls back only with a registered profile, which then replaces both the stored
    // copy and the label text.
    m_profileSheet.open(m_environment, m_settings, m_profile, [this](const StyleProfile& profile) {
        m_profile = profile;
        m_profileLabel->setText(SettingsTexts::profileName(profile));
    });
}

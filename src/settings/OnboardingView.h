#pragma once

#include "SettingsEnvironment.h"
#include "StyleProfileSheet.h"
#include "core/WeeklyReport.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class Capture;
namespace Form {
class Section;
} // namespace Form
class PermissionRow;
class QLabel;
class QPushButton;
class QSettings;
struct RecordingPolicy;

// The first-run form: what the program does and never reads, then six numbered steps (permissions,
// work folders, coding agents, accounts, the report style, applications never recorded), launch at
// login and the note shortcut. Every step is a row of the settings page or an operation of the
// models beneath, so a change here shows there at once. "시작하기" remembers that onboarding is
// done ("onboarded") and calls `finish`.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    OnboardingView(Capture* capture, QSettings& settings, SettingsEnvironment environment, std::function<void()> finish,
        QWidget* parent = nullptr);
    ~OnboardingView() override;

    QPushButton* startButton() const { return m_start; }
    bool notificationsAllowed() const { return m_notificationsAllowed; }
    const std::optional<StyleProfile>& profile() const { return m_profile; }
    PermissionRow* notificationRow() const { return m_notificationRow; }
    QLabel* profileLabel() const { return m_profileLabel; }
    QWidget* profileSheet() const { return m_profileSheet.sheet(); }
    QLabel* shortcutWarning() const { return m_shortcutWarning; }
    // The note under the applications never recorded, with the work days and hours in force.
    QLabel* appsNoteLabel() const;
    static QString appsNote(const RecordingPolicy& policy);
    void registerProfile();

Q_SIGNALS:
    void started();

protected:
    void showEvent(QShowEvent* event) override;
    // Return is the form's default action: what the focused control leaves of it finishes the form.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<> startUp();
    QCoro::Task<> askNotifications();
    void refreshShortcut();
    RecordingPolicy policy() const;

    QPointer<Capture> m_capture;
    QSettings& m_settings;
    SettingsEnvironment m_environment;
    std::function<void()> m_finish;
    bool m_notificationsAllowed = false;
    bool m_startedUp = false;
    std::optional<StyleProfile> m_profile;
    PermissionRow* m_titleRow = nullptr;
    PermissionRow* m_calendarRow = nullptr;
    PermissionRow* m_notificationRow = nullptr;
    QLabel* m_profileLabel = nullptr;
    QLabel* m_shortcutWarning = nullptr;
    Form::Section* m_apps = nullptr;
    QPushButton* m_start = nullptr;
    StyleProfileSheet m_profileSheet;
};

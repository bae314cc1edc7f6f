#pragma once

#include "SettingsEnvironment.h"
#include "StyleProfileSheet.h"
#include "ai/ReportLanguage.h"
#include "core/WeeklyReport.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class Capture;
namespace JournalExport {
struct Progress;
} // namespace JournalExport
class PermissionRow;
class QCheckBox;
class QComboBox;
class QLabel;

class QPushButton;
class QSettings;
class QTabWidget;
class QTimer;
class QVBoxLayout;
namespace Form {
class Page;
class Section;
} // namespace Form

// The settings page: four tabs (record, sources, report, data) of grouped forms over the capture
// controller, the reminders, the AI engine, the style profiles and the update service. The tab is
// kept under "settingsTab", the commit-message language under "reportLanguage".
class SettingsView : public QWidget {
    Q_OBJECT
public:
    enum class Tab { record, sources, report, data };
    static QString rawValue(Tab tab);
    static std::optional<Tab> tabFromRawValue(const QString& raw);
    static QString label(Tab tab);

    // The data actions ask `environment.journal` for the journal when they need it; the tab and the
    // language are kept in `settings`.
    SettingsView(Capture* capture, QSettings& settings, SettingsEnvironment environment, QWidget* parent = nullptr);
    ~SettingsView() override;

    Tab tab() const;
    void setTab(Tab tab);
    QTabWidget* tabs() const { return m_tabs; }
    QWidget* tabPage(Tab tab) const;

    // Data actions. The export, the statistics and the deletion of every record work beside the
    // window; the page shows how far the export is meanwhile and says how each ended.
    void exportJSON();
    void copyStats();
    bool isExporting() const { return m_exporting != nullptr; }
    void deleteAllData();
    const std::optional<QString>& message() const { return m_message; }
    QMessageBox* deleteConfirmation() const { return m_confirmDelete; }

    bool notificationsOn() const { return m_notificationsOn; }
    bool notificationsAllowed() const { return m_notificationsAllowed; }
    const std::optional<StyleProfile>& profile() const { return m_profile; }

    // The commit-message footer as the report tab shows it now.
    QString commitFooter() const;
    // The commit-message picker and its note, after the engine in force.
    void refreshLanguage();
    // "0바이트", or the count and " (AI 엔진으로 보낸 문장)".
    static QString sentBytesText(qint64 bytes);

Q_SIGNALS:
    // The start-up reading of the reminder setting and permission is done.
    void started();

protected:
    void showEvent(QShowEvent* event) override;
    // Closing the window ends a running export, leaving no file: the window only hides, and the page
    // with it goes much later.
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The tab symbols and the destructive button's red, in colours that read on the palette shown.
    void applyTints();
    QWidget* buildRecord();
    QWidget* buildSources();
    QWidget* buildReport();
    QWidget* buildData();
    void rebuildProfiles();
    void setMessage(const QString& text);
    void setNotificationsOn(bool on);
    void refreshNotificationButton();
    void refreshShortcut();
    void scheduleReminders();
    void registerProfile();
    QSet<int> workDays() const;
    QCoro::Task<> startUp();
    // The journal now; none while it is not open.
    std::optional<EventStore> journal() const;
    QCoro::Task<> runExport(EventStore store, QString path);
    QCoro::Task<> runStats(EventStore store);
    QCoro::Task<> runDeletion();
    void showExportProgress();
    void cancelExport();
    QCoro::Task<> askNotifications();

    QPointer<Capture> m_capture;
    QSettings& m_settings;
    SettingsEnvironment m_environment;
    QTabWidget* m_tabs = nullptr;

    bool m_notificationsOn = true;
    bool m_notificationsAllowed = false;
    bool m_startedUp = false;
    std::optional<StyleProfile> m_profile;
    std::optional<QString> m_message;

    // Record and sources.
    PermissionRow* m_titlePermission = nullptr;
    PermissionRow* m_calendarPermission = nullptr;
    Form::Section* m_calendars = nullptr;
    Form::Section* m_shortcut = nullptr;
    // Report.
    QLabel* m_currentProfile = nullptr;
    QPushButton* m_standardProfile = nullptr;
    QWidget* m_profileRows = nullptr;
    QVBoxLayout* m_profileList = nullptr;
    QComboBox* m_language = nullptr;
    Form::Section* m_languageSection = nullptr;
    QCheckBox* m_notifications = nullptr;
    QPushButton* m_allowNotifications = nullptr;
    StyleProfileSheet m_profileSheet;
    // Data.
    QLabel* m_messageLabel = nullptr;
    QLabel* m_sentBytes = nullptr;
    QPushButton* m_update = nullptr;
    QPushButton* m_erase = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_statsButton = nullptr;
    QTimer* m_exportProgress = nullptr;
    std::shared_ptr<JournalExport::Progress> m_exporting;
    QPointer<QMessageBox> m_confirmDelete;
};

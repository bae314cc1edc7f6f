#pragma once

#include "core/WeeklyReport.h"

#include <QDate>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class DateStepper;
class PageHeader;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QTextEdit;
class QVBoxLayout;
class ReadFailureLine;
class StyleProfileForm;
class WeeklyReportEditor;

// The weekly page: the week stepper, the report's editable title over its evidence line, the
// style-profile controls, a warning about days whose daily log is not confirmed yet, one editor
// per section (one line per item) and an action bar that rewrites and copies the report. The
// editor does the work; the page asks before a rebuild would drop the user's edits.
class WeeklyReportView : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `editor`. `openDailyLog` switches the window to the daily page.
    WeeklyReportView(WeeklyReportEditor* editor, std::function<void()> openDailyLog, QWidget* parent = nullptr);

    WeeklyReportEditor* editor() const { return m_editor; }

    // "3월 2주차": the month and week number of the week, by the report title rule.
    static QString weekLabel(const QDateTime& weekStart);
    // "3월 12일 (목)" in Korean; month, day and short weekday name in other locales.
    static QString dayText(const QDate& day, const QLocale& locale = QLocale());
    // "확정 안 한 날: " and the days.
    static QString warningText(const QList<QDate>& days, const QLocale& locale = QLocale());

    // The controls, for the window's self-test and for tests.
    DateStepper* stepper() const { return m_stepper; }
    QLineEdit* titleField() const { return m_titleField; }
    QLabel* metaLabel() const;
    QComboBox* profilePicker() const { return m_picker; }
    QPushButton* registerButton() const { return m_registerButton; }
    QWidget* warningRow() const { return m_warningRow; }
    QLabel* warningLabel() const { return m_warningLabel; }
    QPushButton* openDailyLogButton() const { return m_openDailyLogButton; }
    QList<QTextEdit*> sectionEditors() const;
    QList<QLabel*> sectionHeaders() const;
    QList<QLabel*> sectionCounts() const;
    // What the meta line says while the week's report is built.
    static const QString loadingText;
    // What the page says when the week's records could not be read, and why.
    QWidget* readFailureRow() const;
    QLabel* readFailureLabel() const;
    QPushButton* rereadButton() const;

    QPushButton* rewriteButton() const { return m_rewriteButton; }
    QPushButton* otherFormatButton() const { return m_otherFormatButton; }
    QPushButton* copyButton() const { return m_copyButton; }
    // The open confirmation, the open style-profile sheet and its form; nullptr when not shown.
    QMessageBox* confirmation() const;
    QDialog* profileSheet() const;
    StyleProfileForm* profileForm() const;
    const std::optional<StyleProfile>& pendingProfile() const { return m_pendingProfile; }

protected:
    void changeEvent(QEvent* event) override;

private:
    struct SectionWidgets {
        QLabel* header;
        QLabel* count;
        QTextEdit* editor;
    };

    QWidget* buildContent();
    void buildActions(class QHBoxLayout* row);
    void reportChanged();
    void refreshWeek();
    void refreshMeta();
    void refreshWarning();
    void refreshReadFailure();
    void refreshProfileControls();
    void refreshSections();
    void rebuildSections();
    void sectionEdited(int index);
    void askToRewrite();
    void pickProfile(int index);
    void openProfileSheet();
    void registerProfile(const StyleProfile& profile);
    void confirm(QWidget* over, const QString& message, const QString& action, std::function<void()> confirmed,
        std::function<void()> dismissed = {});
    void applyColours();

    WeeklyReportEditor* m_editor;
    std::function<void()> m_openDailyLog;
    std::optional<StyleProfile> m_pendingProfile;
    QList<StyleProfile> m_pickerProfiles;

    DateStepper* m_stepper = nullptr;
    PageHeader* m_header = nullptr;
    QLineEdit* m_titleField = nullptr;
    QComboBox* m_picker = nullptr;
    QPushButton* m_registerButton = nullptr;
    QWidget* m_warningRow = nullptr;
    QLabel* m_warningIcon = nullptr;
    QLabel* m_warningLabel = nullptr;
    QPushButton* m_openDailyLogButton = nullptr;
    ReadFailureLine* m_readFailure = nullptr;
    QVBoxLayout* m_sectionsColumn = nullptr;
    QList<SectionWidgets> m_sections;
    QPushButton* m_rewriteButton = nullptr;
    QPushButton* m_otherFormatButton = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QDialog> m_sheet;
    QPointer<StyleProfileForm> m_form;
    bool m_updating = false;
};

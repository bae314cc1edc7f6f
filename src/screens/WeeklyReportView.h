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

    WeeklyReportEditor* editor() const { return editor_; }

    // "3월 2주차": the month and week number of the week, by the report title rule.
    static QString weekLabel(const QDateTime& weekStart);
    // "3월 12일 (목)" in Korean; month, day and short weekday name in other locales.
    static QString dayText(const QDate& day, const QLocale& locale = QLocale());
    // "확정 안 한 날: " and the days.
    static QString warningText(const QList<QDate>& days, const QLocale& locale = QLocale());

    // The controls, for the window's self-test and for tests.
    DateStepper* stepper() const { return stepper_; }
    QLineEdit* titleField() const { return titleField_; }
    QLabel* metaLabel() const;
    QComboBox* profilePicker() const { return picker_; }
    QPushButton* registerButton() const { return registerButton_; }
    QWidget* warningRow() const { return warningRow_; }
    QLabel* warningLabel() const { return warningLabel_; }
    QPushButton* openDailyLogButton() const { return openDailyLogButton_; }
    QList<QTextEdit*> sectionEditors() const;
    QList<QLabel*> sectionHeaders() const;
    QList<QLabel*> sectionCounts() const;
    QPushButton* rewriteButton() const { return rewriteButton_; }
    QPushButton* otherFormatButton() const { return otherFormatButton_; }
    QPushButton* copyButton() const { return copyButton_; }
    // The open confirmation, the open style-profile sheet and its form; nullptr when not shown.
    QMessageBox* confirmation() const;
    QDialog* profileSheet() const;
    StyleProfileForm* profileForm() const;
    const std::optional<StyleProfile>& pendingProfile() const { return pendingProfile_; }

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

    WeeklyReportEditor* editor_;
    std::function<void()> openDailyLog_;
    std::optional<StyleProfile> pendingProfile_;
    QList<StyleProfile> pickerProfiles_;

    DateStepper* stepper_ = nullptr;
    PageHeader* header_ = nullptr;
    QLineEdit* titleField_ = nullptr;
    QComboBox* picker_ = nullptr;
    QPushButton* registerButton_ = nullptr;
    QWidget* warningRow_ = nullptr;
    QLabel* warningIcon_ = nullptr;
    QLabel* warningLabel_ = nullptr;
    QPushButton* openDailyLogButton_ = nullptr;
    QVBoxLayout* sectionsColumn_ = nullptr;
    QList<SectionWidgets> sections_;
    QPushButton* rewriteButton_ = nullptr;
    QPushButton* otherFormatButton_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPointer<QMessageBox> confirmation_;
    QPointer<QDialog> sheet_;
    QPointer<StyleProfileForm> form_;
    bool updating_ = false;
};

#pragma once

#include "core/WeeklyReport.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The sheet in which the user teaches the report style: one pasted past report gives a profile
// (title form, sections with their statuses, bullet), shown as it is found and handed to the
// caller on "양식 등록". The pasted text itself goes nowhere; the form writes nothing.
class StyleProfileForm : public QWidget {
    Q_OBJECT
public:
    // `current` is shown while nothing is pasted; without `onCancel` there is no cancel button.
    StyleProfileForm(std::optional<StyleProfile> current, std::function<void(const StyleProfile&)> onSave,
        std::function<void()> onCancel = {}, QWidget* parent = nullptr);

    // The profile inferred from the pasted text; nothing while the text is blank.
    std::optional<StyleProfile> parsed() const;

    QPlainTextEdit* exampleEditor() const { return m_example; }
    QPushButton* registerButton() const { return m_register; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The preview's lines from its heading on; empty when no preview is shown.
    QStringList previewLines() const;

    // The preview's line for one section: header, arrow and status label.
    static QString sectionLine(const StyleProfile::Section& section);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void applyColours();

    std::optional<StyleProfile> m_current;
    std::function<void(const StyleProfile&)> m_onSave;
    std::function<void()> m_onCancel;
    QPlainTextEdit* m_example;
    QWidget* m_preview;
    QVBoxLayout* m_previewColumn;
    QLabel* m_hint;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_register;
};

#pragma once

#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class DailyLogEditor;
class ListScrollArea;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The popover's evening editor of today's log: the lines' texts, one more line, confirm, and a way
// to the daily page for everything else. Every change of the editor's log is saved at once; lines
// the journal did not take say so here as on the daily page, and are never shown as confirmed.
//
// Takes ownership of an editor that has no parent; an editor with a parent stays with it.
class MenuDraft : public QWidget {
    Q_OBJECT
public:
    MenuDraft(DailyLogEditor* editor, std::function<void()> openWindow, QWidget* parent = nullptr);
    ~MenuDraft() override;

    DailyLogEditor* editor() const { return m_editor; }

    // What the editor says while the draft has no lines, before and after it was confirmed so, or
    // why the day could not be read.
    static QString emptyText(bool confirmed, const std::optional<QString>& readFailure = std::nullopt);

    // The list is this high per line, up to five lines; beyond that it scrolls. Where its window is
    // short of room it gives up height first, down to one line.
    static constexpr int rowHeight = 28;
    static constexpr int listLimit = 140;

    QLabel* confirmedLabel() const { return m_confirmed; }
    QLabel* errorLabel() const { return m_error; }
    QProgressBar* progress() const { return m_progress; }
    QLabel* emptyLabel() const { return m_empty; }
    QScrollArea* list() const;
    QList<QLineEdit*> lineFields() const;
    QPushButton* addButton() const { return m_add; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* confirmButton() const { return m_confirm; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void logChanged();
    void refresh();
    void refreshLines();
    void applyColours();

    DailyLogEditor* m_editor;
    std::function<void()> m_openWindow;
    bool m_updating = false;

    QLabel* m_title = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_confirmedIcon = nullptr;
    QLabel* m_confirmed = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_empty = nullptr;
    ListScrollArea* m_list = nullptr;
    QVBoxLayout* m_fieldsLayout = nullptr;
    QList<QLineEdit*> m_fields;
    QList<QUuid> m_ids;
    QPushButton* m_add = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_confirm = nullptr;
};

#pragma once

#include "core/DailyLog.h"

#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class DailyLogEditor;
class DateStepper;
class PageHeader;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class ReadFailureLine;

// The main window's daily page: the day's lines with their statuses, the day stepper, redraft, the
// AI group and confirm. Every change of the editor's log is saved at once; what the popover's editor
// saves shows here at once (the editor follows the store's saves), and when the window comes to the
// front the stored log is read again in case anything else changed it.
//
// The page takes ownership of an editor that has no parent; an editor with a parent stays with it.
class DailyLogView : public QWidget {
    Q_OBJECT
public:
    DailyLogView(DailyLogEditor* editor, QWidget* parent = nullptr);
    ~DailyLogView() override;

    // What the page says where the lines go when the day has none, when what it recorded was too
    // short for any line of the draft, and while the day is read.
    static const QString emptyText;
    static const QString tooShortText;
    static const QString loadingText;

    DailyLogEditor* editor() const { return m_editor; }

    // The header's texts and the stepper's label, in the default locale.
    static QString title(const QDateTime& day);
    static QString stepperLabel(const QDateTime& day);
    // `waiting`: the lines wait for the journal (DailyLogEditor::waiting), `confirmWaits`: a 확정
    // waits with them. Lines the journal does not hold are never said to be confirmed.
    // `unreadable`: the day's stored log cannot be read, so what it holds is not known.
    // `unknown`: the day's records could not be read (the journal cannot be opened), so no draft
    // was made.
    static QString meta(const DailyLog& log, bool waiting = false, bool confirmWaits = false, bool unreadable = false,
        bool unknown = false);
    // A confirmation time as the pages show it: the time only, shortened.
    static QString shortTime(const QDateTime& at);

    // What the page shows, for the self-test and tests.
    PageHeader* header() const { return m_header; }
    DateStepper* dayStepper() const { return m_stepper; }
    QLabel* emptyLabel() const { return m_empty; }
    QLabel* readFailureLabel() const;
    QPushButton* rereadButton() const;
    QLabel* aiMessageLabel() const { return m_aiMessage; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* addButton() const { return m_add; }
    QPushButton* redraftButton() const { return m_redraft; }
    QPushButton* undoButton() const { return m_undo; }
    QPushButton* polishButton() const { return m_polish; }
    QProgressBar* progress() const { return m_progress; }
    QPushButton* confirmButton() const { return m_confirm; }
    // Offered while typed lines wait for a stored log that cannot be read: they replace it, once
    // the user says so in the dialog it opens.
    QPushButton* keepMineButton() const { return m_keepMine; }
    QMessageBox* keepMineDialog() const { return m_keepMineDialog; }
    QList<QComboBox*> statusPickers() const;
    QList<QPlainTextEdit*> lineFields() const;
    QList<QPushButton*> removeButtons() const;
    bool confirmingRedraft() const { return m_confirmingRedraft; }
    QMessageBox* redraftDialog() const { return m_dialog; }

    // Asks first when a redraft would lose edits, else redrafts at once.
    void requestRedraft();
    // Asks whether the lines that wait replace the stored log that cannot be read.
    void requestKeepMine();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Row;

    QWidget* buildPage();
    void buildActions(QHBoxLayout* row);
    Row* makeRow(const LogItem& item);
    void logChanged();
    void refreshRows();
    void refreshHeader();
    void refreshStepper();
    void refreshMessages();
    void refreshActions();
    void applyColours();

    DailyLogEditor* m_editor;
    bool m_updating = false;
    bool m_confirmingRedraft = false;
    QPointer<QMessageBox> m_dialog;
    QPointer<QMessageBox> m_keepMineDialog;

    QVBoxLayout* m_column = nullptr;
    PageHeader* m_header = nullptr;
    QString m_headerKey;
    DateStepper* m_stepper = nullptr;
    QLabel* m_empty = nullptr;
    ReadFailureLine* m_readFailure = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<Row*> m_rows;
    QPushButton* m_add = nullptr;
    QLabel* m_aiMessage = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_keepMine = nullptr;
    QPushButton* m_redraft = nullptr;
    QPushButton* m_undo = nullptr;
    QPushButton* m_polish = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_confirm = nullptr;
};

// The polish button's symbol: three twinkling stars in the given colour.
QIcon sparklesIcon(const QColor& colour);
// Draws a button in the accent colour of its palette, as the pages' main action.
void makeProminent(QPushButton* button);

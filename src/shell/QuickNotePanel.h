#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QuickNote;

// The one-line field of the quick-note panel: Return hands over the trimmed line (or cancels when
// nothing is left of it), Escape cancels.
class NoteField : public QLineEdit {
    Q_OBJECT
public:
    explicit NoteField(QWidget* parent = nullptr);

    static QString placeholder();

Q_SIGNALS:
    void submitted(const QString& text);
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void submit();
};

// A small floating window with one note field. It takes typing without bringing the rest of the
// application forward, stays above other windows and on every workspace, and is only hidden when
// closed, so one panel serves every note.
class QuickNotePanel : public QWidget {
    Q_OBJECT
public:
    explicit QuickNotePanel(QWidget* parent = nullptr);

    // Shows the panel with a fresh, empty field, centred on the screen under the pointer, in front
    // and with the caret in the field.
    void open();
    NoteField* field() const { return m_field; }

Q_SIGNALS:
    void submitted(const QString& text);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<NoteField> m_field;
};

// Shows a quick note's panel whenever the note asks for it: the panel is made at the first request
// and afterwards only hidden, and a confirmed line goes back to the note to be saved.
class QuickNoteWindow : public QObject {
    Q_OBJECT
public:
    // Lives as long as the note (its parent).
    explicit QuickNoteWindow(QuickNote* note);
    ~QuickNoteWindow() override;

    // The panel, once the first request created it.
    QuickNotePanel* panel() const { return m_panel; }

private:
    void open();

    QuickNote* m_note;
    QPointer<QuickNotePanel> m_panel;
};

#include "QuickNotePanel.h"

#include "capture/QuickNote.h"
#include "platform/X11WindowHints.h"
#include "ui/TextStyle.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

NoteField::NoteField(QWidget* parent)
    : QLineEdit(parent)
{
    setPlaceholderText(placeholder());
    setFrame(false);
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    setFont(TextStyle::sized(20)); // a heading-sized line, readable at a glance
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(this, &QLineEdit::returnPressed, this, &NoteField::submit);
}

QString NoteField::placeholder()
{
    return QStringLiteral("지금 한 일 한 줄 (Return 저장 · Esc 닫기)");
}

void NoteField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Q_EMIT cancelled();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void NoteField::submit()
{
    const QString trimmed = text().trimmed();
    if (trimmed.isEmpty())
        Q_EMIT cancelled();
    else
        Q_EMIT submitted(trimmed);
}

QuickNotePanel::QuickNotePanel(QWidget* parent)
    // A floating panel: no title bar or buttons from the window manager (Escape closes it), above
    // the other windows. It still takes the keyboard, since it exists to be typed into.
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QString());
    setFixedSize(TextStyle::scaled(460), TextStyle::scaled(56));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
}

void QuickNotePanel::paintEvent(QPaintEvent*)
{
    // Without the window manager's frame the panel draws its own edge, so it stands apart from a
    // window of the same colour beneath it.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void QuickNotePanel::open()
{
    // A new field each time: nothing typed before, not even its undo history, comes back.
    QPointer<NoteField> earlier = m_field;
    m_field = new NoteField(this);
    layout()->addWidget(m_field);
    connect(m_field, &NoteField::submitted, this, &QuickNotePanel::submitted);
    connect(m_field, &NoteField::cancelled, this, &QuickNotePanel::cancelled);
    // On a panel already shown, a child added to the layout appears only once the event loop turns,
    // and a hidden widget takes no focus: the field is shown now, and the one it replaces goes
    // before the focus is given, so that the keyboard's next key lands in the new field.
    m_field->show();
    if (earlier) {
        earlier->disconnect(this);
        earlier->hide();
        earlier->deleteLater();
    }

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    if (!isVisible())
        X11WindowHints::showOnAllDesktops(winId());
    show();
    raise();
    activateWindow();
    m_field->setFocus(Qt::OtherFocusReason);
}

QuickNoteWindow::QuickNoteWindow(QuickNote* note)
    : QObject(note)
    , m_note(note)
{
    connect(note, &QuickNote::shown, this, &QuickNoteWindow::open);
}

QuickNoteWindow::~QuickNoteWindow()
{
    // The panel is a top-level window with no parent to take it along.
    delete m_panel;
}

void QuickNoteWindow::open()
{
    if (!m_panel) {
        m_panel = new QuickNotePanel;
        connect(m_panel, &QuickNotePanel::submitted, this, [this](const QString& text) {
            m_note->save(text);
            if (m_panel)
                m_panel->close();
        });
        connect(m_panel, &QuickNotePanel::cancelled, this, [this] {
            if (m_panel)
                m_panel->close();
        });
    }
    m_panel->open();
}

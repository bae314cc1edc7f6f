#pragma once

#include "platform/GlobalHotKey.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QuickNotePanel;

// Writes down one line about what the user just did, from anywhere: the global hot key
// Alt+Super+L (or the tray's button) opens a small panel; Return hands the trimmed line to the save
// callback and closes it, Escape closes it without saving.
class QuickNote : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRegistered READ isRegistered NOTIFY isRegisteredChanged)
public:
    using SaveHandler = std::function<void(const QString&)>;

    // hotKey: the global key to listen to; Alt+Super+L on the X server when none is given.
    explicit QuickNote(SaveHandler onSave, std::unique_ptr<GlobalHotKey> hotKey = nullptr, QObject* parent = nullptr);
    ~QuickNote() override;

    // Claims the hot key and listens to it; a second call after a success does nothing.
    void registerHotKey();
    // Opens the panel with an empty field.
    void show();

    // Whether the hot key was claimed (true until a claim fails).
    bool isRegistered() const { return m_isRegistered; }
    // The panel, once the first show() created it.
    QuickNotePanel* panel() const { return m_panel; }

Q_SIGNALS:
    void isRegisteredChanged();

private:
    void setRegistered(bool registered);

    SaveHandler m_onSave;
    std::unique_ptr<GlobalHotKey> m_hotKey;
    bool m_handlerInstalled = false;
    QPointer<QuickNotePanel> m_panel;
    bool m_isRegistered = true;
};

#pragma once

#include "platform/GlobalHotKey.h"

#include <QObject>

#include <functional>
#include <memory>

// Writes down one line about what the user just did, from anywhere: the global hot key
// Alt+Super+L (or the tray's button) asks for the note panel, which the shell shows; the line the
// user confirms there comes back through save().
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
    // Asks for the panel with an empty field.
    void show();
    // Hands a confirmed line to the save callback.
    void save(const QString& text);

    // Whether the hot key was claimed (true until a claim fails).
    bool isRegistered() const { return m_isRegistered; }
Q_SIGNALS:
    void isRegisteredChanged();
    // The panel should open (again) with an empty field.
    void shown();

private:
    void setRegistered(bool registered);

    SaveHandler m_onSave;
    std::unique_ptr<GlobalHotKey> m_hotKey;
    bool m_handlerInstalled = false;
    bool m_isRegistered = true;
};

#pragma once

#include "GlobalHotKey.h"

#include <QAbstractNativeEventFilter>
#include <QList>

#include <xcb/xcb.h>

// A key grab on the root window through the X connection of the Qt application, with every
// NumLock and CapsLock state of the combination grabbed too, so the key works whatever those locks
// say. Another client's grab of the same combination shows as BadAccess: then nothing is held.
// Needs the xcb platform of Qt; under any other platform registration fails.
class X11HotKey : public GlobalHotKey, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // keysym: the key's X keysym; the modifiers are the Alt and Super keys of the keyboard map.
    explicit X11HotKey(uint32_t keysym = 0x006c /* XK_l */, QObject* parent = nullptr);
    ~X11HotKey() override;

    bool registerKey() override;
    bool isRegistered() const override { return m_registered; }
    void unregisterKey();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    uint32_t m_keysym;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    QList<xcb_keycode_t> m_keycodes;
    uint16_t m_modifiers = 0; // Alt + Super as this keyboard maps them
    uint16_t m_ignored = 0; // NumLock + CapsLock
    bool m_registered = false;
    bool m_filterInstalled = false;
};

#include "X11HotKey.h"

#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kAltL = 0xffe9, kAltR = 0xffea, kMetaL = 0xffe7, kMetaR = 0xffe8;
constexpr uint32_t kSuperL = 0xffeb, kSuperR = 0xffec, kNumLock = 0xff7f;

struct ModifierMasks {
    uint16_t alt = XCB_MOD_MASK_1;
    uint16_t super = XCB_MOD_MASK_4;
    uint16_t numLock = XCB_MOD_MASK_2;
};

// Which of Mod1..Mod5 carry Alt, Super and NumLock on this keyboard; the usual ones when unknown.
ModifierMasks modifierMasks(xcb_connection_t* connection, xcb_key_symbols_t* symbols)
{
    ModifierMasks masks;
    xcb_get_modifier_mapping_reply_t* reply
        = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!reply)
        return masks;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    uint16_t alt = 0, super = 0, numLock = 0;
    for (int modifier = 3; modifier < 8; ++modifier) { // Mod1..Mod5
        const uint16_t mask = uint16_t(1u << modifier);
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code == 0)
                continue;
            for (int column = 0; column < 4; ++column) {
                const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, column);
                if ((sym == kAltL || sym == kAltR || sym == kMetaL || sym == kMetaR) && !alt)
                    alt = mask;
                else if ((sym == kSuperL || sym == kSuperR) && !super)
                    super = mask;
                else if (sym == kNumLock && !numLock)
                    numLock = mask;
            }
        }
    }
    std::free(reply);
    if (alt)
        masks.alt = alt;
    if (super)
        masks.super = super;
    if (numLock)
        masks.numLock = numLock;
    return masks;
}

} // namespace

X11HotKey::X11HotKey(uint32_t keysym, QObject* parent)
    : GlobalHotKey(parent)
    , m_keysym(keysym)
{ }

X11HotKey::~X11HotKey()
{
    unregisterKey();
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11HotKey::registerKey()
{
    if (m_registered)
        return true;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    m_connection = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem)
        return false;
    m_root = screens.data->root;

    if (!m_filterInstalled) {
        app->installNativeEventFilter(this);
        m_filterInstalled = true;
    }

    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_connection);
    if (!symbols)
        return false;
    const ModifierMasks masks = modifierMasks(m_connection, symbols);
    m_modifiers = masks.alt | masks.super;
    m_ignored = masks.numLock | XCB_MOD_MASK_LOCK;
    m_keycodes.clear();
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, m_keysym)) {
        for (xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code) {
            if (!m_keycodes.contains(*code))
                m_keycodes << *code;
        }
        std::free(codes);
    }
    xcb_key_symbols_free(symbols);
    if (m_keycodes.isEmpty())
        return false;

    const uint16_t locks[] = { 0, XCB_MOD_MASK_LOCK, masks.numLock, uint16_t(masks.numLock | XCB_MOD_MASK_LOCK) };
    std::vector<xcb_void_cookie_t> cookies;
    for (const xcb_keycode_t code : std::as_const(m_keycodes)) {
        for (const uint16_t lock : locks) {
            cookies.push_back(xcb_grab_key_checked(
                m_connection, 1, m_root, m_modifiers | lock, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    bool refused = false;
    for (const auto& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            refused = true; // BadAccess: another client holds it
            std::free(error);
        }
    }
    m_registered = true;
    if (refused) {
        // Half a combination would work only under some lock states: hold none of it.
        unregisterKey();
        return false;
    }
    return true;
}

void X11HotKey::unregisterKey()
{
    if (!m_registered || !m_connection)
        return;
    m_registered = false;
    const uint16_t locks[] = { 0, XCB_MOD_MASK_LOCK, uint16_t(m_ignored & ~XCB_MOD_MASK_LOCK), m_ignored };
    for (const xcb_keycode_t code : std::as_const(m_keycodes)) {
        for (const uint16_t lock : locks)
            xcb_ungrab_key(m_connection, code, m_root, m_modifiers | lock);
    }
    xcb_flush(m_connection);
}

bool X11HotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!m_registered || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    constexpr uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2
        | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;
    if (key->root != m_root || !m_keycodes.contains(key->detail)
        || (key->state & kModifierBits & ~m_ignored) != m_modifiers)
        return false;
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    Q_EMIT pressed();
    // Not swallowed: Qt takes the press's time stamp from it, which the window manager needs to
    // give focus to a window we open in answer. No window of ours receives the press itself.
    return false;
}

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

// A connection of our own to the X server named by DISPLAY, independent of the Qt platform plugin,
// so the layers that sample the desktop work under any Qt platform and fail soft without a display.
class X11Connection {
public:
    // The connection to DISPLAY, or null when there is no display or it cannot be reached.
    static std::unique_ptr<X11Connection> open(const QByteArray& display = {});

    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    // False once the server has gone away; every query then answers nothing.
    bool isAlive() const;

    // The atom of that name, interned on first use (XCB_ATOM_NONE when the server refuses).
    xcb_atom_t atom(const char* name);
    // Interns several atoms in one round trip.
    void internAtoms(std::initializer_list<const char*> names);

    // A property's raw value, of any type; none when the window or the property does not exist.
    struct Property {
        xcb_atom_t type = XCB_ATOM_NONE;
        uint8_t format = 0;
        QByteArray value;
    };
    std::optional<Property> property(xcb_window_t window, xcb_atom_t name, uint32_t maxLongs = 16384);
    xcb_get_property_cookie_t requestProperty(xcb_window_t window, xcb_atom_t name, uint32_t maxLongs = 16384);
    std::optional<Property> propertyReply(xcb_get_property_cookie_t cookie);

    // The screen saver extension, whose idle time counts from the last key press or pointer
    // movement of any client.
    bool hasScreenSaver() const;
    xcb_screensaver_query_info_cookie_t requestIdle();
    // Seconds since the last input; none when the server did not answer.
    std::optional<double> idleReply(xcb_screensaver_query_info_cookie_t cookie);

    // A property read as 32-bit values (windows, atoms, cardinals).
    static QList<uint32_t> values32(const std::optional<Property>& property);

    // A text property (UTF8_STRING, STRING or COMPOUND_TEXT) as Qt text; none when absent, empty or
    // in an encoding we cannot read safely.
    std::optional<QString> text(const std::optional<Property>& property);

    // What names a window's application: WM_CLASS's instance and class, and the desktop entry a
    // GTK or KDE window names (_GTK_APPLICATION_ID, then _KDE_NET_WM_DESKTOP_FILE, without
    // ".desktop"); each empty or absent when the window does not say.
    struct ApplicationHints {
        QString instance;
        QString windowClass;
        std::optional<QString> desktopId;
    };
    static ApplicationHints applicationHints(const std::optional<Property>& wmClass,
        const std::optional<Property>& gtkApplicationId, const std::optional<Property>& kdeDesktopFile);

private:
    explicit X11Connection(xcb_connection_t* connection, xcb_window_t root);

    QString compoundText(const QByteArray& bytes);

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    // Compound texts decoded so far (empty where they cannot be read), by their bytes.
    QHash<QByteArray, QString> m_compoundTexts;
    static constexpr qsizetype maxCompoundTexts = 64;
};

#include "X11Connection.h"

#include "CompoundText.h"

#include <cstdlib>
#include <cstring>
#include <vector>

std::unique_ptr<X11Connection> X11Connection::open(const QByteArray& display)
{
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display;
    if (name.isEmpty())
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name.constData(), &screenNumber);
    if (!connection)
        return nullptr;
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && iterator.rem; ++i)
        xcb_screen_next(&iterator);
    if (!iterator.rem || !iterator.data) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Connection>(new X11Connection(connection, iterator.data->root));
}

X11Connection::X11Connection(xcb_connection_t* connection, xcb_window_t root)
    : m_connection(connection)
    , m_root(root)
{ }

X11Connection::~X11Connection()
{
    xcb_disconnect(m_connection);
}

bool X11Connection::isAlive() const
{
    return xcb_connection_has_error(m_connection) == 0;
}

void X11Connection::internAtoms(std::initializer_list<const char*> names)
{
    std::vector<std::pair<const char*, xcb_intern_atom_cookie_t>> cookies;
    for (const char* name : names) {
        if (!m_atoms.contains(name))
            cookies.emplace_back(name, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name));
    }
    for (const auto& [name, cookie] : cookies) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        m_atoms.insert(name, reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
        std::free(reply);
    }
}

xcb_atom_t X11Connection::atom(const char* name)
{
    const auto found = m_atoms.constFind(name);
    if (found != m_atoms.constEnd())
        return *found;
    internAtoms({ name });
    return m_atoms.value(name, XCB_ATOM_NONE);
}

xcb_get_property_cookie_t X11Connection::requestProperty(xcb_window_t window, xcb_atom_t name, uint32_t maxLongs)
{
    return xcb_get_property(m_connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, maxLongs);
}

std::optional<X11Connection::Property> X11Connection::propertyReply(xcb_get_property_cookie_t cookie)
{
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection, cookie, &error);
    std::free(error);
    if (!reply)
        return std::nullopt;
    std::optional<Property> result;
    if (reply->type != XCB_ATOM_NONE) {
        const int length = xcb_get_property_value_length(reply);
        result = Property { reply->type, reply->format,
            QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length) };
    }
    std::free(reply);
    return result;
}

std::optional<X11Connection::Property> X11Connection::property(xcb_window_t window, xcb_atom_t name, uint32_t maxLongs)
{
    if (name == XCB_ATOM_NONE)
        return std::nullopt;
    return propertyReply(requestProperty(window, name, maxLongs));
}

bool X11Connection::hasScreenSaver() const
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(m_connection, &xcb_screensaver_id);
    return extension && extension->present;
}

xcb_screensaver_query_info_cookie_t X11Connection::requestIdle()
{
    return xcb_screensaver_query_info(m_connection, m_root);
}

std::optional<double> X11Connection::idleReply(xcb_screensaver_query_info_cookie_t cookie)
{
    xcb_generic_error_t* error = nullptr;
    xcb_screensaver_query_info_reply_t* reply = xcb_screensaver_query_info_reply(m_connection, cookie, &error);
    std::free(error);
    if (!reply)
        return std::nullopt;
    const double seconds = reply->ms_since_user_input / 1000.0;
    std::free(reply);
    return seconds;
}

QList<uint32_t> X11Connection::values32(const std::optional<Property>& property)
{
    QList<uint32_t> values;
    if (!property || property->format != 32)
        return values;
    const qsizetype count = property->value.size() / qsizetype(sizeof(uint32_t));
    values.resize(count);
    std::memcpy(values.data(), property->value.constData(), size_t(count) * sizeof(uint32_t));
    return values;
}

std::optional<QString> X11Connection::text(const std::optional<Property>& property)
{
    if (!property || property->format != 8)
        return std::nullopt;
    QByteArray bytes = property->value;
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    if (bytes.isEmpty())
        return std::nullopt;
    // Older clients set WM_NAME as STRING (Latin-1) or COMPOUND_TEXT only: a title there is as much
    // the window's title as a UTF-8 one.
    QString decoded;
    if (property->type == atom("UTF8_STRING"))
        decoded = QString::fromUtf8(bytes);
    else if (property->type == XCB_ATOM_STRING)
        decoded = QString::fromLatin1(bytes);
    else if (property->type == atom("COMPOUND_TEXT"))
        decoded = compoundText(bytes);
    else
        return std::nullopt;
    if (decoded.isEmpty())
        return std::nullopt;
    return decoded;
}

// Decoding opens the converters of the text's character sets anew, which costs more than the rest
// of a sample; a title read again (every sample while its window stays in front) is decoded once.
QString X11Connection::compoundText(const QByteArray& bytes)
{
    auto known = m_compoundTexts.constFind(bytes);
    if (known != m_compoundTexts.constEnd())
        return *known;
    if (m_compoundTexts.size() >= maxCompoundTexts)
        m_compoundTexts.clear();
    return *m_compoundTexts.insert(bytes, CompoundText::decode(bytes).value_or(QString()));
}

X11Connection::ApplicationHints X11Connection::applicationHints(const std::optional<Property>& wmClass,
    const std::optional<Property>& gtkApplicationId, const std::optional<Property>& kdeDesktopFile)
{
    ApplicationHints hints;
    if (wmClass && wmClass->format == 8) {
        const QList<QByteArray> parts = wmClass->value.split('\0');
        hints.instance = QString::fromLatin1(parts.value(0));
        hints.windowClass = QString::fromLatin1(parts.value(1));
    }
    for (const auto* hint : { &gtkApplicationId, &kdeDesktopFile }) {
        if (*hint && (*hint)->format == 8 && !hints.desktopId) {
            QString id = QString::fromUtf8(QByteArray((*hint)->value).replace('\0', ""));
            if (id.endsWith(QLatin1String(".desktop")))
                id.chop(8);
            if (!id.isEmpty())
                hints.desktopId = id;
        }
    }
    return hints;
}

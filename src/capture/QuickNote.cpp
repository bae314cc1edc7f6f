/*
 * Turns a press of the global hot key into the shown signal and hands each confirmed line to the
 * save callback.
 */
#include "QuickNote.h"

#include "core/Notifying.h"
#include "platform/X11HotKey.h"

QuickNote::QuickNote(SaveHandler onSave, std::unique_ptr<GlobalHotKey> hotKey, QObject* parent)
    : QObject(parent)
    , m_onSave(std::move(onSave))
    , m_hotKey(hotKey ? std::move(hotKey) : std::make_unique<X11HotKey>())
{ }

QuickNote::~QuickNote() = default;

void QuickNote::registerHotKey()
{
    if (m_hotKey->isRegistered())
        return;
    // Connected once only, so retrying after a failed claim never makes one press open the panel
    // twice.
    if (!m_handlerInstalled) {
        connect(m_hotKey.get(), &GlobalHotKey::pressed, this, &QuickNote::show);
        m_handlerInstalled = true;
    }
    setRegistered(m_hotKey->registerKey());
}

void QuickNote::setRegistered(bool registered)
{
    setNotifying(this, m_isRegistered, registered, &QuickNote::isRegisteredChanged);
}

void QuickNote::show()
{
    Q_EMIT shown();
}

void QuickNote::save(const QString& text)
{
    // With no callback, the text is dropped.
    if (m_onSave)
        m_onSave(text);
}

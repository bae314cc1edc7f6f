#include "QuickNote.h"

#include "QuickNotePanel.h"
#include "platform/X11HotKey.h"

QuickNote::QuickNote(SaveHandler onSave, std::unique_ptr<GlobalHotKey> hotKey, QObject* parent)
    : QObject(parent)
    , m_onSave(std::move(onSave))
    , m_hotKey(hotKey ? std::move(hotKey) : std::make_unique<X11HotKey>())
{ }

QuickNote::~QuickNote()
{
    // The panel is a top-level window with no parent to take it along.
    delete m_panel;
}

void QuickNote::registerHotKey()
{
    if (m_hotKey->isRegistered())
        return;
    if (!m_handlerInstalled) {
        connect(m_hotKey.get(), &GlobalHotKey::pressed, this, &QuickNote::show);
        m_handlerInstalled = true;
    }
    setRegistered(m_hotKey->registerKey());
}

void QuickNote::setRegistered(bool registered)
{
    if (registered == m_isRegistered)
        return;
    m_isRegistered = registered;
    Q_EMIT isRegisteredChanged();
}

void QuickNote::show()
{
    if (!m_panel) {
        m_panel = new QuickNotePanel;
        connect(m_panel, &QuickNotePanel::submitted, this, [this](const QString& text) {
            if (m_onSave)
                m_onSave(text);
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

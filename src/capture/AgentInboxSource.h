#pragma once

#include "capture/AgentHook.h"
#include "core/ActivityEvent.h"

#include <QList>
#include <QString>

#include <optional>

class EventStore;

// The prompts and tool runs that the coding agents' hooks leave in the inbox file. Each round takes
// the inbox, stores its events and only then lets the taken file go, so a failed write keeps the
// lines for the next round and no line is stored twice.
class AgentInboxSource {
public:
    explicit AgentInboxSource(QString dataFolder);

    struct Round {
        QList<ActivityEvent> stored;
        std::optional<QString> error; // the sentence to show when the events could not be stored
    };
    // Without a store the inbox stays taken until one is there.
    Round ingest(EventStore* store, const AgentHook::ProjectName& projectOfFolder);

private:
    AgentInbox m_inbox;
};

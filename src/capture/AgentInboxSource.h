#pragma once

#include "capture/AgentHook.h"
#include "core/ActivityEvent.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class EventStore;
class NamingQueue;

// The prompts and tool runs that the coding agents' hooks leave in the inbox file. Each round takes
// the inbox, stores its events and only then lets the taken file go, so a failed write keeps the
// lines for the next round and no line is stored twice.
class AgentInboxSource {
public:
    explicit AgentInboxSource(QString dataFolder);

    struct Round {
        QList<ActivityEvent> stored;
        std::optional<QString> error; // the sentence to show when the events could not be stored
        // Working folders whose project is not known yet: the round stored nothing, and its lines
        // wait in the taken file for a round after these folders are named.
        QStringList unnamed;
    };
    // Whether the project of a working folder is known yet.
    using IsNamed = std::function<bool(const QString& folder)>;
    // Without a store the inbox stays taken until one is there. Without `isNamed` every project
    // is taken as known.
    Round ingest(EventStore* store, const AgentHook::ProjectName& projectOfFolder, const IsNamed& isNamed = {});
    // A round over folders that `naming` names: one whose folders are not all named waits there,
    // and `again` runs once they are; until then no round starts (none is returned).
    std::optional<Round> ingestNamed(EventStore* store, const AgentHook::ProjectName& projectOfFolder,
        const IsNamed& isNamed, NamingQueue& naming, std::function<void()> again);
    // Rounds look for the inbox only after it appeared (see AgentInbox::watchArrivals).
    void watchArrivals() { m_inbox.watchArrivals(); }

private:
    AgentInbox m_inbox;
    // The lines dropped from the slices of the take under way, said in one log line at its end.
    AgentHook::Dropped m_dropped;
    bool m_waits = false; // a round waits for its folders' names
};

#include "AgentInboxSource.h"

#include "capture/NamingQueue.h"
#include "core/EventStore.h"
#include "core/SentenceError.h"

AgentInboxSource::AgentInboxSource(QString dataFolder)
    : m_inbox(std::move(dataFolder))
{ }

std::optional<AgentInboxSource::Round> AgentInboxSource::ingestNamed(EventStore* store,
    const AgentHook::ProjectName& projectOfFolder, const IsNamed& isNamed, NamingQueue& naming,
    std::function<void()> again)
{
    if (m_waits)
        return std::nullopt;
    Round round = ingest(store, projectOfFolder, isNamed);
    if (round.unnamed.isEmpty())
        return round;
    m_waits = true;
    naming.whenNamed(round.unnamed, [this, again = std::move(again)] {
        m_waits = false;
        again();
    });
    return std::nullopt;
}

AgentInboxSource::Round AgentInboxSource::ingest(
    EventStore* store, const AgentHook::ProjectName& projectOfFolder, const IsNamed& isNamed)
{
    Round round;
    // A store that takes no writes leaves the lines where they are, for a run that can store them.
    if (!m_inbox.take() || !store || store->writeRefusal())
        return round;
    // The position goes into the store with the events of each slice, so a quit or a crash
    // between slices goes on after the last stored one instead of storing the file again.
    std::optional<AgentInboxPosition> stored;
    try {
        stored = store->agentInboxPosition();
    } catch (const std::exception& error) {
        round.error = QStringLiteral("에이전트 기록을 저장하지 못했습니다: ") + shownText(error);
        return round;
    }
    const auto text = m_inbox.readTaken(stored);
    if (!text)
        return round;
    // An event is stored with its project or not at all: a folder still being named holds the
    // whole slice back (the next read gives the same lines again).
    AgentHook::Dropped dropped;
    dropped.tooLong = m_inbox.skippedLongLines();
    const auto events = AgentHook::events(
        *text,
        [&](const QString& folder) -> std::optional<QString> {
            if (isNamed && !isNamed(folder)) {
                if (!round.unnamed.contains(folder))
                    round.unnamed.append(folder);
                return std::nullopt;
            }
            return projectOfFolder(folder);
        },
        &dropped);
    if (!round.unnamed.isEmpty())
        return round;
    const AgentInboxPosition upTo = m_inbox.takenUpTo();
    try {
        store->append(events, upTo);
    } catch (const std::exception& error) {
        round.error = QStringLiteral("에이전트 기록을 저장하지 못했습니다: ") + shownText(error);
        return round;
    }
    m_inbox.finishTaken();
    // Counted once the slice is done with, so a slice taken again is not counted twice, and said
    // once for the whole take when its last slice is done with, however many slices it took.
    m_dropped += dropped;
    if (upTo.offset >= upTo.size) {
        AgentHook::logDropped(m_dropped);
        m_dropped = {};
    }
    round.stored = events;
    return round;
}

#include "AgentInboxSource.h"

#include "core/EventStore.h"

AgentInboxSource::AgentInboxSource(QString dataFolder)
    : m_inbox(std::move(dataFolder))
{ }

AgentInboxSource::Round AgentInboxSource::ingest(EventStore* store, const AgentHook::ProjectName& projectOfFolder)
{
    Round round;
    if (!m_inbox.take() || !store)
        return round;
    const auto text = m_inbox.readTaken();
    if (!text)
        return round;
    const auto events = AgentHook::events(*text, projectOfFolder);
    if (!events.isEmpty()) {
        try {
            store->append(events);
        } catch (const std::exception& error) {
            round.error = QStringLiteral("에이전트 기록을 저장하지 못했습니다: ") + QString::fromUtf8(error.what());
            return round;
        }
    }
    m_inbox.finishTaken();
    round.stored = events;
    return round;
}

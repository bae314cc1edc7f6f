#pragma once

#include "core/EventStore.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// Every record of the journal deleted in the background, as the export reads it: a journal in a
// file is emptied on a worker thread over a connection of its own beside the store's
// (EventStore::openBeside), which waits there for a lock another program holds (an in-memory one,
// small and tied to its thread, where it is asked).
namespace JournalDeletion {

// Deletes the events, daily logs and weekly reports of `store`'s journal, and tells the pages
// through its changes once it is done. Why it failed, as the sentence shown after
// "지우지 못했습니다: "; none when everything is gone.
QCoro::Task<std::optional<QString>> everything(EventStore& store);

} // namespace JournalDeletion

#pragma once

#include "capture/CaptureStatus.h"
#include "capture/JournalClosed.h"
#include "capture/PreparedJournal.h"
#include "core/ActivityEvent.h"
#include "core/EventStore.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The journal as the controller takes it, opened on the window's thread over a connection that
// never waits for a lock.
struct OpenedJournal {
    QString file; // the journal's file; empty for the one in the data folder
    std::optional<EventStore> store;
    // Why it takes no writes from the start (a newer version's file, a read-only one).
    std::optional<CaptureStatus::Failure> refused;
    // Why there is no store at all; it is opened again later.
    std::optional<JournalClosed> closed;
    std::optional<QString> error; // the sentence for the error line
    QList<ActivityEvent> today;
    // The journal was prepared for another day (an attempt that began before midnight): nothing
    // was opened, and it is prepared again on a worker, so that the purge and the day's read
    // never run on the window's thread.
    bool stale = false;

    // A given store is kept; else the prepared journal's file is opened with the day of `now`
    // that was prepared for it (stale when it was prepared for another day), or without anything
    // prepared the data folder's journal is opened, purged and its day read here. A journal that
    // was prepared as closed is not tried here again.
    static OpenedJournal open(
        std::optional<EventStore> given, std::optional<PreparedJournal> prepared, const QDateTime& now);
};

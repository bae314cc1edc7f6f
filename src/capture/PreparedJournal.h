#pragma once

#include "capture/JournalClosed.h"
#include "core/ActivityEvent.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

class EventStore;

// What a launch reads of the journal before it records, read on a worker thread
// (prepareInBackground): the file brought up to date, the events older than the retention
// purged, and the day's events.
struct PreparedJournal {
    // Opens the journal at `file`, or the one in the data folder, which is made the user's alone
    // first (OwnFile::privateFolder). Throws StoreError when either cannot be used.
    static EventStore open(const QString& file, std::optional<int> busyWaitMs);

    QString file; // the journal's file; empty for the one in the data folder
    QDateTime day; // the first instant of the day it read
    QList<ActivityEvent> today;
    // Set when the journal could not be opened (locked by another program, damaged): then
    // nothing else was read.
    std::optional<JournalClosed> closed;

    // How long the worker waits for a lock another program holds before it gives up for now.
    static constexpr int busyWaitMs = 1000;

    // Opens the journal (`file`, else the one in the data folder) on a worker thread, over a
    // connection of its own that is closed again: brings the file up to date, purges what is
    // older than the retention as of `now`, and reads the day of `now`.
    static QFuture<PreparedJournal> prepareInBackground(const QDateTime& now, const QString& file = {});
};

#pragma once

#include "core/EventStore.h"

#include <QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// The journal's JSON export written to a file the user chose, and the beta statistics read, both
// in the background: a journal in a file is read on a worker thread over a connection of its own
// (an in-memory one, small and tied to its thread, where it is asked).
namespace JournalExport {

// How far a running export is, for the page to show; the page sets `cancelled` to end it early.
struct Progress {
    std::atomic<qint64> done { 0 };
    std::atomic<qint64> total { 0 };
    std::atomic<bool> cancelled { false };
};

// Writes the export of `store` to `path`, readable by the user alone, complete or not at all: it is
// written into a temporary file beside `path`, which takes its place once every byte is on disk.
// Returns why it failed, as the sentence shown after "내보내지 못했습니다: "; none when the file
// is in place.
std::optional<QString> toFile(const EventStore& store, const QString& path, Progress& progress);

// toFile on a worker.
QCoro::Task<std::optional<QString>> toFileInBackground(
    const EventStore& store, QString path, std::shared_ptr<Progress> progress);

// What a read on a worker gave: the value, or why it failed.
template <typename T> struct Outcome {
    std::optional<T> value;
    QString error;
};

// EventStore::betaStats on a worker.
QCoro::Task<Outcome<QString>> betaStatsInBackground(
    const EventStore& store, QDateTime today, QSet<int> workDays, QString version);

// The sentence for a failed write of a file, from the system's error number.
QString writeFailure(int error, const QString& fallback);

} // namespace JournalExport

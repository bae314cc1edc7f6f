#pragma once

#include "core/ActivityEvent.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>

#include <time.h>

// A calendar file as it was when it was read: what was learned from it holds until its size or
// modification time changes.
struct CalendarFileStamp {
    QString path;
    qint64 size = -1;
    qint64 modified = 0; // milliseconds since 1970
    bool operator==(const CalendarFileStamp&) const = default;
    static CalendarFileStamp of(const QString& path);
};

// What reading one calendar file may spend, and how far it has got (for a watchdog on another
// thread).
struct CalendarReadLimits {
    // Processor time one file may take to parse and expand (time spent waiting for a processor on
    // a busy machine is not the file's).
    std::chrono::milliseconds budget { 3000 };
    // Larger files are not read at all.
    qint64 maxFileSize = 32 * 1024 * 1024;
    // Files whose components nest deeper are not read (a calendar needs three levels).
    int maxDepth = 8;
    // Files whose libical tree would take more memory than this, about, are not read.
    qint64 maxParseCost = 160LL * 1024 * 1024;
    // A read that would give more meetings stops and says so.
    qsizetype maxMeetings = 100000;
    // A thread's processor-time clock, and its milliseconds (0 once the thread is gone).
    static clockid_t threadClock();
    static qint64 threadMilliseconds(clockid_t clock);
    struct Progress {
        std::atomic<int> file { -1 }; // for the caller: which of its files is being read
        std::atomic<clockid_t> clock { CLOCK_MONOTONIC }; // the reading thread's processor time
        std::atomic<qint64> since { 0 }; // that clock's milliseconds when that file's read began
        std::atomic<bool> abandoned { false };
        // Called by the reading thread as it begins a file.
        void startFile()
        {
            clock = threadClock();
            since = threadMilliseconds(clock);
        }
        // What the file being read has cost so far.
        qint64 spent() const { return threadMilliseconds(clock) - since; }
    };
    std::shared_ptr<Progress> progress;
};

// Turns the text of one calendar file into the user's meetings in a range: structure and cost
// checked before libical builds a tree, recurrence rules made harmless, zones the system knows
// taken from the system (Windows names too), every calendar object of the file read, series
// expanded with their extra dates, exceptions and changed occurrences, all-day events, cancelled
// meetings and the meetings the user declined left out. Needs no folder, no settings and no thread of its own; safe to
// run on any thread.
namespace CalendarReader {

enum class Outcome {
    read,
    overBudget, // took longer than its budget: to be left out until it changes
    refused, // too large, too many components or nested too deep: the same
    tooMany, // more meetings in the range than the limit allows
    deferred, // not read this time (unreadable, or no memory to spare in time)
};

struct Result {
    Outcome outcome = Outcome::read;
    // Why a file was refused, as the user is told.
    QString reason;
    // Sorted by start; equal starts keep the file's order.
    QList<ActivityEvent> meetings;
};

// The longest a meeting lasts: a longer one (a length mistyped, an end in another century) is cut
// to it, so that it neither runs into every later day nor counts its hours by the billion. Real
// events of weeks or a whole year (a conference, a secondment) are kept whole; each day shows its
// own part of them.
constexpr int maxMeetingDays = 400;
constexpr qint64 maxMeetingLength = maxMeetingDays * 86400000LL;

// `name` names the file in the log.
Result read(QByteArray text, const QDateTime& from, const QDateTime& to, const QStringList& userAddresses,
    const CalendarReadLimits& limits = {}, const QString& name = {});
// The same for a file on disk, whose size is checked before it is read.
Result readFile(const QString& path, const QDateTime& from, const QDateTime& to, const QStringList& userAddresses,
    const CalendarReadLimits& limits = {});

// Whether a meeting from `start` to `end` falls in the range: it starts before the range's end and
// ends after its start; a meeting without length counts when it starts inside the range.
bool overlaps(const QDateTime& start, const QDateTime& end, const QDateTime& from, const QDateTime& to);

} // namespace CalendarReader

#pragma once

#include <QDateTime>
#include <QFuture>

#include <functional>

class EventStore;

// Deletes what is older than the retention, by a clock it can believe. A clock set ahead, even by
// weeks, writes events under its own dates, and those would make any cut-off look plausible; so
// the time last believed is carried forward on a clock that counts time asleep instead. A clock
// behind that time is believed again at once: it can only make a purge delete less.
class RetentionPurge {
public:
    static constexpr qint64 retentionSeconds = 2592000; // thirty days
    // How far the wall clock may run ahead of the time that passed before it is not believed.
    static constexpr qint64 clockDriftMs = 60 * 1000;

    // `sinceBoot`: milliseconds counting time asleep; empty, the wall clock is always believed.
    RetentionPurge(std::function<qint64()> sinceBoot, const QDateTime& now);

    // The wall clock `now` as far as deleting history may believe it.
    QDateTime trusted(const QDateTime& now);

    // Deletes from `store` the events that ended before the retention as of `trusted`; a failure
    // is logged, never thrown (it is tried again at the next day).
    static void purge(EventStore& store, const QDateTime& trusted);

    // Deletes from `store` as purge() does, off the window's thread when the store has a file (at
    // a million rows the deletion takes a few hundred milliseconds), announcing it on the store's
    // own connection once done, which is the one the pages listen to.
    static void purgeInBackground(EventStore& store, const QDateTime& trusted);

private:
    // purge() over a connection of its own on a worker thread; the future says whether it deleted.
    static QFuture<bool> purgeFileInBackground(const QString& journal, const QDateTime& trusted);

    std::function<qint64()> m_sinceBoot;
    QDateTime m_trustedAt;
    qint64 m_trustedBoot = 0;
};

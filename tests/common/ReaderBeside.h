#pragma once

#include "core/EventStore.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <atomic>
#include <exception>
#include <thread>

// A page reading a day of the journal on a connection of its own, on a thread of its own, over
// and over until it is stopped: what a worker's end does to the other connections on the file
// shows in its failures.
class ReaderBeside {
public:
    ReaderBeside(const QString& file, const QDateTime& day)
        : m_thread([this, file, day] {
            const EventStore own = EventStore::openForReading(file);
            while (!m_done) {
                try {
                    own.events(day, QTimeZone::utc());
                    ++m_reads;
                } catch (const std::exception& error) {
                    m_failures.append(QString::fromUtf8(error.what()));
                }
            }
        })
    { }
    ~ReaderBeside() { stop(); }
    ReaderBeside(const ReaderBeside&) = delete;
    ReaderBeside& operator=(const ReaderBeside&) = delete;

    int reads() const { return m_reads; }
    // Ends the reading and returns why reads failed, each failure once.
    QStringList stop()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_failures;
    }

private:
    std::atomic<bool> m_done { false };
    std::atomic<int> m_reads { 0 };
    QStringList m_failures;
    std::thread m_thread;
};

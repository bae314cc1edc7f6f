#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>

// Counts the log lines that hold `pattern`, from any thread, while it lives, with the debug lines
// of `category` turned on for the while: a test waits for what a line says happened rather than
// for a length of time. Every other line goes on to the handler that was in place (Qt Test's, so
// ignoreMessage still holds); one watch at a time.
class LogWatch {
public:
    LogWatch(const char* category, QString pattern)
        : m_pattern(std::move(pattern))
    {
        current() = this;
        QLoggingCategory::setFilterRules(QStringLiteral("%1.debug=true").arg(QLatin1String(category)));
        m_previous = qInstallMessageHandler(&LogWatch::handle);
    }

    ~LogWatch()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        current() = nullptr;
    }

    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    int count() const
    {
        const std::lock_guard lock(m_mutex);
        return m_count;
    }

    // Blocks the calling thread until `lines` lines matched; false if they never came (a bound
    // on the wait for a thread of the test's own that stands in for a peer, never a measure).
    bool waitFor(int lines) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_count >= lines; });
    }

private:
    static LogWatch*& current()
    {
        static LogWatch* watch = nullptr;
        return watch;
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        LogWatch* watch = current();
        if (!watch)
            return;
        if (message.contains(watch->m_pattern)) {
            {
                const std::lock_guard lock(watch->m_mutex);
                ++watch->m_count;
            }
            watch->m_changed.notify_all();
            if (type == QtDebugMsg)
                return;
        }
        if (watch->m_previous)
            watch->m_previous(type, context, message);
    }

    QString m_pattern;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_count = 0;
};

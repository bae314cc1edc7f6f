#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A git configuration file that makes every git run reading it slow: the file is replaced by a
// pipe, and git's read of it waits until the test lets git go (`letGo`) or, at the latest, until
// `delay` after this was made; then a thread hands the text to each reader. `readerWaits` says
// that a git run has opened the file and waits for it; `servedBeforeLetGo` counts the readers
// served only because the delay ran out. Put it in place after the set-up's own git runs.
class SlowGitConfig {
public:
    SlowGitConfig(QString path, std::chrono::milliseconds delay)
        : m_path(std::move(path))
    {
        // A reader gone before the whole text is written must not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly))
            m_text = file.readAll();
        file.close();
        QFile::remove(m_path);
        ::mkfifo(QFile::encodeName(m_path).constData(), 0600);
        m_server = std::thread([this, delay] {
            const auto start = std::chrono::steady_clock::now();
            while (!m_stop) {
                // Without a reader the open fails at once; then look again shortly. Held open, the
                // pipe keeps its reader waiting for the text.
                const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                m_readerWaits = true;
                while (!m_stop && !m_letGo && std::chrono::steady_clock::now() - start < delay)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (!m_letGo)
                    ++m_servedBeforeLetGo;
                ::fcntl(fd, F_SETFL, 0);
                qsizetype written = 0;
                while (written < m_text.size()) {
                    const ssize_t n = ::write(fd, m_text.constData() + written, size_t(m_text.size() - written));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    written += n;
                }
                ::close(fd);
                // Give the reader time to finish and close before the next reader is looked for.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }

    void letGo() { m_letGo = true; }
    bool readerWaits() const { return m_readerWaits; }
    int servedBeforeLetGo() const { return m_servedBeforeLetGo; }

    ~SlowGitConfig()
    {
        m_stop = true;
        m_server.join();
        QFile::remove(m_path);
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly))
            file.write(m_text);
    }

    SlowGitConfig(const SlowGitConfig&) = delete;
    SlowGitConfig& operator=(const SlowGitConfig&) = delete;

private:
    QString m_path;
    QByteArray m_text;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_letGo { false };
    std::atomic<bool> m_readerWaits { false };
    std::atomic<int> m_servedBeforeLetGo { 0 };
    std::thread m_server;
};

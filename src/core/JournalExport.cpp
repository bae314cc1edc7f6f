#include "JournalExport.h"

#include "core/JournalError.h"

#include <QCoroFuture>
#include <QFile>
#include <QSaveFile>
#include <QtConcurrentRun>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace JournalExport {

namespace {

// Ends a write that failed (its error number) or that the page called off.
struct WriteFailed {
    int error;
};
struct Cancelled { };

bool inMemory(const QString& path)
{
    return path.isEmpty() || path == QStringLiteral(":memory:");
}

// Runs `read` with a store on the journal of `store`: on a worker thread over a connection of its
// own for a journal in a file, at once otherwise. What it throws comes back as the error.
template <typename T>
QCoro::Task<Outcome<T>> readInBackground(const EventStore& store, std::function<T(const EventStore&)> read)
{
    auto guarded = [read](const EventStore& on) -> Outcome<T> {
        try {
            return { read(on), QString() };
        } catch (const JournalError& error) {
            return { std::nullopt, error.description() };
        } catch (const std::exception& error) {
            return { std::nullopt, QString::fromUtf8(error.what()) };
        }
    };
    const QString journal = store.db().path();
    if (inMemory(journal))
        co_return guarded(store);
    QFuture<Outcome<T>> running = QtConcurrent::run([journal, guarded]() -> Outcome<T> {
        try {
            const EventStore own = EventStore::openForReading(journal);
            return guarded(own);
        } catch (const JournalError& error) {
            return { std::nullopt, error.description() };
        } catch (const std::exception& error) {
            return { std::nullopt, QString::fromUtf8(error.what()) };
        }
    });
    co_return co_await running;
}

// The system's words for an error number are matched against a QSaveFile's error text, which
// Qt makes from them, where the number itself is not kept.
std::optional<int> errorOf(const QString& text)
{
    for (const int code : { ENOSPC, EDQUOT, EROFS, EACCES, EPERM, ENOENT, ENOTDIR, EISDIR })
        if (!text.isEmpty() && text.contains(QString::fromLocal8Bit(std::strerror(code))))
            return code;
    return std::nullopt;
}

} // namespace

QString writeFailure(int error, const QString& fallback)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("디스크가 가득 찼습니다. 공간을 비우거나 다른 곳을 골라 주세요.");
    case EROFS:
        return QStringLiteral("그 디스크는 읽기 전용입니다.");
    case EACCES:
    case EPERM:
        return QStringLiteral("그 폴더에 쓸 권한이 없습니다.");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("그 폴더가 없습니다.");
    case EISDIR:
        return QStringLiteral("그 이름의 폴더가 있습니다.");
    default:
        if (!fallback.isEmpty())
            return QStringLiteral("파일을 쓰지 못했습니다 (%1).").arg(fallback);
        return QStringLiteral("파일을 쓰지 못했습니다 (%1).").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

std::optional<QString> toFile(const EventStore& store, const QString& path, Progress& progress)
{
    // The file holds the whole journal: the user's alone, and complete or not there at all.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString text = file.errorString();
        return writeFailure(errorOf(text).value_or(0), text);
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Written straight to the descriptor, so that the error number of a failed write is the one
    // the system gave.
    const int descriptor = file.handle();
    auto write = [&](const QByteArray& piece) {
        if (progress.cancelled)
            throw Cancelled {};
        const char* data = piece.constData();
        qsizetype left = piece.size();
        while (left > 0) {
            const ssize_t written = ::write(descriptor, data, size_t(left));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                throw WriteFailed { errno };
            }
            data += written;
            left -= written;
        }
    };
    auto report = [&](qint64 done, qint64 total) {
        if (progress.cancelled)
            throw Cancelled {};
        progress.total = total;
        progress.done = done;
    };
    try {
        store.exportJSON(write, report);
    } catch (const WriteFailed& failure) {
        file.cancelWriting();
        return writeFailure(failure.error, QString());
    } catch (const Cancelled&) {
        file.cancelWriting();
        return QStringLiteral("내보내기를 멈췄습니다.");
    } catch (const JournalError& error) {
        file.cancelWriting();
        return error.description();
    } catch (const std::exception& error) {
        file.cancelWriting();
        return QString::fromUtf8(error.what());
    }
    if (!file.commit()) {
        const QString text = file.errorString();
        return writeFailure(errorOf(text).value_or(0), text);
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> toFileInBackground(
    const EventStore& store, QString path, std::shared_ptr<Progress> progress)
{
    auto task = readInBackground<bool>(store, [path, progress](const EventStore& on) {
        if (const auto error = toFile(on, path, *progress))
            throw JournalError(*error);
        return true;
    });
    const Outcome<bool> outcome = co_await task;
    if (outcome.value)
        co_return std::nullopt;
    co_return outcome.error;
}

QCoro::Task<Outcome<QString>> betaStatsInBackground(
    const EventStore& store, QDateTime today, QSet<int> workDays, QString version)
{
    return readInBackground<QString>(
        store, [today, workDays, version](const EventStore& on) { return on.betaStats(today, workDays, version); });
}

} // namespace JournalExport

#include "JournalWriter.h"

#include "capture/CaptureLog.h"
#include "core/EventStore.h"
#include "core/JournalError.h"
#include "core/Json.h"
#include "core/RetentionPurge.h"
#include "platform/OwnFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kJournalKey = QStringLiteral("journal");
const QString kEventsKey = QStringLiteral("events");

// What exists only in this program's memory until it is stored: the recorded stretches, notes
// and file changes. Commits and account tasks are read again from their sources at every scan.
bool keptKind(ActivityEvent::Kind kind)
{
    switch (kind) {
    case ActivityEvent::Kind::app:
    case ActivityEvent::Kind::window:
    case ActivityEvent::Kind::idle:
    case ActivityEvent::Kind::note:
    case ActivityEvent::Kind::file:
        return true;
    default:
        return false;
    }
}

// Events as a kept file holds them: with their milliseconds beside the whole seconds of the
// usual form.
QJsonObject keptEvent(const ActivityEvent& event)
{
    QJsonObject object = event.toJson();
    object.insert(QStringLiteral("startMs"), double(event.start.toMSecsSinceEpoch()));
    object.insert(QStringLiteral("endMs"), double(event.end.toMSecsSinceEpoch()));
    return object;
}

ActivityEvent eventFromKept(const QJsonObject& object)
{
    ActivityEvent event = ActivityEvent::fromJson(object);
    const auto exact = [&object](const QString& key, QDateTime& at) {
        const QJsonValue ms = object.value(key);
        if (!ms.isDouble())
            return;
        // Far beyond any date a stretch can have, and short of what a 64-bit count holds.
        const double value = ms.toDouble();
        if (!std::isfinite(value) || std::abs(value) > 1e15)
            throw DecodingError(QStringLiteral("시각이 범위를 벗어났습니다"));
        at = QDateTime::fromMSecsSinceEpoch(qint64(value), QTimeZone::utc());
    };
    exact(QStringLiteral("startMs"), event.start);
    exact(QStringLiteral("endMs"), event.end);
    return event;
}

// Whether the event could be one this writer kept aside before `now`.
bool plausible(const ActivityEvent& event, const QDateTime& now)
{
    return keptKind(event.kind) && event.start.isValid() && event.end.isValid() && event.start <= event.end
        && event.start.msecsTo(event.end) <= JournalWriter::longestKeptMs && event.end <= now
        && event.end >= now.addSecs(-RetentionPurge::retentionSeconds);
}

QString period(const QList<ActivityEvent>& events)
{
    return EventStore::storedDate(events.first().start) + QStringLiteral(" - ")
        + EventStore::storedDate(events.last().end);
}

// Moves a kept file that is not taken in out of the way under a name of its own, for the user to
// look at; it is never read again.
void setAside(const QString& file, const QString& why)
{
    const QString aside = file + QStringLiteral(".set-aside-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) == 0)
        qCWarning(captureLog, "events kept at a quit are not taken in from %s (%s); the file is set aside as %s",
            qUtf8Printable(file), qUtf8Printable(why), qUtf8Printable(aside));
    else
        qCWarning(captureLog, "events kept at a quit are not taken in from %s (%s), and it cannot be set aside: %s",
            qUtf8Printable(file), qUtf8Printable(why), std::strerror(errno));
}

// The bytes of a kept file, read without following a link, without waiting on a pipe, and only
// from a regular file of the user's that no one else may write and that is not larger than a
// kept file can be; none (with the reason) otherwise.
std::optional<QByteArray> readKept(const QString& file, QString& refusal)
{
    OwnFile kept(file, O_RDONLY);
    if (kept.error() != 0)
        refusal = kept.error() == ENOENT ? QString()
            : kept.error() == ELOOP      ? QStringLiteral("a symbolic link")
                                         : QString::fromUtf8(std::strerror(kept.error()));
    else if (!kept.usable())
        refusal = kept.why();
    else if (kept.info().st_size > JournalWriter::keptFileLimit)
        refusal = QStringLiteral("%1 bytes, more than a kept file can have").arg(qint64(kept.info().st_size));
    if (!refusal.isEmpty() || kept.error() != 0)
        return std::nullopt;
    const int fd = kept.descriptor();
    const struct stat& info = kept.info();
    // One byte past the limit tells a file that grew since it was looked at.
    QByteArray bytes(qsizetype(std::min<qint64>(info.st_size, JournalWriter::keptFileLimit)) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    if (got > JournalWriter::keptFileLimit) {
        refusal = QStringLiteral("more than %1 bytes").arg(JournalWriter::keptFileLimit);
        return std::nullopt;
    }
    bytes.truncate(got);
    return bytes;
}

} // namespace

void JournalWriter::write(EventStore* store, const QList<ActivityEvent>& events, const QDateTime& now)
{
    m_waiting += events;
    if (m_waiting.isEmpty())
        return;
    if (!store) {
        bound();
        return;
    }
    try {
        store->append(m_waiting);
    } catch (const std::exception& error) {
        const auto* storeError = dynamic_cast<const StoreError*>(&error);
        const auto cause = storeError ? storeError->cause() : StoreError::Cause::other;
        if (cause == StoreError::Cause::busy) {
            if (!m_busySince) {
                m_busySince = now;
                qCWarning(captureLog, "the journal is locked by another program; %lld events wait in memory",
                    static_cast<long long>(m_waiting.size()));
            }
            if (m_failure || m_busySince->msecsTo(now) >= busyGraceMs)
                fail(CaptureStatus::Failure::busy, lockedReason());
        } else if (store->madeByNewerVersion()) {
            fail(CaptureStatus::Failure::newerVersion, store->writeRefusal().value_or(QString()));
        } else if (cause == StoreError::Cause::diskFull) {
            fail(CaptureStatus::Failure::diskFull,
                QStringLiteral("디스크가 가득 찼습니다. 공간이 생기면 그동안의 기록을 저장합니다."));
        } else if (cause == StoreError::Cause::readOnly) {
            fail(CaptureStatus::Failure::unwritable, QStringLiteral("데이터 폴더에 쓸 수 없습니다."));
        } else {
            fail(CaptureStatus::Failure::other, QString::fromUtf8(error.what()));
        }
        bound();
        return;
    }
    if (m_busySince)
        qCInfo(captureLog, "the journal's lock is gone; the waiting events are stored");
    m_waiting.clear();
    m_busySince.reset();
    m_failure.reset();
    m_reason.clear();
    removeTaken();
}

void JournalWriter::bound()
{
    if (m_waiting.size() <= waitingLimit)
        return;
    qCWarning(captureLog, "the store takes nothing: dropping the %lld oldest unsaved events",
        static_cast<long long>(m_waiting.size() - waitingLimit));
    m_waiting.remove(0, m_waiting.size() - waitingLimit);
}

void JournalWriter::fail(CaptureStatus::Failure failure, const QString& reason)
{
    m_failure = failure;
    m_reason = reason;
}

QString JournalWriter::errorLine(const QString& reason)
{
    return QStringLiteral("기록을 저장하지 못했습니다: ") + reason;
}

QString JournalWriter::lockedReason()
{
    return QStringLiteral("다른 프로그램이 기록 파일을 잠그고 있습니다. 잠금이 풀리면 그동안의 기록을 저장합니다.");
}

QString JournalWriter::keptFile(const QString& folder, const QString& journal)
{
    const QByteArray hash = QCryptographicHash::hash(
        QDir::cleanPath(QFileInfo(journal).absoluteFilePath()).toUtf8(), QCryptographicHash::Sha1);
    return folder + QStringLiteral("/tallyday-waiting-") + QString::fromLatin1(hash.toHex().left(16))
        + QStringLiteral(".json");
}

QString JournalWriter::keptFolderBeside(const QString& journal)
{
    return QFileInfo(journal).absolutePath() + QStringLiteral("/waiting");
}

void JournalWriter::keepIn(const QString& journal, const QString& spare)
{
    m_journal = QDir::cleanPath(QFileInfo(journal).absoluteFilePath());
    m_keptFiles = { keptFile(keptFolderBeside(journal), journal) };
    if (!spare.isEmpty())
        m_keptFiles.append(keptFile(spare, journal));
}

void JournalWriter::keepAside()
{
    if (m_waiting.isEmpty() || m_keptFiles.isEmpty())
        return;
    QJsonArray events;
    qsizetype fromSources = 0;
    for (const auto& event : std::as_const(m_waiting)) {
        if (keptKind(event.kind))
            events.append(keptEvent(event));
        else
            ++fromSources;
    }
    if (fromSources > 0)
        qCInfo(captureLog, "%lld waiting commits and tasks are not kept: their sources offer them again",
            static_cast<long long>(fromSources));
    if (events.isEmpty())
        return;
    const QByteArray bytes = QJsonDocument(QJsonObject { { kJournalKey, m_journal }, { kEventsKey, events } })
                                 .toJson(QJsonDocument::Compact);
    QStringList failures;
    for (const QString& file : std::as_const(m_keptFiles)) {
        QSaveFile out(file);
        const bool kept = EventStore::makePrivateFolder(QFileInfo(file).path()) && out.open(QIODevice::WriteOnly)
            && out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && out.write(bytes) == bytes.size()
            && out.commit();
        if (kept) {
            qCWarning(captureLog,
                "quitting while the journal takes nothing: %lld events kept in %s until the next start",
                static_cast<long long>(events.size()), qUtf8Printable(file));
            // What was taken in from another place is in this file now.
            removeTaken(file);
            return;
        }
        failures.append(file + QStringLiteral(": ") + out.errorString());
    }
    qCCritical(captureLog, "quitting while the journal takes nothing: %lld events of %s lost (%s)",
        static_cast<long long>(events.size()), qUtf8Printable(period(m_waiting)),
        qUtf8Printable(failures.join(QStringLiteral("; "))));
}

QList<ActivityEvent> JournalWriter::takeIn(const QDateTime& now)
{
    QList<ActivityEvent> kept;
    for (const QString& file : std::as_const(m_keptFiles))
        kept += takeInFrom(file, now);
    if (kept.isEmpty())
        return {};
    // Two places may hold the same events (a quit that ended between writing one and removing
    // the other): each is taken once.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    QList<ActivityEvent> once;
    once.reserve(kept.size());
    for (const auto& event : std::as_const(kept)) {
        bool seen = false;
        for (auto it = once.crbegin(); it != once.crend() && it->start == event.start && !seen; ++it)
            seen = *it == event;
        if (!seen)
            once.append(event);
    }
    if (once.size() > waitingLimit) {
        qCWarning(captureLog, "more events were kept than ever wait: the %lld oldest are not taken in",
            static_cast<long long>(once.size() - waitingLimit));
        once.remove(0, once.size() - waitingLimit);
    }
    m_waiting = once + m_waiting;
    bound();
    return once;
}

QList<ActivityEvent> JournalWriter::takeInFrom(const QString& file, const QDateTime& now)
{
    QString refusal;
    const std::optional<QByteArray> bytes = readKept(file, refusal);
    if (!bytes) {
        if (!refusal.isEmpty())
            setAside(file, refusal);
        return {};
    }
    QJsonArray values;
    try {
        const QJsonObject object = Json::parseObject(*bytes);
        if (Json::requireString(object, kJournalKey) != m_journal) {
            setAside(file, QStringLiteral("it names another journal"));
            return {};
        }
        values = Json::requireArray(object, kEventsKey);
    } catch (const std::exception& error) {
        setAside(file, QStringLiteral("unreadable: ") + QString::fromUtf8(error.what()));
        return {};
    }
    QList<ActivityEvent> kept;
    qsizetype refused = 0;
    for (const auto& value : std::as_const(values)) {
        try {
            const ActivityEvent event = eventFromKept(value.toObject());
            if (plausible(event, now)) {
                kept.append(event);
                continue;
            }
        } catch (const std::exception&) { }
        ++refused;
    }
    if (kept.size() > waitingLimit) {
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
        refused += kept.size() - waitingLimit;
        kept.remove(0, kept.size() - waitingLimit);
    }
    qCInfo(captureLog, "taking in %lld events kept at the last quit from %s", static_cast<long long>(kept.size()),
        qUtf8Printable(file));
    if (refused > 0)
        setAside(file,
            QStringLiteral("%1 of its %2 events are not ones this program keeps or could have recorded by now")
                .arg(refused)
                .arg(values.size()));
    else
        m_taken.append(file);
    return kept;
}

void JournalWriter::removeTaken(const QString& except)
{
    for (const QString& file : std::as_const(m_taken))
        if (file != except)
            QFile::remove(file);
    m_taken.clear();
}

void JournalWriter::discard()
{
    if (!m_waiting.isEmpty())
        qCInfo(captureLog, "all data deleted: %lld waiting events dropped", static_cast<long long>(m_waiting.size()));
    m_waiting.clear();
    m_busySince.reset();
    m_failure.reset();
    m_reason.clear();
    for (const QString& file : std::as_const(m_keptFiles))
        QFile::remove(file);
    m_taken.clear();
}

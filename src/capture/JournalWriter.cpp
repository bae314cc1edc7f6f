#include "JournalWriter.h"

#include "capture/CaptureLog.h"
#include "capture/KeptFile.h"
#include "core/EventStore.h"
#include "core/JournalError.h"
#include "core/RetentionPurge.h"
#include "core/SettingKeys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSettings>
#include <QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kEventsKey = QStringLiteral("events");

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

// Whether the event could be one this writer kept aside before `now`, or before the clock was set
// back to `now` (by at most a day: a zone or clock put right, a restart after a crash).
bool plausible(const ActivityEvent& event, const QDateTime& now)
{
    return ActivityEvent::recordedHere(event.kind) && event.start.isValid() && event.end.isValid()
        && event.start <= event.end && event.start.msecsTo(event.end) <= JournalWriter::longestKeptMs
        && event.end <= now.addMSecs(JournalWriter::clockSetBackMs)
        && event.end >= now.addSecs(-RetentionPurge::retentionSeconds);
}

QString period(const QList<ActivityEvent>& events)
{
    return EventStore::storedDate(events.first().start) + QStringLiteral(" - ")
        + EventStore::storedDate(events.last().end);
}

// One event's hash, agreeing with its equality: repeats are found by it, not by comparing each
// event with every earlier one of the same start.
struct EventHash {
    size_t operator()(const ActivityEvent& event) const
    {
        const auto text = [](const std::optional<QString>& value) { return value.value_or(QString()); };
        return qHashMulti(0, event.start.toMSecsSinceEpoch(), event.end.toMSecsSinceEpoch(), int(event.kind),
            text(event.appBundleID), text(event.appName), text(event.title), text(event.projectHint),
            text(event.externalID));
    }
};

} // namespace

qsizetype JournalWriter::write(EventStore* store, const QList<ActivityEvent>& events, const QDateTime& now)
{
    m_waiting += events;
    if (m_waiting.isEmpty())
        return 0;
    if (!store) {
        bound();
        return 0;
    }
    const qsizetype piece = std::min(m_waiting.size(), storedAtOnce);
    try {
        const QList<ActivityEvent> events = piece == m_waiting.size() ? m_waiting : m_waiting.first(piece);
        if (m_mayBeStored)
            store->appendMissing(events);
        else
            store->append(events);
    } catch (const std::exception& error) {
        refused(error, store, now);
        return 0;
    }
    stored(piece);
    return piece;
}

void JournalWriter::refused(const std::exception& error, const EventStore* store, const QDateTime& now)
{
    const CaptureStatus::Failure failure = failureOf(error);
    if (failure == CaptureStatus::Failure::busy) {
        if (!m_busySince) {
            m_busySince = now;
            qCWarning(captureLog, "the journal is locked by another program; %lld events wait in memory",
                static_cast<long long>(m_waiting.size()));
        }
        if (m_failure || m_busySince->msecsTo(now) >= busyGraceMs)
            fail(CaptureStatus::Failure::busy, lockedReason());
    } else if (store && store->madeByNewerVersion()) {
        fail(CaptureStatus::Failure::newerVersion, store->writeRefusal().value_or(QString()));
    } else if (failure == CaptureStatus::Failure::diskFull) {
        // The process's own file-size limit is said as that: freeing disk space does not lift it.
        if (const auto limit = DatabaseQueue::sizeLimitSentence(m_journal))
            fail(CaptureStatus::Failure::diskFull, *limit + QStringLiteral("."));
        else
            fail(CaptureStatus::Failure::diskFull,
                QStringLiteral("디스크가 가득 찼습니다. 공간이 생기면 그동안의 기록을 저장합니다."));
    } else if (failure == CaptureStatus::Failure::unwritable) {
        fail(CaptureStatus::Failure::unwritable, QStringLiteral("데이터 폴더에 쓸 수 없습니다."));
    } else {
        // Said once for each new failure, not at every write it refuses.
        if (m_failure != CaptureStatus::Failure::other || m_reason != shownText(error))
            qCWarning(captureLog, "the journal takes no events: %s", error.what());
        fail(CaptureStatus::Failure::other, shownText(error));
    }
    bound();
}

void JournalWriter::stored(qsizetype count)
{
    if (m_busySince)
        qCInfo(captureLog, "the journal's lock is gone; the waiting events are stored");
    m_waiting.remove(0, std::min(count, m_waiting.size()));
    m_busySince.reset();
    m_failure.reset();
    m_reason.clear();
    // A file an earlier run kept goes once all it held is stored. The file the minute's keeping
    // wrote also holds the stretches still open, which the journal does not have yet: it goes
    // once they are stored too (keptNowhereElse).
    if (m_waiting.isEmpty()) {
        m_mayBeStored = false;
        removeTaken();
    }
}

QList<ActivityEvent> JournalWriter::beginMerge()
{
    if (!m_mayBeStored)
        return {};
    // Everything that waits now may be stored already; what arrives from here on is new.
    m_mayBeStored = false;
    m_merging = m_waiting.size();
    return m_waiting;
}

void JournalWriter::endMerge(const std::exception* error, const EventStore* store, const QDateTime& now)
{
    const qsizetype merged = std::exchange(m_merging, 0);
    if (error) {
        // Still to be merged: tried again with the next write.
        m_mayBeStored = true;
        refused(*error, store, now);
    } else {
        stored(merged);
    }
}

void JournalWriter::bound()
{
    // What is being merged elsewhere is on its way into the journal, not waiting: it stays until
    // the merge says how it went, and counts for nothing here, so that what arrives meanwhile
    // is never dropped for it.
    const qsizetype unsaved = m_waiting.size() - m_merging;
    if (unsaved <= waitingLimit)
        return;
    const qsizetype dropped = unsaved - waitingLimit;
    const QList<ActivityEvent> lost = m_waiting.sliced(m_merging, dropped);
    qCWarning(captureLog, "more events wait for the journal than are ever kept: dropping the %lld oldest, of %s",
        static_cast<long long>(dropped), qUtf8Printable(period(lost)));
    m_waiting.remove(m_merging, dropped);
}

void JournalWriter::fail(CaptureStatus::Failure failure, const QString& reason)
{
    m_failure = failure;
    m_reason = reason;
}

CaptureStatus::Failure JournalWriter::failureOf(const std::exception& error)
{
    const auto* storeError = dynamic_cast<const StoreError*>(&error);
    switch (storeError ? storeError->cause() : StoreError::Cause::other) {
    case StoreError::Cause::busy:
        return CaptureStatus::Failure::busy;
    case StoreError::Cause::diskFull:
        return CaptureStatus::Failure::diskFull;
    case StoreError::Cause::readOnly:
        return CaptureStatus::Failure::unwritable;
    case StoreError::Cause::other:
        break;
    }
    return CaptureStatus::Failure::other;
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

void JournalWriter::keepIn(const QString& journal, const QStringList& spares, QSettings* memory)
{
    m_journal = QDir::cleanPath(QFileInfo(journal).absoluteFilePath());
    m_keptFiles = { keptFile(keptFolderBeside(journal), journal) };
    for (const QString& spare : spares)
        if (!spare.isEmpty() && !m_keptFiles.contains(keptFile(spare, journal)))
            m_keptFiles.append(keptFile(spare, journal));
    m_memory = memory;
}

void JournalWriter::keepAside()
{
    // What a reading still under way finds waits too: the file it reads is written over below.
    if (m_reading.isValid())
        finishTakeIn();
    if (m_waiting.isEmpty() || m_keptFiles.isEmpty())
        return;
    keepAside({}, true);
}

void JournalWriter::keepAsideNow(const QList<ActivityEvent>& open)
{
    // A reading of what an earlier run kept is finished first: its file is the one written here.
    if (m_reading.isValid() || m_keptFiles.isEmpty())
        return;
    keepAside(open, false);
}

void JournalWriter::keptNowhereElse()
{
    if (!m_waiting.isEmpty() || m_keptNow.isEmpty())
        return;
    ::unlink(QFile::encodeName(m_keptNow).constData());
    m_keptNow.clear();
}

void JournalWriter::keepAside(const QList<ActivityEvent>& open, bool quitting)
{
    QJsonArray events;
    qsizetype fromSources = 0;
    for (const auto& event : std::as_const(m_waiting)) {
        if (ActivityEvent::recordedHere(event.kind))
            events.append(keptEvent(event));
        else
            ++fromSources;
    }
    for (const auto& event : open)
        if (ActivityEvent::recordedHere(event.kind))
            events.append(keptEvent(event));
    if (fromSources > 0 && quitting)
        qCInfo(captureLog, "%lld waiting commits and tasks are not kept: their sources offer them again",
            static_cast<long long>(fromSources));
    if (events.isEmpty()) {
        keptNowhereElse();
        return;
    }
    const QByteArray bytes = QJsonDocument(QJsonObject { { KeptFile::journalKey, m_journal }, { kEventsKey, events } })
                                 .toJson(QJsonDocument::Compact);
    // The minute's keeping stays where it last went while that place takes it: tried in the
    // usual order each minute, a full disk would move it back and forth (the file removed from
    // one place makes room there for the next) with a warning each time.
    QStringList places = m_keptFiles;
    if (!quitting && !m_keptNow.isEmpty() && places.removeOne(m_keptNow))
        places.prepend(m_keptNow);
    QStringList failures;
    if (const QString file = KeptFile::writeFirst(places, bytes, failures); !file.isEmpty()) {
        if (quitting)
            qCWarning(captureLog,
                "quitting while the journal takes nothing: %lld events kept in %s until the next start",
                static_cast<long long>(events.size()), qUtf8Printable(file));
        else if (m_keptNow != file)
            qCWarning(captureLog,
                "the journal takes nothing: what waits is kept in %s every minute, for a start after a crash",
                qUtf8Printable(file));
        // What was taken in from another place is in this file now, and an older copy at the
        // other place would come back.
        removeTaken(file);
        if (!m_keptNow.isEmpty() && m_keptNow != file)
            ::unlink(QFile::encodeName(m_keptNow).constData());
        m_keptNow = file;
        return;
    }
    if (quitting)
        qCCritical(captureLog, "quitting while the journal takes nothing: %lld events of %s lost (%s)",
            static_cast<long long>(events.size()), qUtf8Printable(period(m_waiting.isEmpty() ? open : m_waiting)),
            qUtf8Printable(failures.join(QStringLiteral("; "))));
    else if (!m_keptNow.isEmpty() || m_keptNowFailed.isEmpty())
        qCWarning(captureLog, "the journal takes nothing, and what waits can be kept nowhere for a crash (%s)",
            qUtf8Printable(failures.join(QStringLiteral("; "))));
    m_keptNowFailed = failures.join(QStringLiteral("; "));
    m_keptNow.clear();
}

void JournalWriter::beginTakeIn(const QDateTime& now)
{
    if (m_reading.isValid() || m_keptFiles.isEmpty())
        return;
    const QStringList remembered = m_memory ? SettingKeys::keptFilesTaken.read(*m_memory) : QStringList();
    m_reading = QtConcurrent::run(&JournalWriter::readKept, m_keptFiles, m_journal, now, remembered);
}

QList<ActivityEvent> JournalWriter::finishTakeIn()
{
    if (!m_reading.isValid())
        return {};
    const KeptFiles found = m_reading.result();
    m_reading = {};
    // Files whose events an earlier start stored: removed now, if they can be.
    for (const auto& [file, hash] : found.takenBefore)
        if (removeKept(file, hash))
            forget(hash);
    m_taken += found.taken;
    if (found.events.isEmpty())
        return {};
    // A run that died after its journal took part of what it kept aside left that part stored.
    m_mayBeStored = true;
    // Behind what is being merged elsewhere, ahead of everything else.
    m_waiting = m_waiting.first(m_merging) + found.events + m_waiting.sliced(m_merging);
    bound();
    return found.events;
}

KeptFiles JournalWriter::readKept(
    const QStringList& files, const QString& journal, const QDateTime& now, const QStringList& remembered)
{
    KeptFiles found;
    QList<ActivityEvent> kept;
    // What a write killed midway left beside a kept file is taken in with it, each event once,
    // and goes with it once stored.
    for (const QString& file : KeptFile::withLeftovers(files)) {
        const std::optional<QByteArray> bytes = KeptFile::take(file, keptFileLimit);
        if (!bytes)
            continue;
        const QByteArray hash = QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256);
        if (remembered.contains(QString::fromLatin1(hash.toHex()))) {
            qCInfo(captureLog, "the events kept in %s were taken in at an earlier start; they are not taken in again",
                qUtf8Printable(file));
            found.takenBefore.append({ file, hash });
            continue;
        }
        const std::optional<QJsonObject> object = KeptFile::objectFor(file, *bytes, journal, { kEventsKey });
        if (!object)
            continue;
        const QJsonArray values = object->value(kEventsKey).toArray();
        QList<ActivityEvent> fromFile;
        fromFile.reserve(values.size());
        qsizetype refused = 0;
        qsizetype ahead = 0;
        for (const auto& value : std::as_const(values)) {
            try {
                const ActivityEvent event = eventFromKept(value.toObject());
                if (plausible(event, now)) {
                    fromFile.append(event);
                    ahead += event.end > now ? 1 : 0;
                    continue;
                }
            } catch (const std::exception&) { }
            ++refused;
        }
        if (ahead > 0)
            qCWarning(captureLog,
                "%lld of the events kept in %s end after the clock's time now: the clock was set back since "
                "they were kept, and they are taken in",
                static_cast<long long>(ahead), qUtf8Printable(file));
        // More than ever wait cannot all be taken in: the newest are, and the rest is a cut, not a
        // refusal.
        qsizetype cut = 0;
        if (fromFile.size() > waitingLimit) {
            std::stable_sort(
                fromFile.begin(), fromFile.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
            cut = fromFile.size() - waitingLimit;
            fromFile.remove(0, cut);
        }
        qCInfo(captureLog, "taking in %lld events kept at the last quit from %s",
            static_cast<long long>(fromFile.size()), qUtf8Printable(file));
        QStringList left;
        if (refused > 0)
            left.append(
                QStringLiteral("%1 of its %2 events are not ones this program keeps or could have recorded by now")
                    .arg(refused)
                    .arg(values.size()));
        if (cut > 0)
            left.append(
                QStringLiteral("%1 of its events are more than ever wait for the journal: the %2 oldest are cut")
                    .arg(values.size() - refused)
                    .arg(cut));
        if (!left.isEmpty())
            KeptFile::setAside(file, left.join(QStringLiteral("; ")));
        else
            found.taken.append({ file, hash });
        kept += fromFile;
    }
    if (kept.isEmpty())
        return found;
    // Two places may hold the same events (a quit that ended between writing one and removing
    // the other): each is taken once.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    std::unordered_set<ActivityEvent, EventHash> seen;
    seen.reserve(size_t(kept.size()));
    found.events.reserve(kept.size());
    for (const auto& event : std::as_const(kept))
        if (seen.insert(event).second)
            found.events.append(event);
    if (found.events.size() > waitingLimit) {
        qCWarning(captureLog, "more events were kept than ever wait: the %lld oldest are cut",
            static_cast<long long>(found.events.size() - waitingLimit));
        found.events.remove(0, found.events.size() - waitingLimit);
    }
    return found;
}

void JournalWriter::removeTaken(const QString& except)
{
    for (const auto& [file, hash] : std::as_const(m_taken))
        if (file != except)
            removeKept(file, hash);
    m_taken.clear();
}

bool JournalWriter::removeKept(const QString& file, const QByteArray& hash)
{
    if (::unlink(QFile::encodeName(file).constData()) == 0 || errno == ENOENT)
        return true;
    const int error = errno;
    remember(hash);
    qCWarning(captureLog,
        "the kept file %s cannot be removed (%s); its events are stored or deleted, so it is "
        "never taken in again",
        qUtf8Printable(file), std::strerror(error));
    return false;
}

void JournalWriter::remember(const QByteArray& hash)
{
    if (!m_memory || hash.isEmpty())
        return;
    QStringList remembered = SettingKeys::keptFilesTaken.read(*m_memory);
    const QString hex = QString::fromLatin1(hash.toHex());
    if (remembered.contains(hex))
        return;
    remembered.append(hex);
    // A few are plenty: each stands for a file the user was told to remove.
    constexpr qsizetype kept = 64;
    if (remembered.size() > kept)
        remembered.remove(0, remembered.size() - kept);
    SettingKeys::keptFilesTaken.write(*m_memory, remembered);
    m_memory->sync();
}

void JournalWriter::forget(const QByteArray& hash)
{
    if (!m_memory)
        return;
    QStringList remembered = SettingKeys::keptFilesTaken.read(*m_memory);
    if (remembered.removeAll(QString::fromLatin1(hash.toHex())) == 0)
        return;
    if (remembered.isEmpty())
        SettingKeys::keptFilesTaken.remove(*m_memory);
    else
        SettingKeys::keptFilesTaken.write(*m_memory, remembered);
}

QStringList JournalWriter::discard(const QDateTime& before)
{
    // What a reading under way finds was deleted too.
    if (m_reading.isValid()) {
        m_reading.waitForFinished();
        m_reading = {};
    }
    const qsizetype had = m_waiting.size();
    if (before.isValid())
        m_waiting.removeIf([&before](const ActivityEvent& event) { return event.start <= before; });
    else
        m_waiting.clear();
    if (had > m_waiting.size())
        qCInfo(captureLog, "all data deleted: %lld waiting events dropped",
            static_cast<long long>(had - m_waiting.size()));
    if (m_waiting.isEmpty()) {
        m_busySince.reset();
        m_failure.reset();
        m_reason.clear();
    }
    QStringList stayed;
    for (const QString& file : std::as_const(m_keptFiles)) {
        QString refusal;
        // Its hash is taken before it goes, for the memory of a file that stays.
        const std::optional<QByteArray> bytes = KeptFile::read(file, keptFileLimit, refusal);
        if (!bytes && refusal.isEmpty())
            continue; // nothing there
        if (!removeKept(file, bytes ? QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256) : QByteArray()))
            stayed.append(file);
    }
    m_taken.clear();
    return stayed;
}

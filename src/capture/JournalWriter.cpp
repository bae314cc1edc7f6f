#include "JournalWriter.h"

#include "capture/CaptureLog.h"
#include "core/EventStore.h"
#include "core/JournalError.h"
#include "core/Json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

const QString kJournalKey = QStringLiteral("journal");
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
        if (ms.isDouble())
            at = QDateTime::fromMSecsSinceEpoch(qint64(ms.toDouble()), QTimeZone::utc());
    };
    exact(QStringLiteral("startMs"), event.start);
    exact(QStringLiteral("endMs"), event.end);
    return event;
}

QString period(const QList<ActivityEvent>& events)
{
    return EventStore::storedDate(events.first().start) + QStringLiteral(" - ")
        + EventStore::storedDate(events.last().end);
}

} // namespace

void JournalWriter::write(EventStore* store, const QList<ActivityEvent>& events, const QDateTime& now)
{
    m_waiting += events;
    if (m_waiting.isEmpty() || !store)
        return;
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
                fail(CaptureStatus::Failure::busy,
                    QStringLiteral(
                        "다른 프로그램이 기록 파일을 잠그고 있습니다. 잠금이 풀리면 그동안의 기록을 저장합니다."));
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
        if (m_waiting.size() > waitingLimit) {
            qCWarning(captureLog, "the store takes nothing: dropping the %lld oldest unsaved events",
                static_cast<long long>(m_waiting.size() - waitingLimit));
            m_waiting.remove(0, m_waiting.size() - waitingLimit);
        }
        return;
    }
    if (m_busySince)
        qCInfo(captureLog, "the journal's lock is gone; the waiting events are stored");
    m_waiting.clear();
    m_busySince.reset();
    m_failure.reset();
    m_reason.clear();
    if (m_taken) {
        QFile::remove(m_keptFile);
        m_taken = false;
    }
}

void JournalWriter::fail(CaptureStatus::Failure failure, const QString& reason)
{
    m_failure = failure;
    m_reason = reason;
}

QString JournalWriter::keptFile(const QString& folder, const QString& journal)
{
    const QByteArray hash = QCryptographicHash::hash(
        QDir::cleanPath(QFileInfo(journal).absoluteFilePath()).toUtf8(), QCryptographicHash::Sha1);
    return folder + QStringLiteral("/tallyday-waiting-") + QString::fromLatin1(hash.toHex().left(16))
        + QStringLiteral(".json");
}

void JournalWriter::keepIn(const QString& folder, const QString& journal)
{
    m_journal = QDir::cleanPath(QFileInfo(journal).absoluteFilePath());
    m_keptFile = keptFile(folder, journal);
}

void JournalWriter::keepAside() const
{
    if (m_waiting.isEmpty() || m_keptFile.isEmpty())
        return;
    QJsonArray events;
    for (const auto& event : m_waiting)
        events.append(keptEvent(event));
    const QByteArray bytes = QJsonDocument(QJsonObject { { kJournalKey, m_journal }, { kEventsKey, events } })
                                 .toJson(QJsonDocument::Compact);
    QSaveFile out(m_keptFile);
    const bool kept = QDir().mkpath(QFileInfo(m_keptFile).path()) && out.open(QIODevice::WriteOnly)
        && out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && out.write(bytes) == bytes.size()
        && out.commit();
    if (kept)
        qCWarning(captureLog, "quitting while the journal takes nothing: %lld events kept in %s until the next start",
            static_cast<long long>(m_waiting.size()), qUtf8Printable(m_keptFile));
    else
        qCCritical(captureLog, "quitting while the journal takes nothing: %lld events of %s lost (%s: %s)",
            static_cast<long long>(m_waiting.size()), qUtf8Printable(period(m_waiting)), qUtf8Printable(m_keptFile),
            qUtf8Printable(out.errorString()));
}

void JournalWriter::takeIn()
{
    QFile in(m_keptFile);
    if (m_keptFile.isEmpty() || !in.exists())
        return;
    if (!in.open(QIODevice::ReadOnly)) {
        qCWarning(captureLog, "events kept at the last quit cannot be read from %s: %s", qUtf8Printable(m_keptFile),
            qUtf8Printable(in.errorString()));
        return;
    }
    QList<ActivityEvent> kept;
    try {
        const QJsonObject object = Json::parseObject(in.read(64 * 1024 * 1024));
        if (Json::requireString(object, kJournalKey) != m_journal)
            return;
        for (const auto& value : Json::requireArray(object, kEventsKey))
            kept.append(eventFromKept(value.toObject()));
    } catch (const std::exception& error) {
        qCWarning(captureLog, "events kept at the last quit are unreadable in %s, left there: %s",
            qUtf8Printable(m_keptFile), error.what());
        return;
    }
    qCInfo(captureLog, "taking in %lld events kept at the last quit", static_cast<long long>(kept.size()));
    m_waiting = kept + m_waiting;
    m_taken = true;
}

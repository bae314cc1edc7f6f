#include "WaitingEdits.h"

#include "capture/CaptureLog.h"
#include "capture/JournalWriter.h"
#include "capture/KeptFile.h"
#include "core/Json.h"
#include "core/SentenceError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

const QString kLogsKey = QStringLiteral("logs");
const QString kReportsKey = QStringLiteral("reports");
const QString kLogKey = QStringLiteral("log");
const QString kBaseKey = QStringLiteral("base");
const QString kBaseKnownKey = QStringLiteral("baseKnown");
const QString kConfirmAtKey = QStringLiteral("confirmAtMs");

bool isDayKey(const QString& day)
{
    return QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).isValid();
}

QJsonObject logToJson(const WaitingLog& waiting)
{
    QJsonObject object { { kLogKey, waiting.log.toJson() }, { kBaseKnownKey, waiting.baseKnown } };
    if (waiting.base)
        object.insert(kBaseKey, waiting.base->toJson());
    if (waiting.confirmAt)
        object.insert(kConfirmAtKey, double(waiting.confirmAt->toMSecsSinceEpoch()));
    return object;
}

// Throws DecodingError for anything but a waiting log of a real day.
WaitingLog logFromJson(const QJsonObject& object)
{
    WaitingLog waiting;
    waiting.log = DailyLog::fromJson(Json::requireObject(object, kLogKey));
    if (object.contains(kBaseKey))
        waiting.base = DailyLog::fromJson(Json::requireObject(object, kBaseKey));
    waiting.baseKnown = object.value(kBaseKnownKey).toBool();
    const QJsonValue confirmAt = object.value(kConfirmAtKey);
    if (confirmAt.isDouble()) {
        const double ms = confirmAt.toDouble();
        if (!(ms >= 0 && ms < 1e15))
            throw DecodingError(QStringLiteral("시각이 범위를 벗어났습니다"));
        waiting.confirmAt = QDateTime::fromMSecsSinceEpoch(qint64(ms), QTimeZone::utc());
    }
    if (!isDayKey(waiting.log.day) || (waiting.base && waiting.base->day != waiting.log.day))
        throw DecodingError(QStringLiteral("날짜가 올바르지 않습니다"));
    return waiting;
}

QString failureText(const std::exception& error)
{
    return shownText(error);
}

} // namespace

std::optional<DailyLog> WaitingLog::over(const std::optional<DailyLog>& stored) const
{
    DailyLog result = log;
    if (baseKnown) {
        if (stored != base)
            return std::nullopt;
    } else if (stored) {
        // Nothing of the stored log was seen when these lines were written: they come after it,
        // each once.
        result = *stored;
        QSet<QUuid> ids;
        QSet<QString> texts;
        for (const auto& item : std::as_const(stored->items)) {
            ids.insert(item.id);
            texts.insert(item.text);
        }
        for (const auto& item : log.items)
            if (!ids.contains(item.id) && !texts.contains(item.text))
                result.items.append(item);
    }
    if (confirmAt)
        result.confirmedAt = confirmAt;
    return result;
}

WaitingEdits::WaitingEdits(QObject* parent)
    : QObject(parent)
{ }

QString WaitingEdits::file(const QString& folder, const QString& journal)
{
    const QByteArray hash = QCryptographicHash::hash(
        QDir::cleanPath(QFileInfo(journal).absoluteFilePath()).toUtf8(), QCryptographicHash::Sha1);
    return folder + QStringLiteral("/tallyday-edits-") + QString::fromLatin1(hash.toHex().left(16))
        + QStringLiteral(".json");
}

void WaitingEdits::keepIn(const QString& journal, const QString& spare)
{
    m_journal = QDir::cleanPath(QFileInfo(journal).absoluteFilePath());
    m_files = { file(JournalWriter::keptFolderBeside(journal), journal) };
    if (!spare.isEmpty())
        m_files.append(file(spare, journal));
    takeIn();
}

std::optional<WaitingLog> WaitingEdits::log(const QString& day) const
{
    const auto found = m_logs.constFind(day);
    if (found == m_logs.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<SavedReport> WaitingEdits::report(const QString& weekID) const
{
    const auto found = m_reports.constFind(weekID);
    if (found == m_reports.constEnd())
        return std::nullopt;
    return *found;
}

void WaitingEdits::hold(const WaitingLog& log, const QString& reason)
{
    if (!reason.isEmpty())
        m_reason = reason;
    if (this->log(log.log.day) == log)
        return;
    m_logs.insert(log.log.day, log);
    writeAside();
    Q_EMIT logChanged(log.log.day);
}

void WaitingEdits::hold(const SavedReport& report, const QString& reason)
{
    if (!reason.isEmpty())
        m_reason = reason;
    if (this->report(report.weekID) == report)
        return;
    m_reports.insert(report.weekID, report);
    writeAside();
    Q_EMIT reportChanged(report.weekID);
}

bool WaitingEdits::storeInto(EventStore& store)
{
    if (isEmpty())
        return false;
    QList<std::pair<QString, bool>> storedLogs;
    QStringList storedReports;
    std::optional<CaptureStatus::Failure> failure;
    QString reason;
    const auto refused = [&](const std::exception& error) {
        failure = JournalWriter::failureOf(error);
        reason = failureText(error);
    };
    for (auto at = m_logs.begin(); at != m_logs.end() && !failure;) {
        try {
            const std::optional<DailyLog> result = at->over(store.log(at.key()));
            if (result)
                store.save(*result);
            else
                qCWarning(captureLog,
                    "the log of %s that waited for the journal gives way to one written there meanwhile by another "
                    "program",
                    qUtf8Printable(at.key()));
            storedLogs.append({ at.key(), !result });
            at = m_logs.erase(at);
        } catch (const std::exception& error) {
            refused(error);
        }
    }
    for (auto at = m_reports.begin(); at != m_reports.end() && !failure;) {
        try {
            store.save(*at);
            storedReports.append(at.key());
            at = m_reports.erase(at);
        } catch (const std::exception& error) {
            refused(error);
        }
    }
    m_failure = failure;
    m_reason = reason;
    if (storedLogs.isEmpty() && storedReports.isEmpty())
        return false;
    qCInfo(captureLog, "%lld daily logs and %lld weekly reports that waited for the journal went in",
        static_cast<long long>(storedLogs.size()), static_cast<long long>(storedReports.size()));
    writeAside();
    for (const auto& [day, gaveWay] : std::as_const(storedLogs)) {
        Q_EMIT logStored(day, gaveWay);
        Q_EMIT logChanged(day);
    }
    for (const QString& week : std::as_const(storedReports))
        Q_EMIT reportChanged(week);
    return true;
}

QByteArray WaitingEdits::bytes() const
{
    QJsonArray logs;
    for (const auto& waiting : m_logs)
        logs.append(logToJson(waiting));
    QJsonArray reports;
    for (const auto& report : m_reports)
        reports.append(report.toJson());
    return QJsonDocument(
        QJsonObject { { KeptFile::journalKey, m_journal }, { kLogsKey, logs }, { kReportsKey, reports } })
        .toJson(QJsonDocument::Compact);
}

void WaitingEdits::writeAside()
{
    if (m_files.isEmpty())
        return;
    if (isEmpty()) {
        for (const QString& file : std::as_const(m_files))
            if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT)
                qCWarning(captureLog, "the file of edits that waited for the journal, %s, cannot be removed: %s",
                    qUtf8Printable(file), std::strerror(errno));
        m_keptIn.clear();
        m_failures.clear();
        return;
    }
    const QByteArray bytes = this->bytes();
    QStringList failures;
    if (const QString file = KeptFile::writeFirst(m_files, bytes, failures); !file.isEmpty()) {
        if (m_keptIn != file)
            qCInfo(captureLog, "edits that wait for the journal are kept in %s", qUtf8Printable(file));
        m_keptIn = file;
        m_failures.clear();
        // An older copy at the other place would come back at the next start.
        for (const QString& other : std::as_const(m_files))
            if (other != file)
                ::unlink(QFile::encodeName(other).constData());
        return;
    }
    if (!m_keptIn.isEmpty() || m_failures.isEmpty())
        qCWarning(captureLog, "edits that wait for the journal can be kept nowhere; they live in memory only (%s)",
            qUtf8Printable(failures.join(QStringLiteral("; "))));
    m_keptIn.clear();
    m_failures = failures;
}

void WaitingEdits::takeIn()
{
    // Each place is read; a day or week found at both is taken from the later place, which is
    // written only when the first could not be.
    for (const QString& file : std::as_const(m_files)) {
        const std::optional<QByteArray> bytes = KeptFile::take(file, fileLimit);
        if (!bytes)
            continue;
        const std::optional<QJsonObject> object
            = KeptFile::objectFor(file, *bytes, m_journal, { kLogsKey, kReportsKey });
        if (!object)
            continue;
        QList<WaitingLog> logs;
        QList<SavedReport> reports;
        QStringList refused;
        for (const auto& value : object->value(kLogsKey).toArray()) {
            try {
                logs.append(logFromJson(value.toObject()));
            } catch (const std::exception& error) {
                refused.append(QString::fromUtf8(error.what()));
            }
        }
        for (const auto& value : object->value(kReportsKey).toArray()) {
            try {
                const SavedReport report = SavedReport::fromJson(value.toObject());
                if (report.weekID.isEmpty())
                    throw DecodingError(QStringLiteral("주가 없습니다"));
                reports.append(report);
            } catch (const std::exception& error) {
                refused.append(QString::fromUtf8(error.what()));
            }
        }
        for (const auto& waiting : std::as_const(logs))
            m_logs.insert(waiting.log.day, waiting);
        for (const auto& report : std::as_const(reports))
            m_reports.insert(report.weekID, report);
        qCInfo(captureLog, "taking in %lld daily logs and %lld weekly reports that waited for the journal from %s",
            static_cast<long long>(logs.size()), static_cast<long long>(reports.size()), qUtf8Printable(file));
        if (!refused.isEmpty())
            KeptFile::setAside(file, refused.join(QStringLiteral("; ")));
    }
    // One place holds them from now on.
    if (!isEmpty())
        writeAside();
}

void WaitingEdits::sayWhatStays() const
{
    if (isEmpty())
        return;
    QStringList what = m_logs.keys();
    what += m_reports.keys();
    if (!m_keptIn.isEmpty())
        qCWarning(captureLog,
            "quitting while the journal takes nothing: the edits of %s are kept in %s until the next start",
            qUtf8Printable(what.join(QStringLiteral(", "))), qUtf8Printable(m_keptIn));
    else if (!m_files.isEmpty())
        qCCritical(captureLog, "quitting while the journal takes nothing: the edits of %s are lost (%s)",
            qUtf8Printable(what.join(QStringLiteral(", "))), qUtf8Printable(m_failures.join(QStringLiteral("; "))));
    else
        qCWarning(captureLog,
            "quitting while the journal takes nothing: the edits of %s are lost with the journal in memory",
            qUtf8Printable(what.join(QStringLiteral(", "))));
}

void WaitingEdits::discard()
{
    if (isEmpty())
        return;
    const QStringList days = m_logs.keys();
    const QStringList weeks = m_reports.keys();
    m_logs.clear();
    m_reports.clear();
    m_failure.reset();
    m_reason.clear();
    writeAside();
    for (const QString& day : days)
        Q_EMIT logChanged(day);
    for (const QString& week : weeks)
        Q_EMIT reportChanged(week);
}

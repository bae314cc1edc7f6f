#include "WaitingEdits.h"

#include "capture/CaptureLog.h"
#include "capture/JournalWriter.h"
#include "capture/KeptFile.h"
#include "core/Json.h"
#include "core/SentenceError.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtConcurrentRun>

#include <algorithm>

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
const QString kOverUnreadableKey = QStringLiteral("overUnreadable");
const QString kReplacesKey = QStringLiteral("replacesRow");
// A waiting report is kept as the report it is, with its base beside it under keys of its own.
const QString kReportBaseKey = QStringLiteral("waitingBase");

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
    if (waiting.overUnreadable)
        object.insert(kOverUnreadableKey, true);
    if (waiting.replaces)
        object.insert(kReplacesKey, QString::fromUtf8(*waiting.replaces));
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
    waiting.overUnreadable = object.value(kOverUnreadableKey).toBool();
    if (const QJsonValue replaces = object.value(kReplacesKey); replaces.isString())
        waiting.replaces = replaces.toString().toUtf8();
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

QJsonObject reportToJson(const WaitingReport& waiting)
{
    QJsonObject object = waiting.saved.toJson();
    object.insert(kBaseKnownKey, waiting.baseKnown);
    if (waiting.base)
        object.insert(kReportBaseKey, waiting.base->toJson());
    return object;
}

// Throws DecodingError for anything but a waiting report of a week.
WaitingReport reportFromJson(const QJsonObject& object)
{
    WaitingReport waiting;
    waiting.saved = SavedReport::fromJson(object);
    if (waiting.saved.weekID.isEmpty())
        throw DecodingError(QStringLiteral("주가 없습니다"));
    if (object.contains(kReportBaseKey))
        waiting.base = WeeklyReport::fromJson(Json::requireObject(object, kReportBaseKey));
    waiting.baseKnown = object.value(kBaseKnownKey).toBool();
    return waiting;
}

QString failureText(const std::exception& error)
{
    return shownText(error);
}

} // namespace

DailyLog WaitingLog::over(const std::optional<DailyLog>& stored, bool* merged) const
{
    DailyLog result = log;
    if (stored && (!baseKnown || stored != base)) {
        // The stored log stays as it is, and the lines of this edit it lacks come after it, each
        // once. Nothing of it was seen when these lines were typed, or it changed since: a line the
        // user left as the edit's base had it is the stored log's to keep or drop.
        result = stored->withDistinctIds();
        QSet<QUuid> ids;
        for (const auto& item : std::as_const(result.items))
            ids.insert(item.id);
        // The base as the page edited it, each line with an id of its own as the page gives them
        // (a log an earlier version stored may repeat an id).
        const QList<LogItem> untouched = baseKnown && base ? base->withDistinctIds().items : QList<LogItem>();
        QHash<QUuid, LogItem> before;
        for (const auto& item : untouched)
            before.insert(item.id, item);
        for (const auto& item : log.items) {
            if (untouched.contains(item))
                continue;
            const auto same = std::find_if(result.items.begin(), result.items.end(),
                [&item](const LogItem& other) { return other.text == item.text; });
            if (same != result.items.end()) {
                // Only its status changed here, and the stored log still holds the line as the
                // base had it: the status goes in. Changed there too, the stored one stays.
                const auto was = before.constFind(item.id);
                if (was != before.constEnd() && was->text == item.text && was->status != item.status
                    && same->status == was->status)
                    same->status = item.status;
                continue;
            }
            // A line the stored log holds in another wording (edited here, and changed there or
            // never seen) stays twice: the copy that comes after gets an id of its own, so that
            // deleting or editing one leaves the other alone, and no line takes the id another
            // line has on the page.
            LogItem added = item;
            if (ids.contains(added.id))
                added.id = QUuid::createUuid();
            ids.insert(added.id);
            result.items.append(added);
        }
    }
    result = result.withDistinctIds();
    if (confirmAt)
        result.confirmedAt = confirmAt;
    if (merged) {
        DailyLog mine = log.withDistinctIds();
        if (confirmAt)
            mine.confirmedAt = confirmAt;
        *merged = result != mine;
    }
    return result;
}

SavedReport WaitingReport::over(const std::optional<SavedReport>& stored, bool* merged) const
{
    SavedReport result = saved;
    if (stored && (!baseKnown || stored->report != base)) {
        result.report = stored->report;
        if (result.report.title.trimmed().isEmpty())
            result.report.title = saved.report.title;
        const auto sectionOf = [](const std::optional<WeeklyReport>& report, const QString& header) {
            if (report)
                for (const auto& section : report->sections)
                    if (section.header == header)
                        return section.items;
            return QStringList();
        };
        for (const auto& section : saved.report.sections) {
            const QStringList untouched = baseKnown ? sectionOf(base, section.header) : QStringList();
            auto into = std::find_if(result.report.sections.begin(), result.report.sections.end(),
                [&section](const auto& other) { return other.header == section.header; });
            if (into == result.report.sections.end()) {
                WeeklyReport::Section added = section;
                added.items.removeIf([&untouched](const QString& item) { return untouched.contains(item); });
                if (!added.items.isEmpty())
                    result.report.sections.append(added);
                continue;
            }
            for (const QString& item : section.items)
                if (!into->items.contains(item) && !untouched.contains(item))
                    into->items.append(item);
        }
        if (!result.copiedAt)
            result.copiedAt = stored->copiedAt;
    }
    if (merged)
        *merged = result.report != saved.report;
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

void WaitingEdits::keepIn(const QString& journal, const QStringList& spares)
{
    m_journal = QDir::cleanPath(QFileInfo(journal).absoluteFilePath());
    m_files = { file(JournalWriter::keptFolderBeside(journal), journal) };
    for (const QString& spare : spares)
        if (!spare.isEmpty() && !m_files.contains(file(spare, journal)))
            m_files.append(file(spare, journal));
    // A large file takes long to read and decode: the window does not wait for it.
    m_reading = QtConcurrent::run(&WaitingEdits::readFiles, m_files, m_journal);
    auto* watcher = new QFutureWatcher<Found>(this);
    connect(watcher, &QFutureWatcher<Found>::finished, this, [this, watcher] {
        watcher->deleteLater();
        finishReading();
    });
    watcher->setFuture(m_reading);
}

std::optional<WaitingLog> WaitingEdits::log(const QString& day) const
{
    const auto found = m_logs.constFind(day);
    if (found == m_logs.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<WaitingReport> WaitingEdits::report(const QString& weekID) const
{
    const auto found = m_reports.constFind(weekID);
    if (found == m_reports.constEnd())
        return std::nullopt;
    return *found;
}

void WaitingEdits::hold(const WaitingLog& log, const QString& reason)
{
    finishReading();
    if (!reason.isEmpty())
        m_reason = reason;
    if (this->log(log.log.day) == log)
        return;
    m_logs.insert(log.log.day, log);
    writeAside();
    Q_EMIT logChanged(log.log.day);
}

void WaitingEdits::hold(const WaitingReport& report, const QString& reason)
{
    finishReading();
    if (!reason.isEmpty())
        m_reason = reason;
    if (this->report(report.saved.weekID) == report)
        return;
    m_reports.insert(report.saved.weekID, report);
    writeAside();
    Q_EMIT reportChanged(report.saved.weekID);
}

bool WaitingEdits::storeInto(EventStore& store)
{
    finishReading();
    if (isEmpty())
        return false;
    QList<std::pair<QString, bool>> storedLogs;
    QList<std::pair<QString, bool>> storedReports;
    std::optional<CaptureStatus::Failure> failure;
    QString reason;
    // A stored row that cannot be read is never written over: its edit stays, and the others go
    // in. A journal that refuses the write refuses the rest too.
    const auto refused = [&](const QString& key, const std::exception& error) {
        if (dynamic_cast<const DecodingError*>(&error)) {
            if (!m_unreadable.contains(key))
                qCWarning(captureLog,
                    "the stored row of %s cannot be read (%s); what waits for it is not written over it",
                    qUtf8Printable(key), error.what());
            m_unreadable.insert(key);
            return;
        }
        failure = JournalWriter::failureOf(error);
        reason = failureText(error);
    };
    // Each edit goes in over what its row holds now, in a write of its own.
    QStringList kept;
    const auto storeEach = [&](auto& waiting, const char* what, QList<std::pair<QString, bool>>& stored) {
        for (auto at = waiting.begin(); at != waiting.end() && !failure;) {
            try {
                bool merged = false;
                const auto before = *at;
                if (!storeCopy(store, *at, merged)) {
                    if (!(*at == before))
                        kept.append(at.key());
                    ++at;
                    continue;
                }
                if (merged)
                    qCWarning(captureLog,
                        "the %s of %s that waited for the journal went in after the one stored there meanwhile", what,
                        qUtf8Printable(at.key()));
                stored.append({ at.key(), merged });
                m_unreadable.remove(at.key());
                m_rewritten.remove(at.key());
                at = waiting.erase(at);
            } catch (const std::exception& error) {
                refused(at.key(), error);
                ++at;
            }
        }
    };
    storeEach(m_logs, "log", storedLogs);
    storeEach(m_reports, "report", storedReports);
    m_failure = failure;
    m_reason = reason;
    if (!kept.isEmpty()) {
        writeAside();
        for (const QString& day : std::as_const(kept))
            Q_EMIT logChanged(day);
    }
    if (storedLogs.isEmpty() && storedReports.isEmpty())
        return false;
    qCInfo(captureLog, "%lld daily logs and %lld weekly reports that waited for the journal went in",
        static_cast<long long>(storedLogs.size()), static_cast<long long>(storedReports.size()));
    writeAside();
    for (const auto& [day, merged] : std::as_const(storedLogs)) {
        Q_EMIT logStored(day, merged);
        Q_EMIT logChanged(day);
    }
    for (const auto& [week, merged] : std::as_const(storedReports)) {
        Q_EMIT reportStored(week, merged);
        Q_EMIT reportChanged(week);
    }
    return true;
}

bool WaitingEdits::storeCopy(EventStore& store, WaitingLog& waiting, bool& merged)
{
    std::optional<DailyLog> stored;
    try {
        stored = store.log(waiting.log.day);
    } catch (const DecodingError&) {
        if (!waiting.overUnreadable)
            throw;
        merged = false;
        return replaceUnreadable(store, waiting);
    }
    store.save(waiting.over(stored, &merged));
    return true;
}

bool WaitingEdits::storeCopy(EventStore& store, WaitingReport& waiting, bool& merged)
{
    store.save(waiting.over(store.report(waiting.saved.weekID), &merged));
    return true;
}

QString WaitingEdits::replacedFolderBeside(const QString& journal)
{
    return QFileInfo(journal).absolutePath() + QStringLiteral("/replaced");
}

bool WaitingEdits::replaceUnreadable(EventStore& store, WaitingLog& waiting)
{
    const QString day = waiting.log.day;
    const std::optional<StoredLogRow> row = store.logRow(day);
    if (!row) {
        // Gone meanwhile: nothing is replaced.
        store.save(waiting.over(std::nullopt));
        return true;
    }
    // The choice was made over the row the page showed; a row written since is another one, which
    // the user has not seen: it stays, and the page asks again.
    const auto rewritten = [&] {
        qCWarning(captureLog,
            "the stored log of %s was written over after the user chose to replace it; it stays as it is, "
            "and the choice is asked again",
            qUtf8Printable(day));
        waiting.overUnreadable = false;
        waiting.replaces.reset();
        m_rewritten.insert(day);
        m_unreadable.insert(day);
        return false;
    };
    const QByteArray bytes = row->bytes();
    if (waiting.replaces && *waiting.replaces != bytes)
        return rewritten();
    // What is replaced is never lost: the row is kept as it was, in a file of its own beside the
    // journal, before anything is written over it. A journal in memory has no such place, and
    // nothing of it outlives the program anyway.
    QString keptIn;
    if (!m_journal.isEmpty()) {
        const QString file = replacedFolderBeside(m_journal) + QStringLiteral("/daily-log-") + day + QLatin1Char('-')
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + QStringLiteral(".json");
        QStringList failures;
        keptIn = KeptFile::writeFirst({ file }, bytes, failures);
        if (keptIn.isEmpty()) {
            qCWarning(captureLog, "the stored log of %s cannot be kept aside (%s); it is not replaced yet",
                qUtf8Printable(day), qUtf8Printable(failures.join(QStringLiteral("; "))));
            m_unreadable.insert(day);
            return false;
        }
    }
    bool replaced = false;
    try {
        replaced = store.replaceLog(waiting.over(std::nullopt), *row);
    } catch (...) {
        // Refused: the row stays, and so would a copy of it at every try.
        if (!keptIn.isEmpty())
            QFile::remove(keptIn);
        throw;
    }
    if (!replaced) {
        if (!keptIn.isEmpty())
            QFile::remove(keptIn);
        return rewritten();
    }
    qCWarning(captureLog, "the stored log of %s that cannot be read is replaced by the user's lines, as chosen%s%s",
        qUtf8Printable(day), keptIn.isEmpty() ? "" : "; what it held is kept in ", qUtf8Printable(keptIn));
    m_replacedInto.insert(day, keptIn);
    m_rewritten.remove(day);
    return true;
}

void WaitingEdits::drop(const QString& day)
{
    finishReading();
    if (!m_logs.remove(day))
        return;
    m_unreadable.remove(day);
    m_rewritten.remove(day);
    writeAside();
    Q_EMIT logChanged(day);
}

QByteArray WaitingEdits::bytes() const
{
    QJsonArray logs;
    for (const auto& waiting : m_logs)
        logs.append(logToJson(waiting));
    QJsonArray reports;
    for (const auto& report : m_reports)
        reports.append(reportToJson(report));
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
            // A `waiting` that is not a folder holds no such file.
            if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT && errno != ENOTDIR)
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

WaitingEdits::Found WaitingEdits::readFiles(const QStringList& files, const QString& journal)
{
    // Each place is read, with what a killed write left beside it; a day or week found twice is
    // taken from the later file: the place written only when the first could not be, the newest
    // of a file and its leftovers.
    Found found;
    QStringList folders;
    for (const QString& file : files)
        if (const QString folder = QFileInfo(file).path(); !folders.contains(folder))
            folders.append(folder);
    for (const QString& folder : std::as_const(folders))
        KeptFile::dropOldSetAsideLinks(folder);
    for (const QString& file : KeptFile::withLeftovers(files)) {
        const std::optional<QByteArray> bytes = KeptFile::take(file, fileLimit);
        if (!bytes)
            continue;
        const std::optional<QJsonObject> object = KeptFile::objectFor(file, *bytes, journal, { kLogsKey, kReportsKey });
        if (!object)
            continue;
        qsizetype logs = 0;
        qsizetype reports = 0;
        QStringList refused;
        for (const auto& value : object->value(kLogsKey).toArray()) {
            try {
                found.logs.append(logFromJson(value.toObject()));
                ++logs;
            } catch (const std::exception& error) {
                refused.append(QString::fromUtf8(error.what()));
            }
        }
        for (const auto& value : object->value(kReportsKey).toArray()) {
            try {
                found.reports.append(reportFromJson(value.toObject()));
                ++reports;
            } catch (const std::exception& error) {
                refused.append(QString::fromUtf8(error.what()));
            }
        }
        qCInfo(captureLog, "taking in %lld daily logs and %lld weekly reports that waited for the journal from %s",
            static_cast<long long>(logs), static_cast<long long>(reports), qUtf8Printable(file));
        if (!refused.isEmpty())
            KeptFile::setAside(file, refused.join(QStringLiteral("; ")));
        else if (!files.contains(file))
            found.leftovers.append(file);
    }
    return found;
}

void WaitingEdits::finishReading()
{
    if (!m_reading.isValid())
        return;
    const Found found = m_reading.result();
    m_reading = {};
    QStringList days;
    QStringList weeks;
    for (const auto& waiting : found.logs) {
        m_logs.insert(waiting.log.day, waiting);
        days.append(waiting.log.day);
    }
    for (const auto& report : found.reports) {
        m_reports.insert(report.saved.weekID, report);
        weeks.append(report.saved.weekID);
    }
    if (isEmpty())
        return;
    // One place holds them from now on; what a killed write left goes once that place holds it.
    writeAside();
    if (!m_keptIn.isEmpty())
        for (const QString& leftover : found.leftovers)
            ::unlink(QFile::encodeName(leftover).constData());
    days.removeDuplicates();
    weeks.removeDuplicates();
    for (const QString& day : std::as_const(days))
        Q_EMIT logChanged(day);
    for (const QString& week : std::as_const(weeks))
        Q_EMIT reportChanged(week);
}

void WaitingEdits::sayWhatStays()
{
    finishReading();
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
    finishReading();
    m_rewritten.clear();
    m_replacedInto.clear();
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

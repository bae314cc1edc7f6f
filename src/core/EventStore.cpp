#include "EventStore.h"

#include "BetaStats.h"

#include "AppIdentity.h"
#include "Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSqlRecord>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kEventColumns = QStringLiteral(
    "\"start\", \"end\", \"kind\", \"appBundleID\", \"appName\", \"title\", \"projectHint\", \"externalID\"");

// The columns that tell one stretch (or note, or file change) from another, bar its end: the
// values of EventStore::sameStretch. The unary plus keeps SQLite off the unique index on
// externalID, where "IS NULL" would walk every recorded row (nearly all of them have none); the
// start index finds the few rows of one moment.
const QString kSame
    = QStringLiteral("\"start\" = ? AND \"kind\" = ? AND \"appBundleID\" IS ? AND \"appName\" IS ? AND \"title\" IS ? "
                     "AND \"projectHint\" IS ? AND +\"externalID\" IS NULL");

// Inserts an event unless a row of the same stretch ends as late or later.
const QString kInsertMissing
    = QStringLiteral("INSERT OR IGNORE INTO \"activity_event\" (%1) SELECT ?, ?, ?, ?, ?, ?, ?, ? WHERE NOT EXISTS "
                     "(SELECT 1 FROM \"activity_event\" WHERE %2 AND \"end\" >= ?)")
          .arg(kEventColumns, kSame);

// Deletes the rows of one stretch that end before the given end.
const QString kDropShorter = QStringLiteral("DELETE FROM \"activity_event\" WHERE %1 AND \"end\" < ?").arg(kSame);

QVariant textOrNull(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant(QMetaType(QMetaType::QString));
}

QVariant dateOrNull(const std::optional<QDateTime>& at)
{
    return at ? QVariant(EventStore::storedDate(*at)) : QVariant(QMetaType(QMetaType::QString));
}

DailyLog logFromRow(const QSqlQuery& query)
{
    DailyLog log;
    log.day = query.value(0).toString();
    log.items = DailyLog::itemsFromJson(Json::parseArray(query.value(1).toString().toUtf8()));
    if (!query.value(2).isNull())
        log.confirmedAt = EventStore::parseStoredDate(query.value(2).toString());
    return log;
}

QList<DailyLog> readLogs(QSqlQuery query)
{
    QList<DailyLog> logs;
    while (query.next())
        logs.append(logFromRow(query));
    return logs;
}

SavedReport reportFromRow(const QSqlQuery& query)
{
    SavedReport saved;
    saved.weekID = query.value(0).toString();
    saved.report = WeeklyReport::fromJson(Json::parseObject(query.value(1).toString().toUtf8()));
    if (!query.value(2).isNull())
        saved.copiedAt = EventStore::parseStoredDate(query.value(2).toString());
    if (!query.value(3).isNull())
        saved.draft = WeeklyReport::fromJson(Json::parseObject(query.value(3).toString().toUtf8()));
    if (!query.value(4).isNull())
        saved.profile = StyleProfile::fromJson(Json::parseObject(query.value(4).toString().toUtf8()));
    return saved;
}

QList<SavedReport> readReports(QSqlQuery query)
{
    QList<SavedReport> reports;
    while (query.next())
        reports.append(reportFromRow(query));
    return reports;
}

const QString kLogSelect = QStringLiteral("SELECT \"day\", \"items\", \"confirmedAt\" FROM \"daily_log\"");
const QString kReportSelect
    = QStringLiteral("SELECT \"weekID\", \"report\", \"copiedAt\", \"draft\", \"profile\" FROM \"weekly_report\"");

} // namespace

QJsonObject SavedReport::toJson() const
{
    QJsonObject object {
        { QStringLiteral("weekID"), weekID },
        { QStringLiteral("report"), report.toJson() },
    };
    if (copiedAt)
        object.insert(QStringLiteral("copiedAt"), Json::isoDate(*copiedAt));
    if (draft)
        object.insert(QStringLiteral("draft"), draft->toJson());
    if (profile)
        object.insert(QStringLiteral("profile"), profile->toJson());
    return object;
}

SavedReport SavedReport::fromJson(const QJsonObject& object)
{
    SavedReport saved;
    saved.weekID = Json::requireString(object, QStringLiteral("weekID"));
    saved.report = WeeklyReport::fromJson(Json::requireObject(object, QStringLiteral("report")));
    if (object.contains(QStringLiteral("copiedAt")))
        saved.copiedAt = Json::requireDate(object, QStringLiteral("copiedAt"));
    if (object.contains(QStringLiteral("draft")))
        saved.draft = WeeklyReport::fromJson(Json::requireObject(object, QStringLiteral("draft")));
    if (object.contains(QStringLiteral("profile")))
        saved.profile = StyleProfile::fromJson(Json::requireObject(object, QStringLiteral("profile")));
    return saved;
}

EventStore::EventStore(std::shared_ptr<DatabaseQueue> db)
    : m_db(std::move(db))
{
    const Migrator migrations = migrator();
    // A newer version's schema may need columns or rules this version does not fill in: writing
    // to it could drop or damage rows, so such a file is only read.
    const QStringList unknown = migrations.unknownIdentifiers(*m_db);
    if (!unknown.isEmpty()) {
        m_writeRefusal = QStringLiteral("더 새로운 버전이 만든 기록이라 이 버전에서는 쓰지 않습니다(모르는 변경: %1)")
                             .arg(unknown.join(QStringLiteral(", ")));
        qCWarning(storeLog, "%s", qUtf8Printable(*m_writeRefusal));
        m_db->reopenReadOnly();
        return;
    }
    // Only a file this version may write to is switched to the write-ahead log: the switch itself
    // is a change to the file.
    try {
        m_db->useWriteAheadLog();
        migrations.migrate(*m_db);
    } catch (const StoreError& error) {
        if (error.cause() != StoreError::Cause::readOnly)
            throw;
        qCWarning(storeLog, "the journal cannot be written: %s", error.what());
        refuseWritesToReadOnlyFile();
    }
}

// A file or data folder this program may not write to (a read-only mount, say): what is stored
// is still shown, and every write says why it cannot be made.
void EventStore::refuseWritesToReadOnlyFile()
{
    m_writeRefusal = QStringLiteral("데이터 폴더에 쓸 수 없습니다");
    m_refusalCause = StoreError::Cause::readOnly;
    m_db->reopenReadOnly();
}

void EventStore::checkWritable() const
{
    if (m_writeRefusal)
        throw StoreError(*m_writeRefusal, m_refusalCause);
}

Migrator EventStore::migrator()
{
    Migrator migrator;
    migrator.registerMigration(QStringLiteral("v1"),
        { QStringLiteral("CREATE TABLE \"activity_event\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                         "\"start\" DATETIME NOT NULL, \"end\" DATETIME NOT NULL, \"kind\" TEXT NOT NULL, "
                         "\"appBundleID\" TEXT, \"appName\" TEXT, \"title\" TEXT, \"projectHint\" TEXT)"),
            QStringLiteral("CREATE INDEX \"activity_event_on_start\" ON \"activity_event\"(\"start\")") });
    migrator.registerMigration(QStringLiteral("v2-externalID"),
        { QStringLiteral("ALTER TABLE \"activity_event\" ADD COLUMN \"externalID\" TEXT"),
            QStringLiteral(
                "CREATE UNIQUE INDEX \"activity_event_externalID\" ON \"activity_event\"(\"externalID\")") });
    migrator.registerMigration(QStringLiteral("v3-dailyLog"),
        { QStringLiteral("CREATE TABLE \"daily_log\" (\"day\" TEXT PRIMARY KEY, \"items\" TEXT NOT NULL, "
                         "\"confirmedAt\" DATETIME)") });
    migrator.registerMigration(QStringLiteral("v4-weeklyReport"),
        { QStringLiteral("CREATE TABLE \"weekly_report\" (\"weekID\" TEXT PRIMARY KEY, \"report\" TEXT NOT NULL, "
                         "\"copiedAt\" DATETIME)") });
    migrator.registerMigration(QStringLiteral("v5-reportDraft"),
        { QStringLiteral("ALTER TABLE \"weekly_report\" ADD COLUMN \"draft\" TEXT") });
    migrator.registerMigration(QStringLiteral("v6-reportProfile"),
        { QStringLiteral("ALTER TABLE \"weekly_report\" ADD COLUMN \"profile\" TEXT") });
    migrator.registerMigration(QStringLiteral("v7-agentInboxPosition"),
        { QStringLiteral("CREATE TABLE \"agent_inbox_position\" (\"id\" INTEGER PRIMARY KEY CHECK (\"id\" = 1), "
                         "\"inode\" INTEGER NOT NULL, \"size\" INTEGER NOT NULL, \"modified\" INTEGER NOT NULL, "
                         "\"offset\" INTEGER NOT NULL)") });
    return migrator;
}

QString EventStore::standardDirectory()
{
    static const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QLatin1Char('/') + AppIdentity::identifier();
    return folder;
}

namespace {

// The folder the launch settled on; read from workers too.
struct SettledDirectory {
    std::mutex mutex;
    QString folder;
};

SettledDirectory& settledDirectory()
{
    static SettledDirectory settled;
    return settled;
}

} // namespace

QString EventStore::directory()
{
    SettledDirectory& settled = settledDirectory();
    {
        const std::lock_guard lock(settled.mutex);
        if (!settled.folder.isEmpty())
            return settled.folder;
    }
    return standardDirectory();
}

void EventStore::settleDirectory(const QString& folder)
{
    SettledDirectory& settled = settledDirectory();
    const std::lock_guard lock(settled.mutex);
    settled.folder = folder;
}

QString EventStore::databasePath()
{
    return directory() + QStringLiteral("/tallyday.sqlite");
}

EventStore EventStore::open(std::optional<int> busyWaitMs)
{
    // The folder is made, and checked to be the user's alone, by whoever opens the journal first.
    if (!QFileInfo(directory()).isDir())
        throw StoreError(QStringLiteral("데이터 폴더가 없습니다: %1").arg(directory()));
    return open(databasePath(), busyWaitMs);
}

void EventStore::refuseWhatIsNotOurs(const QString& databaseFile)
{
    // A link put at the journal's name would have the program write its tables into whatever it
    // points to, another program's database among them.
    struct stat info { };
    if (::lstat(QFile::encodeName(databaseFile).constData(), &info) != 0)
        return;
    if (S_ISLNK(info.st_mode))
        throw StoreError(QStringLiteral("기록 파일 자리에 링크가 있어 열지 않습니다: %1").arg(databaseFile),
            StoreError::Cause::other);
    // Another user's file there is theirs, whatever it holds: written to, it would take their
    // database's place or hand them the journal. It stays untouched until it is moved away.
    if (info.st_uid != ::geteuid())
        // The path stands on a line of its own, so that no wrap breaks it; what to do follows.
        throw StoreError(QStringLiteral("기록 파일 자리에 다른 사용자의 파일이 있어 열지 않습니다:\n%1\n그 파일을 다른 "
                                        "곳으로 옮기거나 이 사용자의 것으로 돌려 주세요(sudo chown). 옮기면 새 기록 "
                                        "파일로 시작하고, 그동안의 기록은 옮긴 파일에 남습니다.")
                             .arg(databaseFile),
            StoreError::Cause::other, QStringLiteral("owned by uid %1").arg(info.st_uid));
}

EventStore EventStore::open(const QString& databaseFile, std::optional<int> busyWaitMs)
{
    refuseWhatIsNotOurs(databaseFile);
    // A second store beside the one another thread holds would, at its close, end every other
    // connection's reads on the file for a while before folding the log back: where a store holds
    // the file, this opening is a connection beside it, whoever asks.
    if (DatabaseQueue::logKeptElsewhere(databaseFile)) {
        qCDebug(storeLog, "a store holds %s on another thread: opening beside it", qUtf8Printable(databaseFile));
        return openBeside(databaseFile, busyWaitMs);
    }
    const bool existed = QFile::exists(databaseFile);
    auto queue = DatabaseQueue::open(databaseFile, busyWaitMs);
    if (!existed)
        QFile::setPermissions(databaseFile, QFile::ReadOwner | QFile::WriteOwner);
    EventStore store(std::move(queue));
    // Writing needs the file and, for its journal, the folder; with either read-only the file is
    // only read, and says so before the first stretch is lost.
    const auto writable = [](const QString& path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; };
    if (!store.m_writeRefusal && (!writable(databaseFile) || !writable(QFileInfo(databaseFile).absolutePath()))) {
        qCWarning(storeLog, "the journal or its folder is read-only: %s", qUtf8Printable(databaseFile));
        store.refuseWritesToReadOnlyFile();
    }
    return store;
}

EventStore EventStore::openForReading(const QString& databaseFile, std::optional<int> busyWait)
{
    // Opening must not create a file that the main store has not made.
    if (!QFile::exists(databaseFile))
        throw StoreError(QStringLiteral("기록 파일이 없습니다: %1").arg(databaseFile));
    refuseWhatIsNotOurs(databaseFile);
    return EventStore(DatabaseQueue::open(databaseFile, busyWait), ReadingOnly {});
}

EventStore::EventStore(std::shared_ptr<DatabaseQueue> db, ReadingOnly)
    : m_db(std::move(db))
    , m_writeRefusal(QStringLiteral("읽기 전용 연결입니다"))
{ }

EventStore EventStore::openBeside(const QString& databaseFile, std::optional<int> busyWait)
{
    // Opening must not create a file that the main store has not made.
    if (!QFile::exists(databaseFile))
        throw StoreError(QStringLiteral("기록 파일이 없습니다: %1").arg(databaseFile));
    refuseWhatIsNotOurs(databaseFile);
    EventStore store(DatabaseQueue::open(databaseFile, busyWait), ReadingOnly {});
    store.m_writeRefusal.reset();
    // A newer version's schema is only read, as the main store reads it.
    if (const QStringList unknown = migrator().unknownIdentifiers(*store.m_db); !unknown.isEmpty())
        store.m_writeRefusal
            = QStringLiteral("더 새로운 버전이 만든 기록이라 이 버전에서는 쓰지 않습니다(모르는 변경: %1)")
                  .arg(unknown.join(QStringLiteral(", ")));
    return store;
}

EventStore EventStore::inMemory()
{
    return EventStore(DatabaseQueue::inMemory());
}

QString EventStore::storedDate(const QDateTime& at)
{
    // Written by hand from the milliseconds since the epoch: every stored event needs two of
    // these, and the generic formatter with its zone conversion dominated a write.
    if (!at.isValid())
        return at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const qint64 ms = at.toMSecsSinceEpoch();
    constexpr qint64 msPerDay = 86'400'000;
    qint64 days = ms / msPerDay;
    qint64 rest = ms % msPerDay;
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const qint64 shifted = days + 719468;
    const qint64 era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const qint64 dayOfEra = shifted - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 0 || year > 9999)
        return at.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));

    char16_t text[23];
    const auto put = [&text](int from, int length, qint64 value) {
        for (int i = from + length - 1; i >= from; --i) {
            text[i] = char16_t(u'0' + value % 10);
            value /= 10;
        }
    };
    put(0, 4, year);
    text[4] = u'-';
    put(5, 2, month);
    text[7] = u'-';
    put(8, 2, day);
    text[10] = u' ';
    put(11, 2, rest / 3'600'000);
    text[13] = u':';
    put(14, 2, rest / 60'000 % 60);
    text[16] = u':';
    put(17, 2, rest / 1000 % 60);
    text[19] = u'.';
    put(20, 3, rest % 1000);
    return QString(reinterpret_cast<const QChar*>(text), 23);
}

namespace {

DecodingError unreadableDate(const QString& text)
{
    return DecodingError(QStringLiteral("날짜 \"%1\"을(를) 읽을 수 없습니다").arg(text));
}

// The texts of one column of a native read. A day's rows name a handful of applications and
// projects over and over: the last few distinct values are kept and shared, so most rows take
// no new string (and the day's list holds each name once).
class TextColumn {
public:
    explicit TextColumn(int column)
        : m_column(column)
    { }

    // None for SQL NULL.
    std::optional<QString> read(sqlite3_stmt* statement)
    {
        // SQLite answers no text for NULL only (an empty text is an empty string).
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, m_column));
        if (!text)
            return std::nullopt;
        const int size = sqlite3_column_bytes(statement, m_column);
        for (int i = 0; i < m_filled; ++i) {
            const Seen& seen = m_seen[i];
            if (seen.bytes.size() == size && std::memcmp(seen.bytes.constData(), text, size_t(size)) == 0)
                return seen.text;
        }
        Seen& slot = m_seen[m_next];
        m_next = (m_next + 1) % kKept;
        m_filled = std::max(m_filled, m_next == 0 ? kKept : m_next);
        slot.bytes = QByteArray(text, size);
        slot.text = QString::fromUtf8(slot.bytes);
        return slot.text;
    }

private:
    static constexpr int kKept = 8;
    struct Seen {
        QByteArray bytes;
        QString text;
    };
    int m_column;
    std::array<Seen, kKept> m_seen {};
    int m_next = 0;
    int m_filled = 0;
};

// A title or an external id: mostly different on every row, so not kept.
std::optional<QString> nativeText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

// "yyyy-MM-dd HH:mm:ss.SSS" (or SQLite's own form without milliseconds), read as UTC: the UTF-8
// bytes of a native read or the text of a Qt one. Invalid when the text is not of that form or
// names no real moment. Parsed by hand straight into milliseconds since the epoch: a heavy day holds
// thousands of rows and the generic parsers dominated its read.
template <typename Char> QDateTime parseDate(const Char* text, qsizetype size)
{
    if (size != 19 && size != 23)
        return {};
    const auto at = [text](int i) { return char16_t(text[i]); };
    bool ok = true;
    const auto number = [&](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i) {
            const char16_t c = at(i);
            if (c < u'0' || c > u'9')
                ok = false;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    if (at(4) != u'-' || at(7) != u'-' || (at(10) != u' ' && at(10) != u'T') || at(13) != u':' || at(16) != u':')
        return {};
    if (size == 23 && at(19) != u'.')
        return {};
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    const int millis = size == 23 ? number(20, 3) : 0;
    if (!ok || year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return {};
    static constexpr int kMonthDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return {};
    // Days since 1970-01-01 from the civil date (proleptic Gregorian calendar).
    const int y = month <= 2 ? year - 1 : year;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const qint64 days = era * 146097 + dayOfEra - 719468;
    const qint64 ms = ((days * 24 + hour) * 60 + minute) * 60'000 + second * 1000 + millis;
    // The plain UTC spec, not a UTC zone object: every later conversion of a stored moment then
    // skips the time-zone machinery, which dominated reading and summing a heavy week.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QDateTime nativeDate(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text)
        throw DecodingError(QStringLiteral("날짜 칸이 비어 있습니다"));
    const int size = sqlite3_column_bytes(statement, column);
    const QDateTime at = parseDate(text, size);
    if (!at.isValid())
        throw unreadableDate(QString::fromUtf8(text, size));
    return at;
}

// Steps through `sql`, a SELECT of kEventColumns, with `bound` as its parameters' texts and then
// `numbers` as the next ones, and hands each row's event to `take`; a kind this version does not
// know (a newer version's) hides that row only. `eachRow`, when given, sees every row's statement
// first, hidden ones too (a paged read follows the rowid it selects after the columns). A row whose
// times cannot be read fails the read, unless `skip` is given: then it hears why and the row is left
// out. The rows are read through SQLite's own interface, as UTF-8: a day holds thousands of them.
template <typename Take, typename EachRow = std::nullptr_t, typename Skip = std::nullptr_t>
void readEventRows(DatabaseQueue& db, const QString& sql, const QList<QByteArray>& bound, Take&& take,
    const QList<qint64>& numbers = {}, EachRow eachRow = nullptr, Skip skip = nullptr)
{
    sqlite3_stmt* statement = db.nativeStatement(sql);
    struct Reset {
        sqlite3_stmt* statement;
        ~Reset()
        {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } reset { statement };
    int code = SQLITE_OK;
    for (qsizetype i = 0; i < bound.size() && code == SQLITE_OK; ++i)
        code = sqlite3_bind_text(statement, int(i) + 1, bound[i].constData(), int(bound[i].size()), SQLITE_STATIC);
    for (qsizetype i = 0; i < numbers.size() && code == SQLITE_OK; ++i)
        code = sqlite3_bind_int64(statement, int(bound.size() + i) + 1, numbers[i]);
    if (code != SQLITE_OK)
        throw db.nativeError(code);
    TextColumn bundles(3), names(4), projects(6);
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        if constexpr (!std::is_same_v<EachRow, std::nullptr_t>)
            eachRow(statement);
        const auto kind = ActivityEvent::kindFromWord(QByteArrayView(
            reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)), sqlite3_column_bytes(statement, 2)));
        if (!kind)
            continue;
        ActivityEvent event;
        if constexpr (std::is_same_v<Skip, std::nullptr_t>) {
            event.start = nativeDate(statement, 0);
            event.end = nativeDate(statement, 1);
        } else {
            try {
                event.start = nativeDate(statement, 0);
                event.end = nativeDate(statement, 1);
            } catch (const DecodingError& error) {
                skip(error);
                continue;
            }
        }
        event.kind = *kind;
        event.appBundleID = bundles.read(statement);
        event.appName = names.read(statement);
        event.title = nativeText(statement, 5);
        event.projectHint = projects.read(statement);
        event.externalID = nativeText(statement, 7);
        take(std::move(event));
    }
    if (code != SQLITE_DONE)
        throw db.nativeError(code);
}

} // namespace

QDateTime EventStore::parseStoredDate(const QString& text)
{
    const QDateTime at = parseDate(text.utf16(), text.size());
    if (!at.isValid())
        throw unreadableDate(text);
    return at;
}

QList<ActivityEvent> EventStore::events(const QDateTime& at, const QTimeZone& zone) const
{
    const QDate day = at.toTimeZone(zone).date();
    const QByteArray from = storedDate(day.startOfDay(zone)).toLatin1();
    const QByteArray to = storedDate(day.addDays(1).startOfDay(zone)).toLatin1();
    static const QString sql
        = QStringLiteral("SELECT %1 FROM \"activity_event\" WHERE \"start\" >= ? AND \"start\" < ? ORDER BY \"start\"")
              .arg(kEventColumns);
    return m_db->read([&](QSqlDatabase&) {
        QList<ActivityEvent> events;
        int skipped = 0;
        readEventRows(
            *m_db, sql, { from, to }, [&events](ActivityEvent&& event) { events.append(std::move(event)); }, {},
            nullptr,
            [&](const DecodingError& error) {
                if (skipped++ == 0)
                    qCWarning(storeLog, "a stored event of %s is left out: %s",
                        qUtf8Printable(day.toString(Qt::ISODate)), qUtf8Printable(error.description()));
            });
        if (skipped > 1)
            qCWarning(storeLog, "%d stored events of %s are left out in all", skipped,
                qUtf8Printable(day.toString(Qt::ISODate)));
        return events;
    });
}

QList<ActivityEvent> EventStore::events(ActivityEvent::Kind kind, const QDateTime& from, const QDateTime& to) const
{
    static const QString sql
        = QStringLiteral("SELECT %1 FROM \"activity_event\" WHERE \"start\" >= ? AND \"start\" < ? "
                         "AND \"kind\" = ? ORDER BY \"start\"")
              .arg(kEventColumns);
    return m_db->read([&](QSqlDatabase&) {
        QList<ActivityEvent> events;
        int skipped = 0;
        readEventRows(
            *m_db, sql,
            { storedDate(from).toLatin1(), storedDate(to).toLatin1(), ActivityEvent::word(kind).toLatin1() },
            [&events](ActivityEvent&& event) { events.append(std::move(event)); }, {}, nullptr,
            [&](const DecodingError& error) {
                if (skipped++ == 0)
                    qCWarning(storeLog, "a stored %s event is left out: %s", qUtf8Printable(ActivityEvent::word(kind)),
                        qUtf8Printable(error.description()));
            });
        return events;
    });
}

void EventStore::append(const QList<ActivityEvent>& events)
{
    append(events, false);
}

void EventStore::appendMissing(const QList<ActivityEvent>& events)
{
    append(events, true);
}

void EventStore::append(const QList<ActivityEvent>& events, bool onlyMissing)
{
    if (events.isEmpty())
        return;
    checkWritable();
    QList<OpenRow> left = *m_openRows;
    m_db->write([&](QSqlDatabase&) {
        left = dropOpenRows(events, false);
        insertEvents(events, onlyMissing);
    });
    *m_openRows = left;
    announce(events);
}

void EventStore::keepOpen(const QList<ActivityEvent>& open)
{
    if (open.isEmpty() && m_openRows->isEmpty())
        return;
    checkWritable();
    static const QString sql
        = QStringLiteral("INSERT INTO \"activity_event\" (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?)").arg(kEventColumns);
    QList<OpenRow> kept;
    m_db->write([&](QSqlDatabase&) {
        dropOpenRows({}, true);
        for (const auto& event : open) {
            // A journal put back from a copy may hold the stretch as it stood then.
            dropShorter(event);
            const qint64 row = m_db->kept(sql,
                { storedDate(event.start), storedDate(event.end), ActivityEvent::word(event.kind),
                    textOrNull(event.appBundleID), textOrNull(event.appName), textOrNull(event.title),
                    textOrNull(event.projectHint), textOrNull(event.externalID) },
                [](QSqlQuery& query) { return query.lastInsertId().toLongLong(); });
            kept.append({ row, event.kind, event.start });
        }
    });
    *m_openRows = kept;
}

QList<EventStore::OpenRow> EventStore::dropOpenRows(const QList<ActivityEvent>& closed, bool all)
{
    static const QString sql = QStringLiteral("DELETE FROM \"activity_event\" WHERE \"id\" = ?");
    QList<OpenRow> left;
    for (const OpenRow& open : std::as_const(*m_openRows)) {
        const bool replaced = all || std::any_of(closed.begin(), closed.end(), [&open](const ActivityEvent& event) {
            return event.kind == open.kind && event.start == open.start;
        });
        if (replaced)
            m_db->kept(sql, { open.row }, [](QSqlQuery&) {});
        else
            left.append(open);
    }
    return left;
}

void EventStore::append(const QList<ActivityEvent>& events, const AgentInboxPosition& takenUpTo)
{
    checkWritable();
    m_db->write([&](QSqlDatabase& db) {
        insertEvents(events);
        DatabaseQueue::run(db,
            QStringLiteral("INSERT OR REPLACE INTO \"agent_inbox_position\" (\"id\", \"inode\", \"size\", "
                           "\"modified\", \"offset\") VALUES (1, ?, ?, ?, ?)"),
            { qint64(takenUpTo.inode), takenUpTo.size, takenUpTo.modified, takenUpTo.offset });
    });
    announce(events);
}

void EventStore::announce(const QList<ActivityEvent>& events)
{
    if (events.isEmpty())
        return;
    const auto [first, last] = std::minmax_element(
        events.begin(), events.end(), [](const ActivityEvent& a, const ActivityEvent& b) { return a.start < b.start; });
    Q_EMIT changes().eventsChanged(first->start, last->start);
}

std::optional<AgentInboxPosition> EventStore::agentInboxPosition() const
{
    return m_db->read([](QSqlDatabase& db) -> std::optional<AgentInboxPosition> {
        auto query = DatabaseQueue::run(db,
            QStringLiteral(
                "SELECT \"inode\", \"size\", \"modified\", \"offset\" FROM \"agent_inbox_position\" WHERE \"id\" = 1"));
        if (!query.next())
            return std::nullopt;
        return AgentInboxPosition { quint64(query.value(0).toLongLong()), query.value(1).toLongLong(),
            query.value(2).toLongLong(), query.value(3).toLongLong() };
    });
}

QStringList EventStore::stretchLookups()
{
    return { kDropShorter, kInsertMissing };
}

QVariantList EventStore::sameStretch(const ActivityEvent& event)
{
    return { storedDate(event.start), ActivityEvent::word(event.kind), textOrNull(event.appBundleID),
        textOrNull(event.appName), textOrNull(event.title), textOrNull(event.projectHint) };
}

void EventStore::dropShorter(const ActivityEvent& event)
{
    m_db->kept(kDropShorter, sameStretch(event) + QVariantList { storedDate(event.end) }, [](QSqlQuery&) {});
}

void EventStore::insertEvents(const QList<ActivityEvent>& events, bool onlyMissing)
{
    // With `onlyMissing`, what this program records goes in once: a row of the same stretch that
    // ends earlier (kept open by a run that died, or in a journal put back from a copy) gives way
    // to it, and one that ends as late or later is already the event. External ids are unique by
    // themselves.
    static const QString plain
        = QStringLiteral("INSERT OR IGNORE INTO \"activity_event\" (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
              .arg(kEventColumns);
    for (const auto& event : events) {
        const QVariantList identity = sameStretch(event);
        const QVariantList row { storedDate(event.start), storedDate(event.end), ActivityEvent::word(event.kind),
            textOrNull(event.appBundleID), textOrNull(event.appName), textOrNull(event.title),
            textOrNull(event.projectHint), textOrNull(event.externalID) };
        if (!onlyMissing || !ActivityEvent::recordedHere(event.kind)) {
            m_db->kept(plain, row, [](QSqlQuery&) {});
            continue;
        }
        dropShorter(event);
        m_db->kept(kInsertMissing, row + identity + QVariantList { storedDate(event.end) }, [](QSqlQuery&) {});
    }
}

void EventStore::purge(const QDateTime& endedBefore)
{
    checkWritable();
    // An event never ends before it starts, so the bound on the start deletes no other rows; it
    // lets the deletion go through the start index instead of reading the whole table.
    const QString cutOff = storedDate(endedBefore);
    m_db->write([&](QSqlDatabase& db) {
        DatabaseQueue::run(db, QStringLiteral("DELETE FROM \"activity_event\" WHERE \"start\" < ? AND \"end\" < ?"),
            { cutOff, cutOff });
    });
    Q_EMIT changes().eventsChanged(QDateTime(), endedBefore.addMSecs(-1));
}

bool EventStore::purgeIfPlausible(const QDateTime& endedBefore)
{
    checkWritable();
    const auto newest = m_db->read([](QSqlDatabase& db) -> std::optional<QDateTime> {
        auto query = DatabaseQueue::run(db, QStringLiteral("SELECT MAX(\"start\") FROM \"activity_event\""));
        if (!query.next() || query.value(0).isNull())
            return std::nullopt;
        return parseStoredDate(query.value(0).toString());
    });
    if (!newest)
        return false;
    if (endedBefore > newest->addDays(1)) {
        qCWarning(storeLog,
            "지울 기준(%s)이 가장 최근 기록(%s)보다 하루 넘게 뒤라 시계를 믿지 않고 오래된 기록을 지우지 않습니다",
            qUtf8Printable(storedDate(endedBefore)), qUtf8Printable(storedDate(*newest)));
        return false;
    }
    purge(endedBefore);
    return true;
}

int EventStore::count(ActivityEvent::Kind kind, const QDateTime& from, const QDateTime& to) const
{
    return m_db->read([&](QSqlDatabase& db) {
        auto query = DatabaseQueue::run(db,
            QStringLiteral(
                "SELECT COUNT(*) FROM \"activity_event\" WHERE \"kind\" = ? AND \"start\" >= ? AND \"start\" < ?"),
            { ActivityEvent::word(kind), storedDate(from), storedDate(to) });
        return query.next() ? query.value(0).toInt() : 0;
    });
}

std::optional<DailyLog> EventStore::log(const QString& day) const
{
    return m_db->read([&](QSqlDatabase& db) -> std::optional<DailyLog> {
        auto logs = readLogs(DatabaseQueue::run(db, kLogSelect + QStringLiteral(" WHERE \"day\" = ?"), { day }));
        if (logs.isEmpty())
            return std::nullopt;
        return logs.first();
    });
}

QList<DailyLog> EventStore::logs(const QString& from, const QString& through) const
{
    return m_db->read([&](QSqlDatabase& db) {
        return readLogs(DatabaseQueue::run(db,
            kLogSelect + QStringLiteral(" WHERE \"day\" >= ? AND \"day\" <= ? ORDER BY \"day\""), { from, through }));
    });
}

void EventStore::save(const DailyLog& log)
{
    checkWritable();
    const QString items = QString::fromUtf8(Json::compact(DailyLog::itemsToJson(log.items)));
    m_db->write([&](QSqlDatabase& db) {
        auto update = DatabaseQueue::run(db,
            QStringLiteral(
                "UPDATE \"daily_log\" SET \"day\" = ?, \"items\" = ?, \"confirmedAt\" = ? WHERE \"day\" = ?"),
            { log.day, items, dateOrNull(log.confirmedAt), log.day });
        if (update.numRowsAffected() == 0)
            DatabaseQueue::run(db,
                QStringLiteral("INSERT INTO \"daily_log\" (\"day\", \"items\", \"confirmedAt\") VALUES (?, ?, ?)"),
                { log.day, items, dateOrNull(log.confirmedAt) });
    });
    Q_EMIT m_db->changes().dailyLogSaved(log.day);
}

namespace {

const QString kRowSelect
    = QStringLiteral("SELECT \"day\", \"items\", \"confirmedAt\" FROM \"daily_log\" WHERE \"day\" = ?");

std::optional<StoredLogRow> rowOf(QSqlDatabase& db, const QString& day)
{
    auto query = DatabaseQueue::run(db, kRowSelect, { day });
    if (!query.next())
        return std::nullopt;
    StoredLogRow row { query.value(0).toString(), query.value(1).toString(), std::nullopt };
    if (!query.value(2).isNull())
        row.confirmedAt = query.value(2).toString();
    return row;
}

} // namespace

QByteArray StoredLogRow::bytes() const
{
    QJsonObject object { { QStringLiteral("day"), day }, { QStringLiteral("items"), items } };
    object.insert(QStringLiteral("confirmedAt"), confirmedAt ? QJsonValue(*confirmedAt) : QJsonValue());
    return Json::compact(object);
}

DailyLog StoredLogRow::readable(QStringList* unreadable) const
{
    DailyLog log { day, {}, std::nullopt };
    try {
        if (confirmedAt)
            log.confirmedAt = EventStore::parseStoredDate(*confirmedAt);
    } catch (const DecodingError&) { }
    QJsonArray array;
    try {
        array = Json::parseArray(items.toUtf8());
    } catch (const DecodingError&) {
        return log;
    }
    for (const QJsonValue& value : std::as_const(array)) {
        try {
            if (!value.isObject())
                throw DecodingError(QString());
            log.items.append(LogItem::fromJson(value.toObject()));
        } catch (const DecodingError&) {
            if (unreadable)
                unreadable->append(value.toObject().value(QStringLiteral("text")).toString());
        }
    }
    return log;
}

std::optional<StoredLogRow> EventStore::logRow(const QString& day) const
{
    return m_db->read([&](QSqlDatabase& db) { return rowOf(db, day); });
}

bool EventStore::replaceLog(const DailyLog& log, const StoredLogRow& row)
{
    checkWritable();
    const QString items = QString::fromUtf8(Json::compact(DailyLog::itemsToJson(log.items)));
    const bool replaced = m_db->write([&](QSqlDatabase& db) {
        if (rowOf(db, log.day) != row)
            return false;
        DatabaseQueue::run(db,
            QStringLiteral("UPDATE \"daily_log\" SET \"items\" = ?, \"confirmedAt\" = ? WHERE \"day\" = ?"),
            { items, dateOrNull(log.confirmedAt), log.day });
        return true;
    });
    if (replaced)
        Q_EMIT m_db->changes().dailyLogSaved(log.day);
    return replaced;
}

std::optional<SavedReport> EventStore::report(const QString& weekID) const
{
    return m_db->read([&](QSqlDatabase& db) -> std::optional<SavedReport> {
        auto reports
            = readReports(DatabaseQueue::run(db, kReportSelect + QStringLiteral(" WHERE \"weekID\" = ?"), { weekID }));
        if (reports.isEmpty())
            return std::nullopt;
        return reports.first();
    });
}

void EventStore::save(const SavedReport& saved)
{
    checkWritable();
    auto jsonOrNull = [](const auto& value) {
        return value ? QVariant(QString::fromUtf8(Json::compact(value->toJson())))
                     : QVariant(QMetaType(QMetaType::QString));
    };
    const QVariantList values { saved.weekID, QString::fromUtf8(Json::compact(saved.report.toJson())),
        dateOrNull(saved.copiedAt), jsonOrNull(saved.draft), jsonOrNull(saved.profile) };
    m_db->write([&](QSqlDatabase& db) {
        auto update = DatabaseQueue::run(db,
            QStringLiteral("UPDATE \"weekly_report\" SET \"weekID\" = ?, \"report\" = ?, "
                           "\"copiedAt\" = ?, \"draft\" = ?, \"profile\" = ? WHERE \"weekID\" = ?"),
            values + QVariantList { saved.weekID });
        if (update.numRowsAffected() == 0)
            DatabaseQueue::run(db,
                QStringLiteral("INSERT INTO \"weekly_report\" (\"weekID\", \"report\", \"copiedAt\", "
                               "\"draft\", \"profile\") VALUES (?, ?, ?, ?, ?)"),
                values);
    });
    Q_EMIT m_db->changes().reportSaved(saved.weekID);
}

void EventStore::deleteAll()
{
    checkWritable();
    m_db->write([](QSqlDatabase& db) {
        DatabaseQueue::run(db, QStringLiteral("DELETE FROM \"activity_event\""));
        DatabaseQueue::run(db, QStringLiteral("DELETE FROM \"daily_log\""));
        DatabaseQueue::run(db, QStringLiteral("DELETE FROM \"weekly_report\""));
    });
    m_openRows->clear();
    Q_EMIT changes().eventsChanged(QDateTime(), QDateTime());
}

QByteArray EventStore::exportJSON() const
{
    QJsonArray events;
    QJsonArray logs;
    QJsonArray reports;
    m_db->read([&](QSqlDatabase& db) {
        readEventRows(*m_db, QStringLiteral("SELECT %1 FROM \"activity_event\"").arg(kEventColumns), {},
            [&events](ActivityEvent&& event) { events.append(event.toJson()); });
        for (const auto& log : readLogs(DatabaseQueue::run(db, kLogSelect)))
            logs.append(log.toJson());
        for (const auto& saved : readReports(DatabaseQueue::run(db, kReportSelect)))
            reports.append(saved.toJson());
    });
    const QJsonObject document {
        { QStringLiteral("events"), events },
        { QStringLiteral("dailyLogs"), logs },
        { QStringLiteral("weeklyReports"), reports },
    };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

namespace {

// One element of a top-level array as the indented document writes it: its own indented form
// with every line moved in by the two levels it stands at. Strings never hold a raw line break,
// so the form's line breaks are all layout.
void appendElement(QByteArray& out, const QJsonObject& object, bool first)
{
    constexpr QByteArrayView indent = "        ";
    QByteArray own = QJsonDocument(object).toJson(QJsonDocument::Indented);
    own.chop(1);
    if (!first)
        out.append(",\n");
    out.append(indent);
    qsizetype from = 0;
    for (qsizetype at = own.indexOf('\n'); at >= 0; from = at + 1, at = own.indexOf('\n', from)) {
        out.append(QByteArrayView(own).sliced(from, at + 1 - from));
        out.append(indent);
    }
    out.append(QByteArrayView(own).sliced(from));
}

} // namespace

void EventStore::exportJSON(const std::function<void(const QByteArray& piece)>& write,
    const std::function<void(qint64 done, qint64 total)>& progress, int pageRows, qsizetype pieceBytes) const
{
    struct Table {
        QString name;
        QString select; // the row's columns, then its rowid
        int rowidColumn;
        std::function<std::optional<QJsonObject>(const QSqlQuery&)> json; // none for a row left out
        qint64 last = 0;
        qint64 rows = 0;
    };
    // In the order of the document's sorted keys: dailyLogs, events, weeklyReports.
    QList<Table> tables {
        { QStringLiteral("daily_log"), QStringLiteral("SELECT \"day\", \"items\", \"confirmedAt\", rowid"), 3,
            [](const QSqlQuery& query) { return std::optional(logFromRow(query).toJson()); } },
        // Events go through the events' own row reader (below), not a query of the driver's.
        { QStringLiteral("activity_event"), QStringLiteral("SELECT %1, rowid").arg(kEventColumns), 8, {} },
        { QStringLiteral("weekly_report"),
            QStringLiteral("SELECT \"weekID\", \"report\", \"copiedAt\", \"draft\", \"profile\", rowid"), 5,
            [](const QSqlQuery& query) { return std::optional(reportFromRow(query).toJson()); } },
    };
    // What is there now is exported; what comes while the export runs waits for the next one.
    qint64 total = 0;
    m_db->read([&](QSqlDatabase& db) {
        for (Table& table : tables) {
            auto query = DatabaseQueue::run(
                db, QStringLiteral("SELECT coalesce(max(rowid), 0), count(*) FROM \"%1\"").arg(table.name));
            if (query.next()) {
                table.last = query.value(0).toLongLong();
                table.rows = query.value(1).toLongLong();
            }
            total += table.rows;
        }
    });

    static const std::array<QByteArray, 3> opening { "{\n    \"dailyLogs\": [\n", "    ],\n    \"events\": [\n",
        "    ],\n    \"weeklyReports\": [\n" };
    QByteArray out;
    out.reserve(pieceBytes + 64 * 1024);
    qint64 done = 0;
    if (progress)
        progress(0, total);
    for (qsizetype index = 0; index < tables.size(); ++index) {
        const Table& table = tables[index];
        out += opening[size_t(index)];
        bool first = true;
        qint64 after = 0;
        for (;;) {
            qint64 read = 0;
            const auto append = [&](const QJsonObject& element) {
                appendElement(out, element, first);
                first = false;
                if (out.size() >= pieceBytes) {
                    write(out);
                    out.clear();
                }
            };
            m_db->read([&](QSqlDatabase& db) {
                const QString pageSql = table.select
                    + QStringLiteral(" FROM \"%1\" WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ?")
                          .arg(table.name);
                if (!table.json) {
                    // An event of a kind this version does not know is left out, as a read leaves it.
                    readEventRows(
                        *m_db, pageSql, {}, [&](ActivityEvent&& event) { append(event.toJson()); },
                        { after, table.last, pageRows },
                        [&](sqlite3_stmt* statement) {
                            ++read;
                            after = sqlite3_column_int64(statement, table.rowidColumn);
                        });
                    return;
                }
                auto query = DatabaseQueue::run(db, pageSql, { after, table.last, pageRows });
                while (query.next()) {
                    ++read;
                    after = query.value(table.rowidColumn).toLongLong();
                    if (const std::optional<QJsonObject> element = table.json(query))
                        append(*element);
                }
            });
            done += read;
            if (progress)
                progress(std::min(done, total), total);
            if (read < pageRows)
                break;
        }
        if (!first)
            out += '\n';
    }
    out += "    ]\n}\n";
    write(out);
}

QString EventStore::betaStats(const QDateTime& today, const QSet<int>& workDays, const QString& version) const
{
    QList<DailyLog> logs;
    QList<SavedReport> reports;
    std::optional<QDateTime> firstEvent;
    m_db->read([&](QSqlDatabase& db) {
        logs = readLogs(DatabaseQueue::run(db, kLogSelect));
        reports = readReports(DatabaseQueue::run(db, kReportSelect));
        auto query = DatabaseQueue::run(db, QStringLiteral("SELECT MIN(\"start\") FROM \"activity_event\""));
        if (query.next() && !query.value(0).isNull())
            firstEvent = parseStoredDate(query.value(0).toString());
    });
    return BetaStats::text(logs, reports, firstEvent, today, workDays, version);
}

#include "capture/CalendarSource.h"

#include "capture/GitLog.h"
#include "core/EventStore.h"
#include "core/SettingKeys.h"
#include "platform/OwnFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QMutex>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QSettings>
#include <QThreadPool>
#include <QTimeZone>
#include <QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroSignal>

#include <algorithm>
#include <mutex>

namespace MeetingCalendars {

QSet<QString> chosen(const QList<Info>& calendars, const QHash<QString, bool>& overrides)
{
    QSet<QString> accountsWithAddress;
    for (const Info& calendar : calendars)
        if (calendar.title.contains(QLatin1Char('@')))
            accountsWithAddress.insert(calendar.account);

    QSet<QString> result;
    for (const Info& calendar : calendars) {
        bool take;
        if (const auto it = overrides.constFind(calendar.id); it != overrides.constEnd())
            take = *it;
        else if (calendar.isSubscription)
            take = false;
        else if (accountsWithAddress.isEmpty() || !accountsWithAddress.contains(calendar.account))
            take = true;
        else
            take = calendar.title.contains(QLatin1Char('@'));
        if (take)
            result.insert(calendar.id);
    }
    return result;
}

} // namespace MeetingCalendars

Q_DECLARE_LOGGING_CATEGORY(calendarLog)

namespace {

// Calendar files are parsed on threads of their own: a worker stuck in libical must not hold up
// the shared pool, nor the end of the program (this pool is never waited for).
QThreadPool* calendarPool()
{
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(4);
        created->setExpiryTimeout(30000);
        return created;
    }();
    return pool;
}

QStringList icsFiles(const QDir& dir)
{
    QStringList files;
    for (const QFileInfo& entry : dir.entryInfoList({ QStringLiteral("*.ics") }, QDir::Files, QDir::Name))
        files.append(entry.absoluteFilePath());
    return files;
}

// The calendar's name from its X-WR-CALNAME line. Read as text from the start of the file only:
// this runs on the main thread, and a calendar file may be large or hostile.
std::optional<QString> calendarName(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Unfold continuation lines (a line break followed by a blank or a tab).
    QByteArray head = in.read(64 * 1024);
    head.replace("\r\n ", "").replace("\r\n\t", "").replace("\n ", "").replace("\n\t", "");
    for (QByteArray line : head.split('\n')) {
        line = line.trimmed();
        if (line.startsWith("BEGIN:VEVENT") || line.startsWith("BEGIN:VTODO"))
            break;
        const auto colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).split(';').first().toUpper();
        if (name != "X-WR-CALNAME")
            continue;
        QString value = QString::fromUtf8(line.mid(colon + 1)).trimmed();
        value.replace(QStringLiteral("\\,"), QStringLiteral(",")).replace(QStringLiteral("\\;"), QStringLiteral(";"));
        value.replace(QStringLiteral("\\n"), QStringLiteral(" ")).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        if (!value.isEmpty())
            return value;
        break;
    }
    return std::nullopt;
}

// A vdir folder: its displayname file, else the name a calendar file carries, else its own name.
LocalCalendar folderCalendar(const QFileInfo& entry, const QString& id, const QString& account)
{
    LocalCalendar calendar;
    calendar.path = entry.absoluteFilePath();
    calendar.files = icsFiles(QDir(calendar.path));
    QString title;
    QFile displayname(calendar.path + QStringLiteral("/displayname"));
    if (displayname.open(QIODevice::ReadOnly))
        title = QString::fromUtf8(displayname.readAll()).section(QLatin1Char('\n'), 0, 0).trimmed();
    for (qsizetype i = 0; title.isEmpty() && i < calendar.files.size() && i < 5; ++i)
        title = calendarName(calendar.files[i]).value_or(QString());
    calendar.info = { id, title.isEmpty() ? entry.fileName() : title, account, false };
    return calendar;
}

bool isCalendarFolder(const QDir& dir)
{
    return !icsFiles(dir).isEmpty() || QFileInfo::exists(dir.filePath(QStringLiteral("displayname")));
}

QList<LocalCalendar> readCalendars(const QString& root)
{
    QList<LocalCalendar> calendars;
    const QDir dir(root);
    const auto entries = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isFile()) {
            if (entry.suffix().compare(QStringLiteral("ics"), Qt::CaseInsensitive) != 0)
                continue;
            LocalCalendar calendar;
            calendar.path = entry.absoluteFilePath();
            calendar.files = { calendar.path };
            calendar.info = { entry.fileName(), calendarName(calendar.path).value_or(entry.completeBaseName()),
                QString(), false };
            calendars.append(calendar);
            continue;
        }
        const QDir sub(entry.absoluteFilePath());
        if (isCalendarFolder(sub)) {
            calendars.append(folderCalendar(entry, entry.fileName(), QString()));
            continue;
        }
        // An account folder, as sync tools make one per account with a folder per calendar.
        for (const QFileInfo& inner : sub.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            calendars.append(
                folderCalendar(inner, entry.fileName() + QLatin1Char('/') + inner.fileName(), entry.fileName()));
    }
    return calendars;
}

// A file is read for the weeks around the range asked for, so that the other days a page asks for
// next come from the cache; a file with more meetings than the cache keeps (or too slow to expand
// that far) is read for a week around the range, else for the range alone.
constexpr int kWindowDays = 31;
constexpr qsizetype kMaxKeptMeetings = 20000;

} // namespace

// What each calendar file gave, kept until the file changes: its meetings over a window of time,
// or that it is left out (over its time budget, or refused for its size or shape). Shared by the
// calling thread and the workers.
struct CalendarFileCache {
    struct Entry {
        CalendarFileStamp stamp;
        QStringList addresses; // the user's addresses the meetings were read with
        QDateTime from;
        QDateTime to;
        QList<ActivityEvent> meetings;
        bool skipped = false;
        QString reason; // why it is skipped, as the user is told
        // When a file skipped for its time is read again: a busy moment may have cost it its
        // budget. A file refused for its size or shape waits for a change.
        QDeadlineTimer again = QDeadlineTimer::Forever;
    };
    QMutex mutex;
    QHash<QString, Entry> files;
    std::chrono::milliseconds retryAfter { 10 * 60 * 1000 };

    // `reason` is empty for a file over its time budget.
    void skip(const CalendarFileStamp& stamp, std::chrono::milliseconds budget, const QString& reason = {})
    {
        const QMutexLocker lock(&mutex);
        const auto it = files.constFind(stamp.path);
        const bool told = it != files.constEnd() && it->skipped && it->stamp == stamp;
        files.insert(stamp.path,
            { stamp, {}, {}, {}, {}, true, reason.isEmpty() ? QStringLiteral("읽는 데 너무 오래 걸립니다") : reason,
                reason.isEmpty() ? QDeadlineTimer(retryAfter) : QDeadlineTimer(QDeadlineTimer::Forever) });
        // A refused file was named in the log when it was refused.
        if (reason.isEmpty() && !told)
            qCWarning(calendarLog, "일정 파일을 읽는 데 처리 시간 %lld밀리초를 넘겨 한동안 건너뜁니다: %s",
                static_cast<long long>(budget.count()), qUtf8Printable(stamp.path));
    }
};

namespace {

// The meetings of the files in the range: from the cache where it holds them, else read (and
// kept). Files no longer among `files` leave the cache. Safe to run on any thread.
QList<ActivityEvent> readFiles(CalendarFileCache& cache, const QStringList& files, const QDateTime& from,
    const QDateTime& to, const QStringList& addresses, const CalendarReadLimits& limits)
{
    using CalendarReader::Outcome;
    {
        const QMutexLocker lock(&cache.mutex);
        const QSet<QString> listed(files.cbegin(), files.cend());
        cache.files.removeIf([&](const auto& entry) { return !listed.contains(entry.key()); });
    }
    QList<ActivityEvent> events;
    // A meeting is shown within the range: the part of a long one that falls in a day is that day's.
    auto take = [&](const QList<ActivityEvent>& meetings) {
        for (const ActivityEvent& meeting : meetings) {
            if (!CalendarReader::overlaps(meeting.start, meeting.end, from, to))
                continue;
            ActivityEvent within = meeting;
            if (within.start < from)
                within.start = from.toUTC();
            if (within.end > to)
                within.end = to.toUTC();
            events.append(within);
        }
    };
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (limits.progress) {
            if (limits.progress->abandoned)
                break;
            limits.progress->startFile();
            limits.progress->file = int(i);
        }
        const CalendarFileStamp stamp = CalendarFileStamp::of(files[i]);
        {
            const QMutexLocker lock(&cache.mutex);
            if (const auto it = cache.files.constFind(files[i]); it != cache.files.constEnd() && it->stamp == stamp) {
                if (it->skipped && !it->again.hasExpired())
                    continue;
                if (!it->skipped && it->addresses == addresses && it->from <= from && it->to >= to) {
                    take(it->meetings);
                    continue;
                }
            }
        }
        QDateTime windowFrom;
        QDateTime windowTo;
        CalendarReader::Result result;
        for (const int margin : { kWindowDays, 7, 0 }) {
            windowFrom = from.addDays(-margin);
            windowTo = to.addDays(margin);
            CalendarReadLimits bounds = limits;
            if (margin > 0)
                bounds.maxMeetings = kMaxKeptMeetings;
            result = CalendarReader::readFile(files[i], windowFrom, windowTo, addresses, bounds);
            if (result.outcome != Outcome::tooMany && result.outcome != Outcome::overBudget)
                break;
        }
        if (limits.progress && limits.progress->abandoned)
            break;
        if (result.outcome == Outcome::overBudget || result.outcome == Outcome::refused) {
            cache.skip(stamp, limits.budget, result.outcome == Outcome::refused ? result.reason : QString());
            continue;
        }
        if (result.outcome != Outcome::read)
            continue;
        take(result.meetings);
        const QMutexLocker lock(&cache.mutex);
        cache.files.insert(files[i], { stamp, addresses, windowFrom, windowTo, std::move(result.meetings), false, {} });
    }
    // Files in folder order, then by start; equal starts keep that order.
    std::stable_sort(
        events.begin(), events.end(), [](const ActivityEvent& a, const ActivityEvent& b) { return a.start < b.start; });
    return events;
}

} // namespace

// git's global user.email, asked once; a thread arriving while git runs waits for the answer.
struct CalendarGitAddress {
    std::once_flag asked;
    QString address;

    const QString& get()
    {
        std::call_once(asked, [this] {
            address
                = GitLog::run({ QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("user.email") })
                      .value_or(QString())
                      .trimmed()
                      .toLower();
        });
        return address;
    }

    // The addresses with git's added, unless it is empty or among them.
    QStringList addedTo(QStringList addresses)
    {
        const QString& git = get();
        if (!git.isEmpty() && !addresses.contains(git))
            addresses.append(git);
        return addresses;
    }
};

CalendarSource::CalendarSource(QSettings* settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_gitAddress(std::make_shared<CalendarGitAddress>())
    , m_cache(std::make_shared<CalendarFileCache>())
{ }

CalendarSource::~CalendarSource() = default;

QString CalendarSource::defaultFolder()
{
    return EventStore::directory() + QStringLiteral("/calendars");
}

QString CalendarSource::folder() const
{
    const QString chosen = m_settings ? SettingKeys::calendarFolder.read(*m_settings) : QString();
    return chosen.isEmpty() ? defaultFolder() : chosen;
}

bool CalendarSource::hasFullAccess() const
{
    const QFileInfo info(folder());
    return info.isDir() && info.isReadable() && info.isExecutable();
}

std::pair<QList<LocalCalendar>, QSet<QString>> CalendarSource::calendars() const
{
    QList<LocalCalendar> all = readCalendars(folder());
    QList<MeetingCalendars::Info> infos;
    for (const LocalCalendar& calendar : all) {
        MeetingCalendars::Info info = calendar.info;
        // A loose file is a calendar of its own, not one of an account: an export titled with an
        // address leaves the other exports as they are.
        if (info.account.isEmpty() && QFileInfo(calendar.path).isFile())
            info.account = calendar.path;
        infos.append(info);
    }
    return { all, MeetingCalendars::chosen(infos, overrides()) };
}

QList<LocalCalendar> CalendarSource::chosenCalendars() const
{
    const auto [all, chosen] = calendars();
    QList<LocalCalendar> kept;
    for (const LocalCalendar& calendar : all)
        if (chosen.contains(calendar.info.id))
            kept.append(calendar);
    return kept;
}

void CalendarSource::setRetryAfter(std::chrono::milliseconds wait)
{
    const QMutexLocker lock(&m_cache->mutex);
    m_cache->retryAfter = wait;
}

CalendarReadLimits CalendarSource::limits() const
{
    CalendarReadLimits limits;
    limits.budget = m_budget;
    return limits;
}

QList<CalendarSource::Skipped> CalendarSource::skippedFiles() const
{
    QList<Skipped> skipped;
    const QMutexLocker lock(&m_cache->mutex);
    for (const CalendarFileCache::Entry& entry : std::as_const(m_cache->files))
        if (entry.skipped && CalendarFileStamp::of(entry.stamp.path) == entry.stamp)
            skipped.append({ entry.stamp, entry.reason });
    std::sort(
        skipped.begin(), skipped.end(), [](const Skipped& a, const Skipped& b) { return a.file.path < b.file.path; });
    return skipped;
}

QList<ActivityEvent> CalendarSource::meetings(const QDateTime& from, const QDateTime& to) const
{
    if (fixed) {
        QList<ActivityEvent> result;
        for (const ActivityEvent& event : *fixed)
            if (event.start >= from && event.start < to)
                result.append(event);
        return result;
    }
    if (!hasFullAccess())
        return {};
    const QList<LocalCalendar> kept = chosenCalendars();
    if (kept.isEmpty())
        return {};
    QStringList files;
    for (const LocalCalendar& calendar : kept)
        files += calendar.files;
    return readFiles(*m_cache, files, from, to, userAddresses(), limits());
}

QCoro::Task<QList<ActivityEvent>> CalendarSource::readMeetings(QDateTime from, QDateTime to)
{
    if (fixed || !hasFullAccess())
        co_return meetings(from, to);
    QPointer<CalendarSource> self(this);
    // One read at a time: the days of a page asked for together are parsed once, the later reads
    // finding in the cache what the first one kept.
    while (m_reading.isValid() && !m_reading.isFinished()) {
        QFuture<void> running = m_reading;
        co_await running;
        if (!self)
            co_return {};
    }
    auto reading = std::make_shared<QPromise<void>>();
    reading->start();
    self->m_reading = reading->future();
    const auto done = qScopeGuard([reading] { reading->finish(); });

    const QList<LocalCalendar> kept = self->chosenCalendars();
    if (kept.isEmpty())
        co_return {};
    QStringList files;
    for (const LocalCalendar& calendar : kept)
        files += calendar.files;
    // git's address is asked on the worker: the first read would wait for git here otherwise.
    const QStringList settingAddresses = self->settingAddresses();
    const std::shared_ptr<CalendarGitAddress> gitAddress = self->m_gitAddress;
    const std::shared_ptr<CalendarFileCache> cache = self->m_cache;

    // Our own checks stop a file at its budget, but a single libical call cannot be interrupted:
    // when a file outlasts its budget anyway, it is marked skipped and the read starts again
    // without it (the files before it now come from the cache), leaving the stuck worker to
    // finish on its own.
    for (qsizetype attempt = 0; attempt <= files.size(); ++attempt) {
        CalendarReadLimits limits = self->limits();
        limits.progress = std::make_shared<CalendarReadLimits::Progress>();
        const auto progress = limits.progress;
        const qint64 hardLimit = limits.budget.count() + 1000;
        QFuture<QList<ActivityEvent>> future
            = QtConcurrent::run(calendarPool(), [cache, files, from, to, settingAddresses, gitAddress, limits] {
                  return readFiles(*cache, files, from, to, gitAddress->addedTo(settingAddresses), limits);
              });
        // Awaits the read, waking only when the file being parsed would pass its hard limit.
        QFutureWatcher<QList<ActivityEvent>> watcher;
        watcher.setFuture(future);
        std::optional<CalendarFileStamp> stuck;
        while (!future.isFinished()) {
            const int file = progress->file;
            qint64 wait = hardLimit + 1;
            if (file >= 0 && file < files.size()) {
                const qint64 parsing = progress->spent();
                if (parsing > hardLimit) {
                    progress->abandoned = true;
                    stuck = CalendarFileStamp::of(files[file]);
                    break;
                }
                wait = hardLimit + 1 - parsing;
            }
            co_await qCoro(&watcher, &QFutureWatcherBase::finished, std::chrono::milliseconds(wait));
        }
        if (!self)
            co_return {};
        if (!stuck) {
            self->noteSkipped();
            co_return future.result();
        }
        cache->skip(*stuck, limits.budget);
    }
    co_return {};
}

void CalendarSource::noteSkipped()
{
    const QList<Skipped> now = skippedFiles();
    if (now == m_skipped)
        return;
    m_skipped = now;
    Q_EMIT skippedChanged();
}

QCoro::Task<bool> CalendarSource::requestAccess()
{
    // Folders made here may include the data folder itself, which is the user's alone.
    if (const QString why = OwnFile::privateFolder(folder()); !why.isEmpty())
        qCWarning(calendarLog, "the calendars folder %s cannot be made the user's alone: %s", qUtf8Printable(folder()),
            qUtf8Printable(why));
    rewatch();
    co_return hasFullAccess();
}

QHash<QString, bool> CalendarSource::overrides() const
{
    if (!m_settings)
        return {};
    const QVariant value = SettingKeys::meetingCalendars.stored(*m_settings).value_or(QVariant());
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    QHash<QString, bool> result;
    const QVariantMap map = value.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.value().typeId() != QMetaType::Bool)
            return {};
        result.insert(it.key(), it.value().toBool());
    }
    return result;
}

void CalendarSource::setOverride(const QString& id, bool on)
{
    if (!m_settings)
        return;
    QVariantMap map;
    const auto current = overrides();
    for (auto it = current.constBegin(); it != current.constEnd(); ++it)
        map.insert(it.key(), it.value());
    map.insert(id, on);
    SettingKeys::meetingCalendars.write(*m_settings, map);
}

QStringList CalendarSource::settingAddresses() const
{
    QStringList addresses;
    if (m_settings)
        for (const QString& address : SettingKeys::calendarAddresses.read(*m_settings))
            if (!address.trimmed().isEmpty())
                addresses.append(address.trimmed().toLower());
    return addresses;
}

QStringList CalendarSource::userAddresses() const
{
    return m_gitAddress->addedTo(settingAddresses());
}

void CalendarSource::watchForChanges()
{
    if (!m_watcher) {
        m_watcher = std::make_unique<QFileSystemWatcher>();
        auto react = [this] {
            rewatch();
            Q_EMIT changed();
        };
        connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, react);
        connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, react);
    }
    rewatch();
}

void CalendarSource::rewatch()
{
    if (!m_watcher)
        return;
    const QStringList old = m_watcher->directories() + m_watcher->files();
    if (!old.isEmpty())
        m_watcher->removePaths(old);
    const QString root = folder();
    if (!QFileInfo(root).isDir())
        return;
    QStringList paths { root };
    const QDir dir(root);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        paths.append(entry.absoluteFilePath());
        if (entry.isDir() && !isCalendarFolder(QDir(entry.absoluteFilePath())))
            for (const QFileInfo& inner :
                QDir(entry.absoluteFilePath()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
                paths.append(inner.absoluteFilePath());
    }
    m_watcher->addPaths(paths);
}

#include "capture/CalendarSource.h"

#include "capture/GitLog.h"
#include "core/EventStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QMap>
#include <QPointer>
#include <QPromise>
#include <QSettings>
#include <QThreadPool>
#include <QTimeZone>

#include <QCoroFuture>
#include <QCoroTimer>

#include <libical/ical.h>

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <vector>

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

Q_LOGGING_CATEGORY(calendarLog, TALLYDAY_APP_ID ".calendar")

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

const QString folderKey = QStringLiteral("calendarFolder");
const QString addressesKey = QStringLiteral("calendarAddresses");
const QString overridesKey = QStringLiteral("meetingCalendars");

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

// The system's zone that a calendar TZID names, if any: an IANA name ("Asia/Seoul"), such a name
// behind a path prefix ("/freeassociation.sourceforge.net/Europe/Berlin") or a Windows name
// ("Korea Standard Time"). Cached per thread; the reader may run on several.
std::optional<QTimeZone> knownZone(const QByteArray& tzid)
{
    thread_local QHash<QByteArray, std::optional<QTimeZone>> cache;
    if (const auto it = cache.constFind(tzid); it != cache.constEnd())
        return *it;
    std::optional<QTimeZone> zone;
    QByteArray name = tzid.trimmed();
    if (name.startsWith('"') && name.endsWith('"') && name.size() > 1)
        name = name.mid(1, name.size() - 2);
    for (QByteArray candidate = name; !candidate.isEmpty() && !zone;) {
        if (QTimeZone::isTimeZoneIdAvailable(candidate))
            zone = QTimeZone(candidate);
        const auto slash = candidate.indexOf('/');
        // Drop one leading path part and try again ("a/b/Europe/Berlin", then "b/Europe/Berlin", ...).
        candidate = slash < 0 ? QByteArray() : candidate.mid(slash + 1);
        if (candidate.count('/') == 0 && !zone)
            break;
    }
    if (!zone && !name.isEmpty()) {
        const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(name);
        if (!iana.isEmpty() && QTimeZone::isTimeZoneIdAvailable(iana))
            zone = QTimeZone(iana);
    }
    if (zone && !zone->isValid())
        zone.reset();
    cache.insert(tzid, zone);
    return zone;
}

QDateTime instant(icaltimetype time)
{
    if (icaltime_is_null_time(time) || time.is_date)
        return {};
    const QDate date(time.year, time.month, time.day);
    const QTime clock(time.hour, time.minute, time.second);
    if (!date.isValid() || !clock.isValid())
        return {};
    if (icaltime_is_utc(time))
        return QDateTime(date, clock, QTimeZone::utc());
    if (time.zone) {
        // A zone the system knows is taken from the system's zone database: a file's own
        // VTIMEZONE rules are expanded by libical only for names the system does not know.
        auto* zone = const_cast<icaltimezone*>(time.zone);
        for (const char* name : { icaltimezone_get_tzid(zone), icaltimezone_get_location(zone) }) {
            if (!name || !*name)
                continue;
            if (const auto known = knownZone(QByteArray(name)))
                return QDateTime(date, clock, *known).toUTC();
        }
        return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(time, time.zone)), QTimeZone::utc());
    }
    // A floating time is a time of the local zone.
    return QDateTime(date, clock).toUTC();
}

// Recurrence rules are made harmless before libical expands them: libical walks a rule step by
// step inside one call, so a rule of seconds, or a time-zone rule finer than a week, can keep a
// thread busy for hours. Such rules are dropped (the event keeps its first occurrence, the
// time-zone observance its onset). The tree is walked with a list of its own, not by recursion:
// a file may nest components as deep as it likes. Returns the number of lines libical could not
// read (its error properties).
qint64 disarmRules(icalcomponent* root)
{
    qint64 errors = 0;
    std::vector<std::pair<icalcomponent*, bool>> pending { { root, false } };
    while (!pending.empty()) {
        const auto [component, inTimeZone] = pending.back();
        pending.pop_back();
        std::vector<icalproperty*> dropped;
        for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(component, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            const auto finest = inTimeZone ? ICAL_WEEKLY_RECURRENCE : ICAL_MINUTELY_RECURRENCE;
            if (rule.freq == ICAL_NO_RECURRENCE || rule.freq < finest)
                dropped.push_back(p);
        }
        for (icalproperty* p : dropped) {
            icalcomponent_remove_property(component, p);
            icalproperty_free(p);
        }
        errors += icalcomponent_count_properties(component, ICAL_XLICERROR_PROPERTY);
        const bool zone = inTimeZone || icalcomponent_isa(component) == ICAL_VTIMEZONE_COMPONENT;
        for (icalcomponent* c = icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
            pending.emplace_back(c, zone);
    }
    return errors;
}

// What a calendar file holds, learned from its text before libical builds a tree of it.
struct Outline {
    int depth = 0; // deepest nesting of components
    qint64 lines = 0;
    qint64 commas = 0; // a list of values becomes as many properties
    qint64 strayEnds = 0; // END lines without an open component
    // What libical's tree of the file costs in memory, about: some 600 bytes a property, whatever
    // it holds, besides the text itself.
    qint64 cost(qint64 bytes) const { return (lines + commas) * 640 + bytes * 2; }
};

bool startsWithName(const char* line, qsizetype length, const char* name, qsizetype nameLength)
{
    return length > nameLength && qstrnicmp(line, name, nameLength) == 0
        && (line[nameLength] == ':' || line[nameLength] == ';');
}

// Outlines the text and drops its stray END lines (libical prints a line to stderr for each of
// them). Stops early once the nesting goes deeper than `maxDepth`.
Outline outline(QByteArray& text, int maxDepth)
{
    Outline result;
    int depth = 0;
    QByteArray kept;
    qsizetype keptUpTo = 0; // text before this offset is already in `kept`
    const char* data = text.constData();
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size;) {
        const char* end = static_cast<const char*>(memchr(data + at, '\n', size_t(size - at)));
        const qsizetype next = end ? end - data + 1 : size;
        const qsizetype length = next - at;
        ++result.lines;
        if (startsWithName(data + at, length, "BEGIN", 5)) {
            result.depth = std::max(result.depth, ++depth);
            if (depth > maxDepth)
                return result;
        } else if (startsWithName(data + at, length, "END", 3)) {
            if (depth > 0) {
                --depth;
            } else {
                ++result.strayEnds;
                kept.append(data + keptUpTo, at - keptUpTo);
                keptUpTo = next;
            }
        }
        at = next;
    }
    result.commas = text.count(',');
    if (result.strayEnds > 0) {
        kept.append(data + keptUpTo, size - keptUpTo);
        text = std::move(kept);
    }
    return result;
}

// The memory that libical trees being built or read may hold at once, over all threads: a file is
// parsed only when its share fits, so a folder of large files is read one after the other.
class ParseAllowance {
public:
    static constexpr qint64 total = 200LL * 1024 * 1024;

    bool take(qint64 cost, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        if (!m_free.wait_until(lock, deadline, [&] { return m_used + cost <= total; }))
            return false;
        m_used += cost;
        return true;
    }
    void give(qint64 cost)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_used -= cost;
        }
        m_free.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    qint64 m_used = 0;
};

ParseAllowance& parseAllowance()
{
    static ParseAllowance allowance;
    return allowance;
}

using Clock = std::chrono::steady_clock;

qint64 steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

icaltimetype propertyTime(icalproperty* property, icalcomponent* component)
{
    return icalproperty_get_datetime_with_component(property, component);
}

bool isDeclinedByUser(icalcomponent* event, const QStringList& addresses)
{
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        QString address = QString::fromUtf8(icalproperty_get_attendee(p)).trimmed();
        if (address.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
            address = address.mid(7);
        if (!addresses.contains(address.toLower()))
            continue;
        // The first attendee that is the user decides.
        icalparameter* status = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER);
        return status && icalparameter_get_partstat(status) == ICAL_PARTSTAT_DECLINED;
    }
    return false;
}

struct Occurrence {
    QDateTime start;
    QDateTime end;
    icalcomponent* component;
};

struct Series {
    icalcomponent* master = nullptr;
    QMap<QDateTime, icalcomponent*> overrides;
};

bool overlaps(const QDateTime& start, const QDateTime& end, const QDateTime& from, const QDateTime& to)
{
    if (start >= to)
        return false;
    return end > from || (end == start && start >= from);
}

// The span of one event component: nothing for all-day events and events without a start.
std::optional<std::pair<QDateTime, qint64>> span(icalcomponent* event)
{
    const icaltimetype dtstart = icalcomponent_get_dtstart(event);
    if (icaltime_is_null_time(dtstart) || dtstart.is_date)
        return std::nullopt;
    const QDateTime start = instant(dtstart);
    if (!start.isValid())
        return std::nullopt;
    qint64 length = 0;
    if (icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)
        || icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        const QDateTime end = instant(icalcomponent_get_dtend(event));
        if (end.isValid() && end > start)
            length = start.msecsTo(end);
    }
    return std::make_pair(start, length);
}

// The rule as it is walked for the range up to `to`. libical searches for the next match inside
// one call, so an unmatchable rule (say, minutes of 30 February) runs from its start to its end in
// one go: the walk never goes past the range (a COUNT is counted here instead of by libical), and
// an uncounted rule of minutes, hours, days or weeks that began long before the range starts at a
// later occurrence of its own phase instead: a whole number of its periods, so every occurrence
// near the range stays where it was. Counted rules of minutes or hours that began more than a
// year before the range are refused (nothing of them is in a range a meeting would be asked for).
struct BoundedRule {
    icalrecurrencetype rule;
    int count = 0; // occurrences to take at most; 0 for no limit
    bool refused = false;
};

BoundedRule boundedRule(
    icalrecurrencetype rule, icaltimetype& dtstart, qint64 lengthMs, const QDateTime& from, const QDateTime& to)
{
    BoundedRule bounded { rule, rule.count };
    bounded.rule.count = 0;
    const QDateTime limit = to.toUTC().addDays(2);
    icaltimetype until = dtstart;
    until.year = limit.date().year();
    until.month = limit.date().month();
    until.day = limit.date().day();
    until.hour = until.minute = until.second = 0;
    until.is_date = 0;
    if (icaltime_is_null_time(rule.until) || icaltime_compare(rule.until, until) > 0)
        bounded.rule.until = until;

    const QDate first(dtstart.year, dtstart.month, dtstart.day);
    const qint64 age = first.isValid() ? first.daysTo(from.toUTC().date()) : 0;
    const bool fine = rule.freq == ICAL_MINUTELY_RECURRENCE || rule.freq == ICAL_HOURLY_RECURRENCE;
    if (rule.count != 0) {
        bounded.refused = fine && age > 400;
        return bounded;
    }
    const qint64 interval = std::max<qint64>(1, rule.interval);
    qint64 step = 0; // days
    if (rule.freq == ICAL_MINUTELY_RECURRENCE)
        step = interval / std::gcd(interval, qint64(1440));
    else if (rule.freq == ICAL_HOURLY_RECURRENCE)
        step = interval / std::gcd(interval, qint64(24));
    else if (rule.freq == ICAL_DAILY_RECURRENCE)
        step = interval;
    else if (rule.freq == ICAL_WEEKLY_RECURRENCE)
        step = 7 * interval;
    if (step == 0)
        return bounded;
    // The moved start is itself an occurrence: keep it (and its length, up to two weeks: a longer
    // meeting makes no sense, and the walk to the range must stay short) clear of the range.
    const qint64 margin = 2 + std::min<qint64>(lengthMs / 86400000, 14) + step;
    qint64 days = age - margin;
    days -= days % step;
    if (days > 0 && days < 4000000)
        icaltime_adjust(&dtstart, int(days), 0, 0, 0);
    return bounded;
}

// Adds the occurrences of a series in the range; false when that took longer than the deadline
// allows (what was found is then dropped).
bool expand(const Series& series, const QDateTime& from, const QDateTime& to, Clock::time_point deadline,
    std::vector<Occurrence>& out)
{
    icalcomponent* master = series.master;
    const auto first = span(master);
    if (!first)
        return true;
    const auto [start, length] = *first;
    icalproperty* rule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY);
    if (!rule) {
        if (!series.overrides.contains(start) && overlaps(start, start.addMSecs(length), from, to))
            out.push_back({ start, start.addMSecs(length), master });
        return true;
    }

    QSet<QDateTime> excluded;
    QSet<QDate> excludedDays;
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype time = propertyTime(p, master);
        if (time.is_date)
            excludedDays.insert(QDate(time.year, time.month, time.day));
        else if (const QDateTime at = instant(time); at.isValid())
            excluded.insert(at);
        if (Clock::now() > deadline)
            return false;
    }
    QList<QDateTime> starts;
    QSet<QDateTime> known;
    icaltimetype dtstart = icalcomponent_get_dtstart(master);
    const BoundedRule bounded = boundedRule(icalproperty_get_rrule(rule), dtstart, length, from, to);
    icalrecur_iterator* iterator = bounded.refused ? nullptr : icalrecur_iterator_new(bounded.rule, dtstart);
    if (bounded.refused && !series.overrides.contains(start) && overlaps(start, start.addMSecs(length), from, to))
        out.push_back({ start, start.addMSecs(length), master });
    bool inTime = true;
    // A safety bound for rules that never reach the range's end.
    const int steps = bounded.count > 0 ? std::min(bounded.count, 100000) : 100000;
    for (int step = 0; iterator && step < steps; ++step) {
        if (Clock::now() > deadline) {
            inTime = false;
            break;
        }
        icaltimetype next = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(next))
            break;
        next.zone = dtstart.zone;
        const QDateTime at = instant(next);
        if (!at.isValid() || at >= to)
            break;
        if (excludedDays.contains(QDate(next.year, next.month, next.day)))
            continue;
        starts.append(at);
        known.insert(at);
    }
    if (iterator)
        icalrecur_iterator_free(iterator);
    if (!inTime)
        return false;
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
        if (const QDateTime at = instant(propertyTime(p, master)); at.isValid() && !known.contains(at)) {
            starts.append(at);
            known.insert(at);
        }
    }
    std::sort(starts.begin(), starts.end());
    for (const QDateTime& at : starts) {
        if (excluded.contains(at) || series.overrides.contains(at))
            continue;
        if (overlaps(at, at.addMSecs(length), from, to))
            out.push_back({ at, at.addMSecs(length), master });
    }
    return Clock::now() <= deadline;
}

ActivityEvent meeting(const Occurrence& occurrence)
{
    ActivityEvent event;
    event.kind = ActivityEvent::Kind::calendar;
    event.start = occurrence.start;
    event.end = occurrence.end;
    event.title = QString::fromUtf8(icalcomponent_get_summary(occurrence.component));
    if (const char* uid = icalcomponent_get_uid(occurrence.component); uid && *uid)
        event.externalID = QStringLiteral("cal:") + QString::fromUtf8(uid);
    return event;
}

void refuse(CalendarRead& read, const CalendarFileStamp& stamp, const char* reason)
{
    qCWarning(calendarLog, "%s. 바뀔 때까지 읽지 않습니다: %s", reason, qUtf8Printable(stamp.path));
    read.refused.append(stamp);
}

} // namespace

CalendarFileStamp CalendarFileStamp::of(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return { path, -1, 0 };
    return { path, info.size(), info.lastModified().toMSecsSinceEpoch() };
}

CalendarRead CalendarSource::readEvents(const QList<LocalCalendar>& calendars, const QDateTime& from,
    const QDateTime& to, const QStringList& userAddresses, const CalendarReadLimits& limits)
{
    CalendarRead read;
    int fileIndex = -1;
    for (const LocalCalendar& calendar : calendars) {
        std::vector<icalcomponent*> roots;
        qint64 held = 0; // this calendar's share of the parse allowance
        QList<QString> order;
        QHash<QString, Series> series;
        std::vector<Series> loose;
        // Per file of this calendar: the time spent on it so far and whether it went over.
        QHash<icalcomponent*, int> fileOf;
        QList<qint64> spent;
        QList<bool> over;
        QList<CalendarFileStamp> stamps;
        for (const QString& file : calendar.files) {
            ++fileIndex;
            const int local = int(stamps.size());
            const CalendarFileStamp stamp = CalendarFileStamp::of(file);
            stamps.append(stamp);
            spent.append(0);
            over.append(false);
            if (limits.progress) {
                if (limits.progress->abandoned)
                    break;
                limits.progress->since = steadyMilliseconds();
                limits.progress->file = fileIndex;
            }
            if (const auto skipped = limits.skip.constFind(file);
                skipped != limits.skip.constEnd() && *skipped == stamp)
                continue;
            if (stamp.size > limits.maxFileSize) {
                refuse(read, stamp, "파일이 너무 큽니다");
                continue;
            }
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                continue;
            QByteArray text = in.readAll();
            in.close();
            const Outline shape = outline(text, limits.maxDepth);
            if (shape.depth > limits.maxDepth) {
                refuse(read, stamp, "일정이 너무 깊이 겹쳐 있습니다");
                continue;
            }
            const qint64 cost = shape.cost(text.size());
            if (cost > limits.maxParseCost) {
                refuse(read, stamp, "일정 항목이 너무 많습니다");
                continue;
            }
            // Waiting for other files' trees to go is not this file's time; a file that cannot get
            // its share within its budget is left for the next read.
            if (!parseAllowance().take(cost, Clock::now() + limits.budget))
                continue;
            held += cost;
            const auto began = Clock::now();
            if (limits.progress)
                limits.progress->since = steadyMilliseconds();
            icalcomponent* root = icalparser_parse_string(text.constData());
            text = QByteArray();
            if (!root)
                continue;
            roots.push_back(root);
            if (const qint64 unread = disarmRules(root) + shape.strayEnds; unread > 0)
                qCInfo(calendarLog, "일정 파일에서 읽지 못한 줄 %lld개를 건너뜁니다: %s",
                    static_cast<long long>(unread), qUtf8Printable(file));
            spent[local] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
            if (spent[local] > limits.budget.count()) {
                over[local] = true;
                continue;
            }
            std::vector<icalcomponent*> events;
            if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT)
                events.push_back(root);
            for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
                 c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
                events.push_back(c);
            for (icalcomponent* event : events) {
                fileOf.insert(event, local);
                const char* uid = icalcomponent_get_uid(event);
                icalproperty* recurrenceID = icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
                if (!uid || !*uid) {
                    loose.push_back({ event, {} });
                    continue;
                }
                const QString key = QString::fromUtf8(uid);
                if (!series.contains(key))
                    order.append(key);
                Series& entry = series[key];
                if (recurrenceID) {
                    const QDateTime at = instant(propertyTime(recurrenceID, event));
                    if (at.isValid())
                        entry.overrides.insert(at, event);
                } else if (!entry.master) {
                    entry.master = event;
                }
                if (Clock::now() - began > limits.budget) {
                    over[local] = true;
                    break;
                }
            }
            spent[local] = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
        }

        // Each series is expanded within what is left of the budget of the file holding it.
        std::vector<Occurrence> occurrences;
        auto deadlineOf = [&](icalcomponent* component) {
            const int local = fileOf.value(component, -1);
            const qint64 left = local < 0 ? limits.budget.count() : limits.budget.count() - spent[local];
            return std::pair { local, Clock::now() + std::chrono::milliseconds(std::max<qint64>(0, left)) };
        };
        auto charge = [&](int local, Clock::time_point began) {
            if (local >= 0)
                spent[local] += std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
        };
        auto consider = [&](const Series& one) {
            if (limits.progress && limits.progress->abandoned)
                return;
            if (one.master) {
                const auto [local, deadline] = deadlineOf(one.master);
                if (local >= 0 && over[local])
                    return;
                if (limits.progress && local >= 0) {
                    limits.progress->since = steadyMilliseconds() - spent[local];
                    limits.progress->file = fileIndex - int(stamps.size()) + 1 + local;
                }
                const auto began = Clock::now();
                if (!expand(one, from, to, deadline, occurrences) && local >= 0)
                    over[local] = true;
                charge(local, began);
            }
            for (icalcomponent* changed : one.overrides) {
                const int local = fileOf.value(changed, -1);
                if (local >= 0 && over[local])
                    continue;
                if (const auto moved = span(changed)) {
                    const QDateTime end = moved->first.addMSecs(moved->second);
                    if (overlaps(moved->first, end, from, to))
                        occurrences.push_back({ moved->first, end, changed });
                }
            }
        };
        for (const QString& key : order)
            consider(series[key]);
        for (const Series& one : loose)
            consider(one);

        std::stable_sort(occurrences.begin(), occurrences.end(),
            [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
        for (const Occurrence& occurrence : occurrences) {
            const int local = fileOf.value(occurrence.component, -1);
            if (local >= 0 && over[local])
                continue;
            if (!isDeclinedByUser(occurrence.component, userAddresses))
                read.events.append(meeting(occurrence));
        }
        for (icalcomponent* root : roots)
            icalcomponent_free(root);
        if (held > 0) {
            parseAllowance().give(held);
            // The freed trees stay with the process unless handed back to the system.
            if (held > 8 * 1024 * 1024)
                malloc_trim(0);
        }
        for (qsizetype i = 0; i < stamps.size(); ++i)
            if (over[i])
                read.overBudget.append(stamps[i]);
        if (limits.progress && limits.progress->abandoned)
            break;
    }
    // Calendars in folder order, then by start; equal starts keep that order.
    std::stable_sort(read.events.begin(), read.events.end(),
        [](const ActivityEvent& a, const ActivityEvent& b) { return a.start < b.start; });
    return read;
}

CalendarSource::CalendarSource(QSettings* settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{ }

CalendarSource::~CalendarSource() = default;

QString CalendarSource::defaultFolder()
{
    return EventStore::directory() + QStringLiteral("/calendars");
}

QString CalendarSource::folder() const
{
    const QString chosen = m_settings ? m_settings->value(folderKey).toString() : QString();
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
    for (const LocalCalendar& calendar : all)
        infos.append(calendar.info);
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

CalendarReadLimits CalendarSource::limits() const
{
    CalendarReadLimits limits;
    limits.budget = m_budget;
    // A skipped file that changed is read again.
    for (auto it = m_skipped.begin(); it != m_skipped.end();) {
        if (CalendarFileStamp::of(it.key()) == *it)
            ++it;
        else
            it = m_skipped.erase(it);
    }
    limits.skip = m_skipped;
    return limits;
}

void CalendarSource::remember(const CalendarRead& read) const
{
    // A refused file was named in the log when it was refused.
    for (const CalendarFileStamp& stamp : read.refused)
        m_skipped.insert(stamp.path, stamp);
    remember(read.overBudget);
}

void CalendarSource::remember(const QList<CalendarFileStamp>& overBudget) const
{
    for (const CalendarFileStamp& stamp : overBudget) {
        if (m_skipped.value(stamp.path) == stamp)
            continue;
        m_skipped.insert(stamp.path, stamp);
        qCWarning(calendarLog, "일정 파일을 읽는 데 %lld밀리초를 넘겨 바뀔 때까지 건너뜁니다: %s",
            static_cast<long long>(m_budget.count()), qUtf8Printable(stamp.path));
    }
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
    CalendarRead read = readEvents(kept, from, to, userAddresses(), limits());
    remember(read);
    return read.events;
}

QCoro::Task<QList<ActivityEvent>> CalendarSource::readMeetings(QDateTime from, QDateTime to)
{
    if (fixed || !hasFullAccess())
        co_return meetings(from, to);
    const QList<LocalCalendar> kept = chosenCalendars();
    if (kept.isEmpty())
        co_return {};
    QStringList files;
    for (const LocalCalendar& calendar : kept)
        files += calendar.files;
    const QStringList addresses = userAddresses();
    QPointer<CalendarSource> self(this);

    // Our own checks stop a file at its budget, but a single libical call cannot be interrupted:
    // when a file outlasts its budget anyway, it is marked skipped and the read starts again
    // without it, leaving the stuck worker to finish on its own.
    for (qsizetype attempt = 0; attempt <= files.size(); ++attempt) {
        CalendarReadLimits limits = self->limits();
        limits.progress = std::make_shared<CalendarReadLimits::Progress>();
        const auto progress = limits.progress;
        const qint64 hardLimit = limits.budget.count() + 1000;
        auto promise = std::make_shared<QPromise<CalendarRead>>();
        QFuture<CalendarRead> future = promise->future();
        promise->start();
        calendarPool()->start([promise, kept, from, to, addresses, limits] {
            promise->addResult(readEvents(kept, from, to, addresses, limits));
            promise->finish();
        });
        std::optional<CalendarFileStamp> stuck;
        while (!future.isFinished()) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            const int file = progress->file;
            if (file >= 0 && file < files.size() && steadyMilliseconds() - progress->since > hardLimit) {
                progress->abandoned = true;
                stuck = CalendarFileStamp::of(files[file]);
                break;
            }
        }
        if (!self)
            co_return {};
        if (!stuck) {
            CalendarRead read = future.result();
            self->remember(read);
            co_return read.events;
        }
        self->remember({ *stuck });
    }
    co_return {};
}

QCoro::Task<bool> CalendarSource::requestAccess()
{
    // Folders made here may include the data folder itself, which is the user's alone.
    const QString path = QDir::cleanPath(folder());
    QStringList missing;
    for (QString at = path; !at.isEmpty() && !QFileInfo::exists(at); at = QFileInfo(at).path())
        missing.prepend(at);
    for (const QString& at : missing)
        ::mkdir(QFile::encodeName(at).constData(), 0700);
    rewatch();
    co_return hasFullAccess();
}

QHash<QString, bool> CalendarSource::overrides() const
{
    if (!m_settings)
        return {};
    const QVariant value = m_settings->value(overridesKey);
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
    m_settings->setValue(overridesKey, map);
}

QStringList CalendarSource::userAddresses() const
{
    QStringList addresses;
    if (m_settings)
        for (const QString& address : m_settings->value(addressesKey).toStringList())
            if (!address.trimmed().isEmpty())
                addresses.append(address.trimmed().toLower());
    if (!m_gitAddress)
        m_gitAddress
            = GitLog::run({ QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("user.email") })
                  .value_or(QString())
                  .trimmed()
                  .toLower();
    if (!m_gitAddress->isEmpty() && !addresses.contains(*m_gitAddress))
        addresses.append(*m_gitAddress);
    return addresses;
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

#include "capture/CalendarReader.h"

#include "capture/CalendarExcerpt.h"
#include "platform/LazyLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMap>
#include <QSet>
#include <QTimeZone>

#include <libical/ical.h>

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <vector>

Q_LOGGING_CATEGORY(calendarLog, TALLYDAY_APP_ID ".calendar")

namespace {

// libical is opened when the first calendar file is read, not at the program's start. Each member
// is the library's function of the same name.
#define TALLYDAY_ICAL_FUNCTION(name) decltype(&::name) name = TALLYDAY_LAZY_FUNCTION(library, name)
struct Libical {
    LazyLibrary library { TALLYDAY_LIBICAL_SONAME };
    TALLYDAY_ICAL_FUNCTION(icalcomponent_count_properties);
    TALLYDAY_ICAL_FUNCTION(icalcomponent_free);
    TALLYDAY_ICAL_FUNCTION(icalcomponent_get_dtend);
    TALLYDAY_ICAL_FUNCTION(icalcomponent_get_dtstart);
    TALLYDAY_ICAL_FUNCTION(icalcomponent_get_first_component);
    TALLYDAY_ICAL_FUNCTION(icalcomponent_get_first_property);
    TALLYDAY_ICAL_FUNCTION(icalcomponent_get_sequence);
    TALLYDAY_ICAL_FUNCTION(icalcomponent_get_status);
    TALLYDAY_ICAL_FUNCTION(icalcomponent_get_next_component);
    TALLYDAY_ICAL_FUNCTION(icalcomponent_get_next_property);
    TALLYDAY_ICAL_FUNCTION(icalcomponent_get_summary);
    TALLYDAY_ICAL_FUNCTION(icalcomponent_get_uid);
    TALLYDAY_ICAL_FUNCTION(icalcomponent_isa);
    TALLYDAY_ICAL_FUNCTION(icalcomponent_remove_property);
    TALLYDAY_ICAL_FUNCTION(icalparameter_get_partstat);
    TALLYDAY_ICAL_FUNCTION(icalparameter_get_range);
    TALLYDAY_ICAL_FUNCTION(icalparameter_get_tzid);
    TALLYDAY_ICAL_FUNCTION(icalparser_parse_string);
    TALLYDAY_ICAL_FUNCTION(icalproperty_free);
    TALLYDAY_ICAL_FUNCTION(icalproperty_get_attendee);
    TALLYDAY_ICAL_FUNCTION(icalproperty_get_datetime_with_component);
    TALLYDAY_ICAL_FUNCTION(icalproperty_get_duration);
    TALLYDAY_ICAL_FUNCTION(icalproperty_get_first_parameter);
    TALLYDAY_ICAL_FUNCTION(icalproperty_get_lastmodified);
    TALLYDAY_ICAL_FUNCTION(icalproperty_get_rdate);
    TALLYDAY_ICAL_FUNCTION(icalproperty_get_rrule);
    TALLYDAY_ICAL_FUNCTION(icalrecur_iterator_free);
    TALLYDAY_ICAL_FUNCTION(icalrecur_iterator_new);
    TALLYDAY_ICAL_FUNCTION(icalrecur_iterator_next);
    TALLYDAY_ICAL_FUNCTION(icalrecurrencetype_day_position);
    TALLYDAY_ICAL_FUNCTION(icaltime_add);
    TALLYDAY_ICAL_FUNCTION(icaltime_adjust);
    TALLYDAY_ICAL_FUNCTION(icaltime_as_timet_with_zone);
    TALLYDAY_ICAL_FUNCTION(icaltime_compare);
    TALLYDAY_ICAL_FUNCTION(icaltime_is_null_time);
    TALLYDAY_ICAL_FUNCTION(icaltime_is_utc);
    TALLYDAY_ICAL_FUNCTION(icaltimezone_get_location);
    TALLYDAY_ICAL_FUNCTION(icaltimezone_get_tzid);
    TALLYDAY_ICAL_FUNCTION(icaltimezone_get_builtin_timezones);
    TALLYDAY_ICAL_FUNCTION(icaltzutil_get_zone_directory);
    // libical makes its list of built-in zones at the first lookup and publishes the list before it
    // has filled it, so a second thread whose first lookup comes meanwhile reads a half-made entry
    // and crashes (libical 3.0.16). Making the list here, while the first reader holds the opening,
    // means every reader finds it whole; the folder of the system's zone files, which libical also
    // looks up once for the process, is found here too. The rest of the state libical keeps for the
    // process (its error number, its ring of scratch buffers, each zone's table of changes, its
    // handling of unknown tokens) is per thread or behind a lock of its own.
    bool processStateMade = (icaltimezone_get_builtin_timezones(), icaltzutil_get_zone_directory(), true);
};
#undef TALLYDAY_ICAL_FUNCTION

const Libical& ical()
{
    // Opened once, by whichever reader comes first; the others wait here until it is done.
    static const Libical functions;
    return functions;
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

// The system's zone of a time: UTC, the zone that its resolved VTIMEZONE names, else the zone
// that its property's TZID names (`tzid`): Outlook and Thunderbird write Windows names whose
// VTIMEZONE is named otherwise or missing, and libical leaves such a time without a zone. A time
// that names no zone anyone knows is floating, a time of the local zone: an invalid zone here.
// Nothing for a zone that only the file's own VTIMEZONE describes.
std::optional<QTimeZone> systemZone(icaltimetype time, const QByteArray& tzid)
{
    if (ical().icaltime_is_utc(time))
        return QTimeZone::utc();
    if (time.zone) {
        // A zone the system knows is taken from the system's zone database: a file's own
        // VTIMEZONE rules are expanded by libical only for names the system does not know.
        auto* zone = const_cast<icaltimezone*>(time.zone);
        for (const char* name : { ical().icaltimezone_get_tzid(zone), ical().icaltimezone_get_location(zone) }) {
            if (!name || !*name)
                continue;
            if (const auto known = knownZone(QByteArray(name)))
                return known;
        }
        return std::nullopt;
    }
    if (!tzid.isEmpty())
        if (const auto known = knownZone(tzid))
            return known;
    return QTimeZone();
}

// A time on the clock of a zone from systemZone (the local zone for an invalid one).
QDateTime onClock(const QDate& date, const QTime& clock, const QTimeZone& zone)
{
    return zone.isValid() ? QDateTime(date, clock, zone) : QDateTime(date, clock);
}

QDateTime toZone(const QDateTime& at, const QTimeZone& zone)
{
    return zone.isValid() ? at.toTimeZone(zone) : at.toLocalTime();
}

QDateTime instant(icaltimetype time, const QByteArray& tzid = {})
{
    if (ical().icaltime_is_null_time(time) || time.is_date)
        return {};
    const QDate date(time.year, time.month, time.day);
    const QTime clock(time.hour, time.minute, time.second);
    if (!date.isValid() || !clock.isValid())
        return {};
    if (const auto zone = systemZone(time, tzid))
        return onClock(date, clock, *zone).toUTC();
    return QDateTime::fromSecsSinceEpoch(qint64(ical().icaltime_as_timet_with_zone(time, time.zone)), QTimeZone::utc());
}

// The TZID parameter of a time property, empty when it has none.
QByteArray zoneName(icalproperty* property)
{
    if (!property)
        return {};
    icalparameter* parameter = ical().icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char* name = parameter ? ical().icalparameter_get_tzid(parameter) : nullptr;
    return name ? QByteArray(name) : QByteArray();
}

// A rule of days, hours or minutes with a numbered weekday ("the last Sunday"), which only rules
// of months and years may have: libical finds no occurrence of it, after searching for seconds
// from an early start in a single call. Such a series meets at its start alone, as without the
// rule. (A rule of weeks reads the weekday without its number, as libical does.)
bool numberedDaysOutOfPlace(const icalrecurrencetype& rule)
{
    if (rule.freq != ICAL_DAILY_RECURRENCE && rule.freq != ICAL_HOURLY_RECURRENCE
        && rule.freq != ICAL_MINUTELY_RECURRENCE)
        return false;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        if (ical().icalrecurrencetype_day_position(rule.by_day[i]) != 0)
            return true;
    return false;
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
        for (icalproperty* p = ical().icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY); p;
             p = ical().icalcomponent_get_next_property(component, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = ical().icalproperty_get_rrule(p);
            const auto finest = inTimeZone ? ICAL_WEEKLY_RECURRENCE : ICAL_MINUTELY_RECURRENCE;
            if (rule.freq == ICAL_NO_RECURRENCE || rule.freq < finest || numberedDaysOutOfPlace(rule))
                dropped.push_back(p);
        }
        for (icalproperty* p : dropped) {
            ical().icalcomponent_remove_property(component, p);
            ical().icalproperty_free(p);
        }
        errors += ical().icalcomponent_count_properties(component, ICAL_XLICERROR_PROPERTY);
        const bool zone = inTimeZone || ical().icalcomponent_isa(component) == ICAL_VTIMEZONE_COMPONENT;
        for (icalcomponent* c = ical().icalcomponent_get_first_component(component, ICAL_ANY_COMPONENT); c;
             c = ical().icalcomponent_get_next_component(component, ICAL_ANY_COMPONENT))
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
    static constexpr qint64 perLine = 640;
    qint64 cost(qint64 bytes) const { return (lines + commas) * perLine + bytes * 2; }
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

// The time the calling thread has run, against which a file's budget is spent: on a busy
// machine the wall clock runs on while the reader waits for a processor.
struct CpuBudget {
    qint64 until; // the thread's CPU milliseconds

    explicit CpuBudget(std::chrono::milliseconds budget)
        : until(CalendarReadLimits::threadMilliseconds(CLOCK_THREAD_CPUTIME_ID) + budget.count())
    { }
    bool over() const { return CalendarReadLimits::threadMilliseconds(CLOCK_THREAD_CPUTIME_ID) > until; }
};

icaltimetype propertyTime(icalproperty* property, icalcomponent* component)
{
    return ical().icalproperty_get_datetime_with_component(property, component);
}

bool isDeclinedByUser(icalcomponent* event, const QStringList& addresses)
{
    for (icalproperty* p = ical().icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
         p = ical().icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        QString address = QString::fromUtf8(ical().icalproperty_get_attendee(p)).trimmed();
        if (address.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
            address = address.mid(7);
        if (!addresses.contains(address.toLower()))
            continue;
        // The first attendee that is the user decides.
        icalparameter* status = ical().icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER);
        return status && ical().icalparameter_get_partstat(status) == ICAL_PARTSTAT_DECLINED;
    }
    return false;
}

// A meeting that was cancelled did not take place: the event, or the changed occurrence, says so.
bool isCancelled(icalcomponent* event)
{
    return ical().icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
}

QDateTime lastModified(icalcomponent* event)
{
    icalproperty* property = ical().icalcomponent_get_first_property(event, ICAL_LASTMODIFIED_PROPERTY);
    return property ? instant(ical().icalproperty_get_lastmodified(property)) : QDateTime();
}

// Whether `copy` replaces `kept`, two copies of one event or of one changed occurrence (as files
// joined by tools hold them): the higher SEQUENCE, then the later LAST-MODIFIED; on a tie the
// first copy stays.
bool supersedes(icalcomponent* copy, icalcomponent* kept)
{
    const int sequence = ical().icalcomponent_get_sequence(copy);
    const int keptSequence = ical().icalcomponent_get_sequence(kept);
    if (sequence != keptSequence)
        return sequence > keptSequence;
    const QDateTime modified = lastModified(copy);
    const QDateTime keptModified = lastModified(kept);
    return modified.isValid() && (!keptModified.isValid() || modified > keptModified);
}

struct Occurrence {
    QDateTime start;
    QDateTime end;
    icalcomponent* component;
};

// A changed occurrence (RECURRENCE-ID); with RANGE=THISANDFUTURE the change reaches every later
// occurrence of the series too.
struct Change {
    icalcomponent* component = nullptr;
    bool andLater = false;
    // The day a change names alone (RECURRENCE-ID;VALUE=DATE), as some programs write it for a
    // series of times: it stands for the series' occurrence of that day.
    QDate day;
};

struct Series {
    icalcomponent* master = nullptr;
    QMap<QDateTime, Change> overrides; // by the start they replace (their recurrence id)
    QMap<QDate, Change> dayOverrides; // those that name a day alone, until the master's time is known
};

// Puts a change of an occurrence in its place, unless a copy there supersedes it.
template <typename Key> void putChange(QMap<Key, Change>& changes, const Key& key, const Change& change)
{
    if (const auto it = changes.find(key); it == changes.end())
        changes.insert(key, change);
    else if (supersedes(change.component, it->component))
        *it = change;
}

// Changes that name a day alone are placed at the series' start time of that day, on the
// series' clock; one of a series whose start has no time stays by its day.
void placeDayChanges(Series& series)
{
    if (series.dayOverrides.isEmpty() || !series.master)
        return;
    const icaltimetype start = ical().icalcomponent_get_dtstart(series.master);
    if (ical().icaltime_is_null_time(start) || start.is_date)
        return;
    const QByteArray zone = zoneName(ical().icalcomponent_get_first_property(series.master, ICAL_DTSTART_PROPERTY));
    for (auto it = series.dayOverrides.begin(); it != series.dayOverrides.end();) {
        icaltimetype time = start;
        time.year = it.key().year();
        time.month = it.key().month();
        time.day = it.key().day();
        const QDateTime at = instant(time, zone);
        if (!at.isValid()) {
            ++it;
            continue;
        }
        putChange(series.overrides, at, *it);
        it = series.dayOverrides.erase(it);
    }
}

using CalendarReader::overlaps;

// The span of one event component: nothing for all-day events and events without a start.
std::optional<std::pair<QDateTime, qint64>> span(icalcomponent* event)
{
    const icaltimetype dtstart = ical().icalcomponent_get_dtstart(event);
    if (ical().icaltime_is_null_time(dtstart) || dtstart.is_date)
        return std::nullopt;
    const QByteArray startZone = zoneName(ical().icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY));
    const QDateTime start = instant(dtstart, startZone);
    if (!start.isValid())
        return std::nullopt;
    qint64 length = 0;
    // A DTEND decides where a DURATION stands beside it too (Thunderbird writes a DURATION of
    // nothing beside the DTEND of a changed occurrence); a DURATION runs on from the start, in the
    // start's zone, unless it is longer than any meeting.
    if (icalproperty* dtend = ical().icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        const QDateTime end = instant(propertyTime(dtend, event), zoneName(dtend));
        if (end.isValid() && end > start)
            length = start.msecsTo(end);
    } else if (icalproperty* duration = ical().icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype value = ical().icalproperty_get_duration(duration);
        const QDateTime end = instant(ical().icalcomponent_get_dtend(event), startZone);
        if (!value.is_neg && qint64(value.weeks) * 7 + value.days > CalendarReader::maxMeetingDays)
            length = CalendarReader::maxMeetingLength;
        else if (end.isValid() && end > start)
            length = start.msecsTo(end);
    }
    return std::make_pair(start, std::min(length, CalendarReader::maxMeetingLength));
}

// The rule as RFC 5545 reads it where libical reads it otherwise: a yearly rule's days of the
// month (BYMONTHDAY) are days of every month of the year unless BYMONTH names the months, but
// libical takes them in the start's month alone, so the months are named for it. With days of the
// year or weeks of the year beside them, they only narrow those, and the rule is left as written.
icalrecurrencetype asWritten(icalrecurrencetype rule)
{
    if (rule.freq != ICAL_YEARLY_RECURRENCE || rule.by_month_day[0] == ICAL_RECURRENCE_ARRAY_MAX
        || rule.by_month[0] != ICAL_RECURRENCE_ARRAY_MAX || rule.by_year_day[0] != ICAL_RECURRENCE_ARRAY_MAX
        || rule.by_week_no[0] != ICAL_RECURRENCE_ARRAY_MAX)
        return rule;
    for (short month = 1; month <= 12; ++month)
        rule.by_month[month - 1] = month;
    rule.by_month[12] = ICAL_RECURRENCE_ARRAY_MAX;
    return rule;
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
    if (ical().icaltime_is_null_time(rule.until) || ical().icaltime_compare(rule.until, until) > 0)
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
    const qint64 margin = 2 + std::min<qint64>(lengthMs / 86400000, CalendarReader::maxMeetingDays) + step;
    qint64 days = age - margin;
    days -= days % step;
    if (days > 0 && days < 4000000)
        ical().icaltime_adjust(&dtstart, int(days), 0, 0, 0);
    return bounded;
}

// Where a later occurrence goes when a change of this and later occurrences moved the one at
// `was` to `now`: by the same difference on the clock of the series' zone, so that a meeting moved
// an hour later stays an hour later across a change of daylight saving time.
QDateTime shifted(const QDateTime& at, const QDateTime& was, const QDateTime& now, const QTimeZone& zone)
{
    const QDateTime before = toZone(was, zone);
    const QDateTime after = toZone(now, zone);
    const QDateTime local = toZone(at, zone);
    const QDateTime clock = QDateTime(local.date(), local.time(), QTimeZone::utc())
                                .addDays(before.date().daysTo(after.date()))
                                .addMSecs(before.time().msecsTo(after.time()));
    return onClock(clock.date(), clock.time(), zone).toUTC();
}

// The extra dates of a series (RDATE): a start of the series' length, or a period with its own
// start and its own end or length. Invalid for a date without a time.
std::pair<QDateTime, qint64> extraDate(icalproperty* property, icalcomponent* master, qint64 length)
{
    const icaldatetimeperiodtype value = ical().icalproperty_get_rdate(property);
    const QByteArray zone = zoneName(property);
    if (ical().icaltime_is_null_time(value.period.start))
        return { instant(propertyTime(property, master), zone), length };
    // libical resolves the property's TZID for its own time, not for the period's.
    const icaltimezone* named = propertyTime(property, master).zone;
    icaltimetype begin = value.period.start;
    if (!ical().icaltime_is_utc(begin))
        begin.zone = named;
    icaltimetype end = value.period.end;
    if (ical().icaltime_is_null_time(end))
        end = ical().icaltime_add(begin, value.period.duration);
    else if (!ical().icaltime_is_utc(end))
        end.zone = named;
    const QDateTime start = instant(begin, zone);
    const QDateTime until = instant(end, zone);
    const qint64 own = until.isValid() && until > start ? start.msecsTo(until) : 0;
    return { start, std::min(own, CalendarReader::maxMeetingLength) };
}

// Adds the occurrences of a series in the range: its start, or what its repeat rules give (more
// than one rule is discouraged but allowed; `manyRules` then says so), its extra dates, less its
// exceptions and the occurrences changed on their own. False when that took longer than the
// deadline allows (what was found is then dropped).
bool expand(const Series& series, const QDateTime& from, const QDateTime& to, const CpuBudget& deadline,
    std::vector<Occurrence>& out, bool& manyRules)
{
    icalcomponent* master = series.master;
    const auto first = span(master);
    if (!first)
        return true;
    const auto [start, length] = *first;
    const QByteArray startZone = zoneName(ical().icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY));

    // Changes of this and later occurrences, by the occurrence they change; the occurrences they
    // move into the range may lie outside it by their shift. The walk reaches a year further at
    // most: a move longer than that is no meeting's.
    constexpr qint64 maxReach = 400LL * 86400000;
    QMap<QDateTime, Occurrence> laterChanges;
    qint64 reach = 0;
    for (auto it = series.overrides.constBegin(); it != series.overrides.constEnd(); ++it) {
        if (!it->andLater)
            continue;
        if (const auto moved = span(it->component)) {
            laterChanges.insert(it.key(), { moved->first, moved->first.addMSecs(moved->second), it->component });
            reach = std::max(reach, qAbs(it.key().msecsTo(moved->first)) + moved->second);
        }
    }
    reach = std::min(reach, maxReach);
    const QDateTime walkFrom = from.addMSecs(-reach);
    const QDateTime walkTo = to.addMSecs(reach);

    QSet<QDateTime> excluded;
    QSet<QDate> excludedDays;
    for (icalproperty* p = ical().icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); p;
         p = ical().icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype time = propertyTime(p, master);
        if (time.is_date)
            excludedDays.insert(QDate(time.year, time.month, time.day));
        else if (const QDateTime at = instant(time, zoneName(p)); at.isValid())
            excluded.insert(at);
        if (deadline.over())
            return false;
    }

    struct Start {
        QDateTime at;
        qint64 length;
    };
    QList<Start> starts;
    QSet<QDateTime> known;
    auto add = [&](const QDateTime& at, qint64 ms) {
        if (at.isValid() && !known.contains(at)) {
            starts.append({ at, ms });
            known.insert(at);
        }
    };
    std::vector<icalproperty*> rules;
    for (icalproperty* p = ical().icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY); p;
         p = ical().icalcomponent_get_next_property(master, ICAL_RRULE_PROPERTY))
        rules.push_back(p);
    if (rules.size() > 1)
        manyRules = true;
    // The start is the first occurrence whether or not the rules give it: a series that begins
    // on a day its rule does not name (as KOrganizer, Exchange and Apple write them) still meets
    // then.
    if (const icaltimetype first = ical().icalcomponent_get_dtstart(master);
        rules.empty() || !excludedDays.contains(QDate(first.year, first.month, first.day)))
        add(start, length);
    for (icalproperty* rule : rules) {
        icaltimetype dtstart = ical().icalcomponent_get_dtstart(master);
        const BoundedRule bounded
            = boundedRule(asWritten(ical().icalproperty_get_rrule(rule)), dtstart, length, walkFrom, walkTo);
        if (bounded.refused) {
            add(start, length);
            continue;
        }
        icalrecur_iterator* iterator = ical().icalrecur_iterator_new(bounded.rule, dtstart);
        if (!iterator)
            continue;
        const std::unique_ptr<icalrecur_iterator, void (*)(icalrecur_iterator*)> owned(
            iterator, ical().icalrecur_iterator_free);
        // A safety bound for rules that never reach the range's end.
        const int steps = bounded.count > 0 ? std::min(bounded.count, 100000) : 100000;
        for (int step = 0; step < steps; ++step) {
            if (deadline.over())
                return false;
            icaltimetype next = ical().icalrecur_iterator_next(iterator);
            if (ical().icaltime_is_null_time(next))
                break;
            next.zone = dtstart.zone;
            const QDateTime at = instant(next, startZone);
            if (!at.isValid() || at >= walkTo)
                break;
            if (excludedDays.contains(QDate(next.year, next.month, next.day)))
                continue;
            add(at, length);
        }
    }
    for (icalproperty* p = ical().icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p;
         p = ical().icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
        if (deadline.over())
            return false;
        const auto [at, ms] = extraDate(p, master, length);
        add(at, ms);
    }

    const QTimeZone zone = systemZone(ical().icalcomponent_get_dtstart(master), startZone).value_or(QTimeZone::utc());
    std::sort(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.at < b.at; });
    // A change that names a day whose occurrence starts at another time than the series' start
    // (a rule's own hours, an extra date) stands for the first occurrence of that day.
    QSet<QDateTime> changedByDay;
    for (auto it = series.overrides.constBegin(); it != series.overrides.constEnd(); ++it) {
        if (!it->day.isValid() || known.contains(it.key()))
            continue;
        const auto first = std::find_if(
            starts.cbegin(), starts.cend(), [&](const Start& one) { return toZone(one.at, zone).date() == it->day; });
        if (first != starts.cend())
            changedByDay.insert(first->at);
    }
    for (const Start& one : starts) {
        if (excluded.contains(one.at) || series.overrides.contains(one.at) || changedByDay.contains(one.at))
            continue;
        Occurrence occurrence { one.at, one.at.addMSecs(one.length), master };
        // The latest change of this and later occurrences before this one carries over: its
        // shift, its length and what it says (title, status, attendees).
        if (auto it = laterChanges.upperBound(one.at); it != laterChanges.constBegin()) {
            --it;
            const QDateTime at = shifted(one.at, it.key(), it->start, zone);
            occurrence = { at, at.addMSecs(it->start.msecsTo(it->end)), it->component };
        }
        if (overlaps(occurrence.start, occurrence.end, from, to))
            out.push_back(occurrence);
    }
    return !deadline.over();
}

ActivityEvent meeting(const Occurrence& occurrence)
{
    ActivityEvent event;
    event.kind = ActivityEvent::Kind::calendar;
    event.start = occurrence.start;
    event.end = occurrence.end;
    event.title = QString::fromUtf8(ical().icalcomponent_get_summary(occurrence.component));
    if (const char* uid = ical().icalcomponent_get_uid(occurrence.component); uid && *uid)
        event.externalID = QStringLiteral("cal:") + QString::fromUtf8(uid);
    return event;
}

// Gives back a parse's share of the allowance once its tree is gone, and the freed memory to the
// system when it was large (the allocator keeps it otherwise).
class AllowanceShare {
public:
    explicit AllowanceShare(qint64 cost)
        : m_cost(cost)
    { }
    ~AllowanceShare()
    {
        parseAllowance().give(m_cost);
        if (m_cost > 8 * 1024 * 1024)
            malloc_trim(0);
    }
    AllowanceShare(const AllowanceShare&) = delete;
    AllowanceShare& operator=(const AllowanceShare&) = delete;

private:
    qint64 m_cost;
};

CalendarReader::Result refuse(const QString& name, const char* reason)
{
    qCWarning(calendarLog, "%s. 바뀔 때까지 읽지 않습니다: %s", reason, qUtf8Printable(name));
    return { CalendarReader::Outcome::refused, QString::fromUtf8(reason), {} };
}

} // namespace

clockid_t CalendarReadLimits::threadClock()
{
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
    if (pthread_getcpuclockid(pthread_self(), &clock) != 0)
        return CLOCK_THREAD_CPUTIME_ID;
    return clock;
}

qint64 CalendarReadLimits::threadMilliseconds(clockid_t clock)
{
    timespec now {};
    if (clock_gettime(clock, &now) != 0)
        return 0;
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

CalendarFileStamp CalendarFileStamp::of(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return { path, -1, 0 };
    return { path, info.size(), info.lastModified().toMSecsSinceEpoch() };
}

namespace CalendarReader {

bool overlaps(const QDateTime& start, const QDateTime& end, const QDateTime& from, const QDateTime& to)
{
    if (start >= to)
        return false;
    return end > from || (end == start && start >= from);
}

Result read(QByteArray text, const QDateTime& from, const QDateTime& to, const QStringList& userAddresses,
    const CalendarReadLimits& limits, const QString& name)
{
    if (!ical().library.usable()) {
        qCWarning(calendarLog, "일정 파일을 읽을 수 없습니다: %s", qUtf8Printable(ical().library.error()));
        return { Outcome::refused, QStringLiteral("일정을 읽는 라이브러리(libical)를 열 수 없습니다"), {} };
    }
    if (text.size() > limits.maxFileSize)
        return refuse(name, "파일이 너무 큽니다");
    // Windows tools begin a file with a byte-order mark, which is no part of its first line.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    Outline shape = outline(text, limits.maxDepth);
    if (shape.depth > limits.maxDepth)
        return refuse(name, "파일의 구조가 너무 깊이 중첩되어 있습니다");
    // Only what the range can need is parsed: a long export's far-away events cost nothing.
    std::optional<QByteArray> excerpt = CalendarExcerpt::of(
        text, from.toUTC().date(), to.toUTC().date(), qsizetype(limits.maxParseCost / Outline::perLine));
    if (!excerpt)
        return refuse(name, "일정 항목이 너무 많습니다");
    text = std::move(*excerpt);
    shape.lines = text.count('\n');
    shape.commas = text.count(',');
    const qint64 cost = shape.cost(text.size());
    if (cost > limits.maxParseCost)
        return refuse(name, "일정 항목이 너무 많습니다");
    // Waiting for other files' trees to go is not this file's time; a file that cannot get its
    // share within its budget is left for the next read.
    if (!parseAllowance().take(cost, Clock::now() + limits.budget))
        return { Outcome::deferred, {}, {} };
    const AllowanceShare share(cost);
    const CpuBudget deadline(limits.budget);
    if (limits.progress)
        limits.progress->startFile();
    const std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(
        ical().icalparser_parse_string(text.constData()), ical().icalcomponent_free);
    text = QByteArray();
    if (!root)
        return {};
    if (const qint64 unread = disarmRules(root.get()) + shape.strayEnds; unread > 0)
        qCInfo(calendarLog, "일정 파일에서 읽지 못한 줄 %lld개를 건너뜁니다: %s", static_cast<long long>(unread),
            qUtf8Printable(name));
    if (deadline.over())
        return { Outcome::overBudget, {}, {} };

    // A file may hold several calendar objects one after another (exports of Mozilla Calendar,
    // files joined by tools), which libical puts under a root of its own: every object counts.
    std::vector<icalcomponent*> calendars { root.get() };
    if (ical().icalcomponent_isa(root.get()) == ICAL_XROOT_COMPONENT)
        for (icalcomponent* c = ical().icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c;
             c = ical().icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
            calendars.push_back(c);
    std::vector<icalcomponent*> events;
    if (ical().icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT)
        events.push_back(root.get());
    for (icalcomponent* calendar : calendars)
        for (icalcomponent* c = ical().icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;
             c = ical().icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
            events.push_back(c);
    QList<QString> order;
    QHash<QString, Series> series;
    std::vector<Series> loose;
    for (icalcomponent* event : events) {
        const char* uid = ical().icalcomponent_get_uid(event);
        icalproperty* recurrenceID = ical().icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
        if (!uid || !*uid) {
            loose.push_back({ event, {}, {} });
            continue;
        }
        const QString key = QString::fromUtf8(uid);
        if (!series.contains(key))
            order.append(key);
        Series& entry = series[key];
        if (recurrenceID) {
            const QDateTime at = instant(propertyTime(recurrenceID, event), zoneName(recurrenceID));
            icalparameter* range = ical().icalproperty_get_first_parameter(recurrenceID, ICAL_RANGE_PARAMETER);
            Change change { event, range && ical().icalparameter_get_range(range) == ICAL_RANGE_THISANDFUTURE, {} };
            const icaltimetype time = propertyTime(recurrenceID, event);
            if (at.isValid()) {
                putChange(entry.overrides, at, change);
            } else if (time.is_date) {
                change.day = QDate(time.year, time.month, time.day);
                if (change.day.isValid())
                    putChange(entry.dayOverrides, change.day, change);
            }
        } else if (!entry.master || supersedes(event, entry.master)) {
            entry.master = event;
        }
        if (deadline.over())
            return { Outcome::overBudget, {}, {} };
    }

    for (Series& one : series)
        placeDayChanges(one);

    // Each series is expanded within what is left of the file's budget.
    std::vector<Occurrence> occurrences;
    bool manyRules = false;
    auto consider = [&](const Series& one) {
        if (one.master && !expand(one, from, to, deadline, occurrences, manyRules))
            return false;
        const auto addChanged = [&](const Change& change) {
            if (const auto moved = span(change.component)) {
                const QDateTime end = moved->first.addMSecs(moved->second);
                if (overlaps(moved->first, end, from, to))
                    occurrences.push_back({ moved->first, end, change.component });
            }
        };
        std::for_each(one.overrides.cbegin(), one.overrides.cend(), addChanged);
        std::for_each(one.dayOverrides.cbegin(), one.dayOverrides.cend(), addChanged);
        return true;
    };
    auto considerAll = [&] {
        for (const QString& key : order) {
            if (limits.progress && limits.progress->abandoned)
                return Outcome::deferred;
            if (!consider(series[key]))
                return Outcome::overBudget;
            if (qsizetype(occurrences.size()) > limits.maxMeetings)
                return Outcome::tooMany;
        }
        for (const Series& one : loose) {
            if (!consider(one))
                return Outcome::overBudget;
            if (qsizetype(occurrences.size()) > limits.maxMeetings)
                return Outcome::tooMany;
        }
        return Outcome::read;
    };
    if (const Outcome outcome = considerAll(); outcome != Outcome::read)
        return { outcome, {}, {} };
    if (manyRules)
        qCInfo(calendarLog, "반복 규칙(RRULE)이 둘 이상인 일정은 규칙마다 펼쳐 합칩니다 (권장되지 않는 형식): %s",
            qUtf8Printable(name));

    std::stable_sort(occurrences.begin(), occurrences.end(),
        [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    Result result;
    for (const Occurrence& occurrence : occurrences)
        if (!isCancelled(occurrence.component) && !isDeclinedByUser(occurrence.component, userAddresses))
            result.meetings.append(meeting(occurrence));
    return result;
}

Result readFile(const QString& path, const QDateTime& from, const QDateTime& to, const QStringList& userAddresses,
    const CalendarReadLimits& limits)
{
    QFile in(path);
    if (in.size() > limits.maxFileSize)
        return refuse(path, "파일이 너무 큽니다");
    if (!in.open(QIODevice::ReadOnly))
        return { Outcome::deferred, {}, {} };
    return read(in.readAll(), from, to, userAddresses, limits, path);
}

} // namespace CalendarReader

#include "capture/CalendarSource.h"

#include "capture/GitLog.h"
#include "core/EventStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMap>
#include <QSettings>
#include <QTimeZone>

#include <libical/ical.h>

#include <sys/stat.h>

#include <algorithm>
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

namespace {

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

std::optional<QString> calendarName(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    icalcomponent* root = icalparser_parse_string(in.readAll().constData());
    if (!root)
        return std::nullopt;
    std::optional<QString> name;
    for (icalproperty* p = icalcomponent_get_first_property(root, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(root, ICAL_X_PROPERTY)) {
        if (qstrcmp(icalproperty_get_x_name(p), "X-WR-CALNAME") == 0) {
            const QString value = QString::fromUtf8(icalproperty_get_x(p)).trimmed();
            if (!value.isEmpty())
                name = value;
            break;
        }
    }
    icalcomponent_free(root);
    return name;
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

QDateTime instant(icaltimetype time)
{
    if (icaltime_is_null_time(time) || time.is_date)
        return {};
    if (icaltime_is_utc(time))
        return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet(time)), QTimeZone::utc());
    if (time.zone)
        return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(time, time.zone)), QTimeZone::utc());
    // A floating time is a time of the local zone.
    return QDateTime(QDate(time.year, time.month, time.day), QTime(time.hour, time.minute, time.second)).toUTC();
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

void expand(const Series& series, const QDateTime& from, const QDateTime& to, std::vector<Occurrence>& out)
{
    icalcomponent* master = series.master;
    const auto first = span(master);
    if (!first)
        return;
    const auto [start, length] = *first;
    icalproperty* rule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY);
    if (!rule) {
        if (!series.overrides.contains(start) && overlaps(start, start.addMSecs(length), from, to))
            out.push_back({ start, start.addMSecs(length), master });
        return;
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
    }
    QList<QDateTime> starts;
    const icaltimetype dtstart = icalcomponent_get_dtstart(master);
    icalrecur_iterator* iterator = icalrecur_iterator_new(icalproperty_get_rrule(rule), dtstart);
    // A safety bound for rules that never reach the range's end.
    for (int step = 0; iterator && step < 100000; ++step) {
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
    }
    if (iterator)
        icalrecur_iterator_free(iterator);
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
        if (const QDateTime at = instant(propertyTime(p, master)); at.isValid() && !starts.contains(at))
            starts.append(at);
    }
    std::sort(starts.begin(), starts.end());
    for (const QDateTime& at : starts) {
        if (excluded.contains(at) || series.overrides.contains(at))
            continue;
        if (overlaps(at, at.addMSecs(length), from, to))
            out.push_back({ at, at.addMSecs(length), master });
    }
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

} // namespace

QList<ActivityEvent> CalendarSource::readEvents(
    const QList<LocalCalendar>& calendars, const QDateTime& from, const QDateTime& to, const QStringList& userAddresses)
{
    QList<ActivityEvent> result;
    for (const LocalCalendar& calendar : calendars) {
        std::vector<icalcomponent*> roots;
        QList<QString> order;
        QHash<QString, Series> series;
        std::vector<Series> loose;
        for (const QString& file : calendar.files) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                continue;
            icalcomponent* root = icalparser_parse_string(in.readAll().constData());
            if (!root)
                continue;
            roots.push_back(root);
            std::vector<icalcomponent*> events;
            if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT)
                events.push_back(root);
            for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
                 c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
                events.push_back(c);
            for (icalcomponent* event : events) {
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
            }
        }

        std::vector<Occurrence> occurrences;
        auto consider = [&](const Series& one) {
            if (one.master)
                expand(one, from, to, occurrences);
            for (icalcomponent* changed : one.overrides) {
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
        for (const Occurrence& occurrence : occurrences)
            if (!isDeclinedByUser(occurrence.component, userAddresses))
                result.append(meeting(occurrence));
        for (icalcomponent* root : roots)
            icalcomponent_free(root);
    }
    // Calendars in folder order, then by start; equal starts keep that order.
    std::stable_sort(
        result.begin(), result.end(), [](const ActivityEvent& a, const ActivityEvent& b) { return a.start < b.start; });
    return result;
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
    const auto [all, chosen] = calendars();
    QList<LocalCalendar> kept;
    for (const LocalCalendar& calendar : all)
        if (chosen.contains(calendar.info.id))
            kept.append(calendar);
    if (kept.isEmpty())
        return {};
    return readEvents(kept, from, to, userAddresses());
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

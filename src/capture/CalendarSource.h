#pragma once

#include "core/ActivityEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class QFileSystemWatcher;
class QSettings;

// Which of the user's calendars count as meeting calendars: a default rule that the user can
// override per calendar.
namespace MeetingCalendars {

struct Info {
    QString id;
    QString title;
    QString account;
    bool isSubscription = false;
    bool operator==(const Info&) const = default;
};

QSet<QString> chosen(const QList<Info>& calendars, const QHash<QString, bool>& overrides);

} // namespace MeetingCalendars

// One calendar of the calendar folder: a vdir folder (one .ics file per event, as calendar sync
// tools write them) or a single .ics file.
struct LocalCalendar {
    MeetingCalendars::Info info;
    QString path;
    QStringList files;
    bool operator==(const LocalCalendar&) const = default;
};

// Reads the user's meetings from the calendar folder and hands them out as calendar events.
// Meetings are never stored; every call reads the folder and the overrides anew.
class CalendarSource : public QObject {
    Q_OBJECT
public:
    explicit CalendarSource(QSettings* settings, QObject* parent = nullptr);
    ~CalendarSource() override;

    // When set, these are the only meetings and the calendar folder is never read.
    std::optional<QList<ActivityEvent>> fixed;

    static QString defaultFolder();
    // The setting "calendarFolder", else the "calendars" folder in the data folder.
    QString folder() const;
    // The folder exists and can be read.
    bool hasFullAccess() const;

    std::pair<QList<LocalCalendar>, QSet<QString>> calendars() const;
    QList<ActivityEvent> meetings(const QDateTime& from, const QDateTime& to) const;
    // There is no system prompt here: access means a readable folder, which this makes if missing.
    QCoro::Task<bool> requestAccess();

    // The dictionary under "meetingCalendars", empty when it is missing or of another form.
    QHash<QString, bool> overrides() const;
    void setOverride(const QString& id, bool on);

    // The user's own addresses (the setting "calendarAddresses" and git's user.email), lower case:
    // an attendee with one of them is the user.
    QStringList userAddresses() const;

    // Starts watching the calendar folder; changed() follows every change in it.
    void watchForChanges();

    // The meeting events of the given calendars in the range, as the folder reader makes them.
    static QList<ActivityEvent> readEvents(const QList<LocalCalendar>& calendars, const QDateTime& from,
        const QDateTime& to, const QStringList& userAddresses);

Q_SIGNALS:
    void changed();

private:
    void rewatch();

    QSettings* m_settings;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    mutable std::optional<QString> m_gitAddress;
};

#pragma once

#include "capture/CalendarReader.h"
#include "core/ActivityEvent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QFileSystemWatcher;
struct CalendarFileCache;
struct CalendarGitAddress;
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

// The calendar folder: finds its calendars and their names, keeps the user's choice of meeting
// calendars, watches the folder, and reads the chosen calendars' files with CalendarReader on
// worker threads of its own.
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
    // The meetings of the chosen calendars in the range. A file is parsed once for the weeks
    // around the range and kept until it changes, so the other days of a page come from memory.
    // A file not yet kept is parsed on the calling thread: prefer readMeetings.
    QList<ActivityEvent> meetings(const QDateTime& from, const QDateTime& to) const;
    // The same, with every file parsed on a worker thread, so that the caller's thread never waits
    // for a calendar file; reads asked for together run one after the other, the later ones served
    // from what the first kept. A file over the time budget (processor time) is left out of this
    // and later reads until it changes or `setRetryAfter`'s wait (ten minutes) has passed.
    QCoro::Task<QList<ActivityEvent>> readMeetings(QDateTime from, QDateTime to);
    void setFileBudget(std::chrono::milliseconds budget) { m_budget = budget; }
    void setRetryAfter(std::chrono::milliseconds wait);
    // A file currently left out, for taking too long or for its size or shape, and why, as the
    // user is told.
    struct Skipped {
        CalendarFileStamp file;
        QString reason;
        bool operator==(const Skipped&) const = default;
    };
    // By path.
    QList<Skipped> skippedFiles() const;
    // There is no system prompt here: access means a readable folder, which this makes if missing.
    QCoro::Task<bool> requestAccess();

    // The dictionary under "meetingCalendars", empty when it is missing or of another form.
    QHash<QString, bool> overrides() const;
    void setOverride(const QString& id, bool on);

    // The user's own addresses (the setting "calendarAddresses" and git's user.email), lower case:
    // an attendee with one of them is the user. The first call waits for git: readMeetings asks
    // git on its worker instead.
    QStringList userAddresses() const;

    // Starts watching the calendar folder; changed() follows every change in it.
    void watchForChanges();

Q_SIGNALS:
    void changed();
    // The files left out are others than when last told (after a read that readMeetings made).
    void skippedChanged();

private:
    void rewatch();
    void noteSkipped();
    QList<LocalCalendar> chosenCalendars() const;
    CalendarReadLimits limits() const;
    QStringList settingAddresses() const;

    QSettings* m_settings;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    std::shared_ptr<CalendarGitAddress> m_gitAddress; // asked once, from whichever thread comes first
    std::chrono::milliseconds m_budget { 3000 };
    std::shared_ptr<CalendarFileCache> m_cache;
    QFuture<void> m_reading; // the asynchronous read under way
    QList<Skipped> m_skipped; // as last told
};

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

#include <atomic>
#include <chrono>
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

// A calendar file as it was when it was read: a file skipped for taking too long stays skipped
// until its size or modification time changes.
struct CalendarFileStamp {
    QString path;
    qint64 size = -1;
    qint64 modified = 0; // milliseconds since 1970
    bool operator==(const CalendarFileStamp&) const = default;
    static CalendarFileStamp of(const QString& path);
};

// What one read of the calendar files may spend, and how far it has got (for a watchdog on
// another thread).
struct CalendarReadLimits {
    // Time one file may take to parse and expand.
    std::chrono::milliseconds budget { 3000 };
    // Larger files are not read at all.
    qint64 maxFileSize = 32 * 1024 * 1024;
    // Files whose components nest deeper are not read (a calendar needs three levels).
    int maxDepth = 8;
    // Files whose libical tree would take more memory than this, about, are not read.
    qint64 maxParseCost = 160LL * 1024 * 1024;
    // Files to leave out, by path, as long as they are unchanged.
    QHash<QString, CalendarFileStamp> skip;
    struct Progress {
        std::atomic<int> file { -1 }; // index into the read's file list
        std::atomic<qint64> since { 0 }; // steady-clock milliseconds when that file began
        std::atomic<bool> abandoned { false };
    };
    std::shared_ptr<Progress> progress;
};

struct CalendarRead {
    QList<ActivityEvent> events;
    // Files that went over the budget (or the size limit) in this read.
    QList<CalendarFileStamp> overBudget;
    // Files not read for their size or shape.
    QList<CalendarFileStamp> refused;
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
    // The same read, parsed and expanded on a worker thread so that the caller's thread never
    // waits for a calendar file. A file over the time budget is left out of this and later
    // reads until it changes.
    QCoro::Task<QList<ActivityEvent>> readMeetings(QDateTime from, QDateTime to);
    void setFileBudget(std::chrono::milliseconds budget) { m_budget = budget; }
    // The files currently left out for taking too long.
    QList<CalendarFileStamp> skippedFiles() const { return m_skipped.values(); }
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
    // Safe to run on any thread.
    static CalendarRead readEvents(const QList<LocalCalendar>& calendars, const QDateTime& from, const QDateTime& to,
        const QStringList& userAddresses, const CalendarReadLimits& limits = {});

Q_SIGNALS:
    void changed();

private:
    void rewatch();
    QList<LocalCalendar> chosenCalendars() const;
    CalendarReadLimits limits() const;
    void remember(const CalendarRead& read) const;
    void remember(const QList<CalendarFileStamp>& overBudget) const;

    QSettings* m_settings;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    mutable std::optional<QString> m_gitAddress;
    std::chrono::milliseconds m_budget { 3000 };
    mutable QHash<QString, CalendarFileStamp> m_skipped;
};

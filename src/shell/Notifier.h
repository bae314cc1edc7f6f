#pragma once

#include "core/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class DesktopNotifications;
class QSettings;

// Sends the work-day evening reminders, the Friday reminder and the update notices, and tells its
// owner which kind of notification the user clicked. The desktop server has no repeating triggers,
// so the reminders are kept here and fired by our own timer at their local time.
class Notifier : public QObject {
    Q_OBJECT
public:
    enum class Kind { daily, weekly, update };
    static QString rawValue(Kind kind);
    static std::optional<Kind> kind(const QString& rawValue);
    // The kind a clicked notification opens: "update" the update check, "weekly…" the weekly page,
    // everything else the daily page.
    static Kind kindOfIdentifier(const QString& identifier);

    // A repeating reminder at a local time on one weekday (1 = Sunday … 7 = Saturday).
    struct Reminder {
        QString identifier;
        QString title;
        QString body;
        int weekday = 0;
        int hour = 0;
        int minute = 0;
        bool operator==(const Reminder&) const = default;
    };

    // The reminders for a set of work days: "daily-N" at 18:00 on each, and "weekly" on Friday at
    // 16:00 whatever the work days are. Sorted by weekday, "weekly" last.
    static QList<Reminder> reminders(const QSet<int>& workDays);
    // The first moment strictly after `after` at which the reminder fires, at its wall-clock time in
    // the local time zone (so a daylight-saving change moves it in UTC, not in local time).
    static QDateTime nextFire(const Reminder& reminder, const QDateTime& after);

    // `center` defaults to the session bus's notification server, `clock` to the system clock and
    // `settings` to the application's settings. The notifier owns a center it creates; a given one
    // must outlive it.
    explicit Notifier(std::function<void(Kind)> open, DesktopNotifications* center = nullptr, Clock clock = {},
        QSettings* settings = nullptr, QObject* parent = nullptr);
    ~Notifier() override;

    // The "notificationsEnabled" setting; true when absent or not a Boolean.
    bool isEnabled() const;
    // Whether a notification server answers; the desktop asks the user nothing.
    QCoro::Task<bool> isAuthorized();
    // There is no permission to ask for on the desktop: granted exactly when a server answers.
    QCoro::Task<bool> requestPermission();

    // Replaces every pending reminder; with reminders off none stays.
    void schedule(const QSet<int>& workDays);
    QList<Reminder> pending() const { return m_pending; }
    // When the timer will next fire a reminder; invalid without pending reminders.
    QDateTime nextFireTime() const;
    // Re-reads the clock and the time zone, fires what fell due and re-arms the timer. Call after the
    // machine woke or the time zone changed; the timer also does it at least once a minute.
    void recompute();

    // The notice that an update was found or is ready to install; it replaces an earlier notice.
    void announceUpdate(const QString& version, bool readyToInstall);
    // The notice after the first-run window that the program goes on in the tray (`inTray`), or in a
    // small window of its own where the desktop has no tray. A click opens the daily page.
    void announceHome(bool inTray);
    // Removes the shown notification of that identifier ("update" when the update is withdrawn).
    void removeDelivered(const QString& identifier);

    DesktopNotifications* center() const { return m_center; }

private:
    void deliver(const QString& identifier, const QString& title, const QString& body, bool sound);
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id);

    std::function<void(Kind)> m_open;
    std::unique_ptr<DesktopNotifications> m_ownedCenter;
    DesktopNotifications* m_center;
    void sendQueued(const QString& identifier, std::optional<uint> id, int generation);
    void accept(const QString& identifier, std::optional<uint> id, int generation);

    Clock m_clock;
    std::unique_ptr<QSettings> m_ownedSettings;
    QSettings* m_settings;
    QList<Reminder> m_pending;
    QDateTime m_lastCheck;
    QTimer m_timer;
    // Shown notifications: our identifier <-> the server's id.
    QHash<QString, uint> m_delivered;
    QHash<uint, QString> m_identifiers;
    // Bumped by removeDelivered so that a notice still on its way is closed when it arrives.
    QHash<QString, int> m_generation;
    // The id removeDelivered last closed per identifier: a notice on its way that replaced it comes
    // back with the same id, which is closed already.
    QHash<QString, uint> m_withdrawn;
    // One notice per identifier is on its way at a time: a newer one waits for the server's id of
    // the one before, so that it replaces it instead of standing beside it.
    struct Queued {
        QString title;
        QString body;
        bool sound = false;
    };
    QSet<QString> m_inFlight;
    QHash<QString, Queued> m_queued;
};

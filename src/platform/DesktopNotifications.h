#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// One notification as the desktop's notification server shows it.
struct DesktopNotification {
    QString summary;
    QString body;
    bool sound = false;
    // The server's id of an earlier notification this one replaces; 0 for none.
    uint replacesId = 0;

    bool operator==(const DesktopNotification&) const = default;
};

// The desktop's notification server. Without a server nothing is shown and nothing fails.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether a notification server answers.
    virtual QCoro::Task<bool> serverAnswers() = 0;
    // Shows a notification; the server's id, or nothing when no server took it.
    virtual QCoro::Task<std::optional<uint>> notify(DesktopNotification notification) = 0;
    // Removes a shown notification.
    virtual QCoro::Task<> close(uint id) = 0;

Q_SIGNALS:
    // The user clicked a notification (the default action) or one of its actions.
    void actionInvoked(uint id, const QString& action);
    // The notification went away (expired, dismissed or closed).
    void closed(uint id);
};

// org.freedesktop.Notifications on the session bus.
class FreedesktopNotifications : public DesktopNotifications {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

    explicit FreedesktopNotifications(QObject* parent = nullptr);
    // `service` is the bus name of the server; tests point it at a name nobody owns.
    FreedesktopNotifications(const QDBusConnection& bus, const QString& service, QObject* parent = nullptr);

    QCoro::Task<bool> serverAnswers() override;
    QCoro::Task<std::optional<uint>> notify(DesktopNotification notification) override;
    QCoro::Task<> close(uint id) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QString m_service;
};

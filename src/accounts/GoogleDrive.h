#pragma once

#include "accounts/WebAccount.h"

#include <QUrl>

// The user's Google account with read-only access to Drive activity: the files the user created,
// edited or commented on today become task events.
class GoogleDrive : public WebAccount {
    Q_OBJECT
public:
    explicit GoogleDrive(Environment environment, QObject* parent = nullptr);

    // The client id this build carries (a build setting; empty by default).
    static QString buildClientID();

    // Google's OAuth client ids end with this.
    static QString clientIDSuffix() { return QStringLiteral(".apps.googleusercontent.com"); }
    static bool isUsable(const QString& clientID) { return clientID.endsWith(clientIDSuffix()); }
    // The client id's dot-separated parts in reverse order: the callback scheme.
    static QString reversedClientID(const QString& clientID);
    // The reversed client id followed by ":/oauth2redirect".
    static QString redirectURI(const QString& clientID);
    static QUrl authorizeURL() { return QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")); }
    static QUrl tokenURL() { return QUrl(QStringLiteral("https://oauth2.googleapis.com/token")); }
    static QUrl queryURL() { return QUrl(QStringLiteral("https://driveactivity.googleapis.com/v2/activity:query")); }
    static QString scope() { return QStringLiteral("https://www.googleapis.com/auth/drive.activity.readonly"); }
    static QString connectionName() { return QStringLiteral("Google 계정"); }

    bool isAvailable() const override { return isUsable(clientID()); }
    QString callbackScheme() const override { return reversedClientID(clientID()).toLower(); }

    // The task events of an activity query's answer; none for anything unreadable.
    static QList<ActivityEvent> tasks(const QByteArray& body);
    // Midnight of the local day of `now`, as an internet date-time with the local offset.
    static QString startOfDay(const QDateTime& now);
    // The query's filter from that start.
    static QString filter(const QDateTime& now);

protected:
    QCoro::Task<OAuthConnection> signInAndExchange() override;
    QCoro::Task<OAuthConnection> renewed(OAuthConnection connection) override;
    QCoro::Task<QList<ActivityEvent>> fetch(OAuthConnection connection, QDateTime now) override;
};

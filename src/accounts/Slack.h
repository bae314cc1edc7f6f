#pragma once

#include "accounts/WebAccount.h"

#include <QUrl>

// The user's Slack account with a user token of the one scope "search:read": the messages the
// user sent today become task events, titled by their channel and never by their text.
class Slack : public WebAccount {
    Q_OBJECT
public:
    explicit Slack(Environment environment, QObject* parent = nullptr);

    // The client id this build carries (a build setting; empty by default).
    static QString buildClientID();

    static QString redirectURI() { return QStringLiteral("tallyday://slack"); }
    static QString scheme() { return QStringLiteral("tallyday"); }
    static QUrl authorizeURL() { return QUrl(QStringLiteral("https://slack.com/oauth/v2/authorize")); }
    static QUrl tokenURL() { return QUrl(QStringLiteral("https://slack.com/api/oauth.v2.access")); }
    static QUrl searchURL() { return QUrl(QStringLiteral("https://slack.com/api/search.messages")); }

    bool isAvailable() const override { return !clientID().isEmpty(); }
    QString callbackScheme() const override { return scheme(); }

    // Slack's member ids are capital letters and digits; anything else never enters a query.
    static bool isMemberID(const QString& id);
    // The search of the member's messages on the day: from:<@id> on:yyyy-MM-dd, 100 by time.
    // Absent when the id is no member id.
    static std::optional<QUrl> searchRequestURL(const QString& memberID, const QString& dayKey);
    // The task events of a search answer; none for anything unreadable.
    static QList<ActivityEvent> tasks(const QByteArray& body);

protected:
    QCoro::Task<OAuthConnection> signInAndExchange() override;
    QCoro::Task<OAuthConnection> renewed(OAuthConnection connection) override;
    QCoro::Task<QList<ActivityEvent>> fetch(OAuthConnection connection, QDateTime now) override;
};

#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What the sign-in state reaches of the Atlassian account.
struct AtlassianSignInFunctions {
    // The site of the stored connection, if there is one, read without blocking the caller.
    std::function<QCoro::Task<std::optional<QString>>()> connectedSite;
    // Signs in and answers the site's name, or nothing when the user cancelled; throws on failure.
    std::function<QCoro::Task<std::optional<QString>>()> connect;
};

// The Atlassian sign-in as the accounts list shows it: the connected site, a sign-in under way and
// the last sign-in failure. Lives on the main thread; every field notifies only when it changes.
class AtlassianSignInState : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> site READ site NOTIFY siteChanged)
    Q_PROPERTY(bool connecting READ connecting NOTIFY connectingChanged)
    Q_PROPERTY(std::optional<QString> connectError READ connectError NOTIFY connectErrorChanged)

public:
    // Starts reading the stored connection's site; `site` follows when it is read.
    explicit AtlassianSignInState(AtlassianSignInFunctions functions = {}, QObject* parent = nullptr);

    const std::optional<QString>& site() const { return m_site; }
    bool connecting() const { return m_connecting; }
    const std::optional<QString>& connectError() const { return m_connectError; }

    // Signs in (nothing without a sign-in); a failure becomes `connectError`, a cancel leaves none.
    void connectAccount();
    void setSite(const std::optional<QString>& site);
    // Reads the site of the stored connection again (after it was connected or forgotten
    // elsewhere); the site changes when the read ends, unless the site was set meanwhile.
    QCoro::Task<> refreshSite();
    // The accounts list clears the last sign-in failure when the user disconnects.
    void setConnectError(const std::optional<QString>& value);

Q_SIGNALS:
    void siteChanged();
    void connectingChanged();
    void connectErrorChanged();
    // A sign-in ended with a site: the account's tasks of the day can be read now.
    void connected();

private:
    QCoro::Task<> runSignIn();
    void setConnecting(bool value);

    AtlassianSignInFunctions m_functions;
    std::optional<QString> m_site;
    // Counts the changes of the site: a read that a newer change or read overtook is dropped.
    quint64 m_siteVersion = 0;
    bool m_connecting = false;
    std::optional<QString> m_connectError;
};

#pragma once

#include "shell/UpdateFeed.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// Our small updater: fetches the feed, picks a newer release, downloads its archive, checks the
// archive's Ed25519 signature and replaces the AppImage. It knows nothing of the application's
// notices: what a check found is reported through its signals. Nothing is installed or marked
// ready before the signature holds.
class UpdateController : public QObject {
    Q_OBJECT
public:
    // Returns the body of an HTTPS response, or nothing when the request failed. The application
    // passes one that goes through the outgoing-request gate.
    using Fetch = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl)>;

    struct Configuration {
        QString publicKey; // base64 Ed25519 key; empty keeps updates off
        QUrl feedUrl;
        QString currentVersion;
        Fetch fetch;
        // The self-contained program file (an AppImage) that an update may replace; empty when the
        // program came from the system's package manager or the file may not be written.
        QString installPath;
        // Brings the application to the front.
        std::function<void()> activate;
        // The updater's own windows: a yes/no question, whose answer is awaited while the event
        // loop goes on, and a message.
        std::function<QCoro::Task<bool>(const QString& question)> ask;
        std::function<void(const QString& message)> inform;
        // Starts the replaced program again after an immediate installation and quits this one;
        // false when the new program did not start (this one then goes on).
        std::function<bool(const QString& path)> relaunch;
        // Whether the application is in front (a found update would be in immediate focus).
        std::function<bool()> inFocus;
    };

    // Scheduled checks: one shortly after start, then one a day.
    static constexpr int firstCheckDelayMs = 60 * 1000;
    static constexpr int checkIntervalMs = 24 * 60 * 60 * 1000;

    // The message shown when an update cannot be installed by us.
    static QString packageManagerMessage(const QString& version);

    explicit UpdateController(Configuration configuration, QObject* parent = nullptr);

    void startScheduledChecks();
    // Whether a check may start now (none is running).
    bool canCheckForUpdates() const { return !m_running; }
    // A check the user started, with the updater's own windows.
    QCoro::Task<> checkForUpdates();
    // A check without windows whose outcome reaches the signals only.
    QCoro::Task<> checkInBackground();
    // Installs the verified archive a background check left ready and starts the program again;
    // nothing when none is ready. An installation that failed says so and is tried again on quit;
    // a new program that did not start says so, and this one goes on.
    void installNow();

    // What the feed offers, without windows, without signals and without downloading anything:
    // the newest release newer than this one, or why there is none.
    struct Information {
        std::optional<UpdateItem> found;
        // The feed was read and offers nothing newer.
        bool upToDate = false;
        // Why no release was found: up to date, or why the check could not finish.
        QString error;
    };
    QCoro::Task<Information> updateInformation();
    QUrl feedUrl() const { return m_configuration.feedUrl; }

Q_SIGNALS:
    // A check without windows, out of the application's immediate focus, found a release: the
    // user hears of it gently (a notice and the popover's banner).
    void updateFound(const UpdateItem& item);
    // The updater's own windows took the release over, so a gentle notice is no longer needed.
    void updateShown(const UpdateItem& item);
    // A background check verified the release's archive; it is installed when the application
    // quits, or at once through installNow().
    void readyToInstall(const UpdateItem& item);
    // A check ended without leaving a release ready to install.
    void sessionEnded();

private:
    QCoro::Task<> session(bool userInitiated);
    QCoro::Task<std::optional<QByteArray>> download(const UpdateItem& item);
    bool install(const QByteArray& archive);
    // Starts the installed program; says so when it did not start.
    void relaunch(bool userInitiated);
    void installOnQuit();

    Configuration m_configuration;
    QTimer m_timer;
    bool m_running = false;
    // A verified archive waiting to be installed when the application quits.
    std::optional<QByteArray> m_readyArchive;
};

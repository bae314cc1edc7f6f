#pragma once

#include "shell/Updater.h"

#include <QObject>
#include <QTimer>

// Our small updater: fetches the feed, picks a newer release, downloads its archive, checks the
// archive's Ed25519 signature and replaces the AppImage, asking the `Updater` at each step as its
// delegate. Nothing is installed or marked ready before the signature holds.
class UpdateController : public QObject {
    Q_OBJECT
public:
    // Scheduled checks: one shortly after start, then one a day.
    static constexpr int firstCheckDelayMs = 60 * 1000;
    static constexpr int checkIntervalMs = 24 * 60 * 60 * 1000;

    UpdateController(Updater* delegate, Updater::Configuration configuration, QObject* parent = nullptr);

    void startScheduledChecks();
    // Whether a check may start now (none is running).
    bool canCheckForUpdates() const { return !m_running; }
    // A check the user started, with the updater's own windows.
    QCoro::Task<> checkForUpdates();
    // A check without windows whose outcome reaches the delegate only.
    QCoro::Task<> checkInBackground();

    // What the feed offers, without windows, without asking the delegate and without downloading
    // anything: the newest release newer than this one, or why there is none.
    struct Information {
        std::optional<UpdateItem> found;
        // The feed was read and offers nothing newer.
        bool upToDate = false;
        // Why no release was found: up to date, or why the check could not finish.
        QString error;
    };
    QCoro::Task<Information> updateInformation();
    QUrl feedUrl() const { return m_configuration.feedUrl; }

private:
    QCoro::Task<> session(bool userInitiated);
    QCoro::Task<std::optional<QByteArray>> download(const UpdateItem& item);
    bool install(const QByteArray& archive);
    void installOnQuit();

    Updater* m_delegate;
    Updater::Configuration m_configuration;
    QTimer m_timer;
    bool m_running = false;
    // A verified archive waiting to be installed when the application quits.
    std::optional<QByteArray> m_readyArchive;
};

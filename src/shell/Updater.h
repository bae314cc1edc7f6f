#pragma once

#include "shell/UpdateFeed.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class UpdateController;

// Keeps the program up to date: our small updater (UpdateController) checks the signed feed on its
// schedule, and this service answers its questions so that updates found by scheduled checks are
// announced gently (a notice and the popover's banner) instead of a window over the user's work.
class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString availableVersion READ availableVersionText NOTIFY availableVersionChanged)
    Q_PROPERTY(bool isReadyToInstall READ isReadyToInstall NOTIFY isReadyToInstallChanged)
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
        // The updater's own windows: a yes/no question and a message.
        std::function<bool(const QString& question)> ask;
        std::function<void(const QString& message)> inform;
        // Starts the replaced program again after an immediate installation.
        std::function<void(const QString& path)> relaunch;
        // Whether the application is in front (a found update would be in immediate focus).
        std::function<bool()> inFocus;

        // The build's key and feed, the running version, the AppImage we run from (if writable),
        // and the desktop's windows; `fetch` is left for the application to connect.
        static Configuration fromBuild();
    };

    // The build's key.
    static bool isConfigured();
    // True exactly when the key is a text of at least one character (blanks count).
    static bool isConfigured(const QString& publicKey) { return !publicKey.isEmpty(); }

    // The program file to replace: $APPIMAGE when it names a file we may write in a folder we may
    // write and the system's package manager did not install this program, else empty.
    static QString selfContainedProgram();
    static QString selfContainedProgram(const QString& appImage, bool packaged);
    // The message shown when an update cannot be installed by us.
    static QString packageManagerMessage(const QString& version);

    explicit Updater(QObject* parent = nullptr);
    explicit Updater(Configuration configuration, QObject* parent = nullptr);
    ~Updater() override;

    std::optional<QString> availableVersion() const { return m_availableVersion; }
    QString availableVersionText() const { return m_availableVersion.value_or(QString()); }
    bool isReadyToInstall() const { return m_isReadyToInstall; }

    // Set by the application: the update notice (version, ready to install) and its removal.
    std::function<void(const QString& version, bool readyToInstall)> announce = [](const QString&, bool) {};
    std::function<void()> withdraw = [] {};

    void start();
    void checkForUpdates();
    bool canCheckForUpdates() const;
    bool hasController() const { return m_controller != nullptr; }
    UpdateController* controller() const { return m_controller.get(); }

    // Answers to the updater, in the order it asks them.
    struct State {
        bool userInitiated = false;
    };
    bool supportsGentleScheduledUpdateReminders() const { return true; }
    bool shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) const;
    void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item, const State& state);
    void didReceiveUserAttention(const UpdateItem& item);
    void willEndUserSession();
    bool willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> immediateInstallation);

Q_SIGNALS:
    void availableVersionChanged();
    void isReadyToInstallChanged();

private:
    void setAvailableVersion(const std::optional<QString>& version);
    void setReadyToInstall(bool ready);

    Configuration m_configuration;
    std::optional<QString> m_availableVersion;
    bool m_isReadyToInstall = false;
    std::function<void()> m_installNow;
    std::unique_ptr<UpdateController> m_controller;
};

#pragma once

#include "shell/UpdateController.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Keeps the program up to date: our small updater (UpdateController) checks the signed feed on its
// schedule, and this service turns what it reports into gentle announcements (a notice and the
// popover's banner) instead of a window over the user's work.
class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString availableVersion READ availableVersionText NOTIFY availableVersionChanged)
    Q_PROPERTY(bool isReadyToInstall READ isReadyToInstall NOTIFY isReadyToInstallChanged)
public:
    using Fetch = UpdateController::Fetch;
    using Configuration = UpdateController::Configuration;

    // The build's key and feed, the running version, the AppImage we run from (if writable), and
    // the desktop's windows; `fetch` is left for the application to connect.
    static Configuration configurationFromBuild();

    // The build's key.
    static bool isConfigured();
    // True exactly when the key is a text of at least one character (blanks count).
    static bool isConfigured(const QString& publicKey) { return !publicKey.isEmpty(); }

    // The program file to replace: $APPIMAGE when it names a file we may write in a folder we may
    // write and the system's package manager did not install this program, else empty.
    static QString selfContainedProgram();
    static QString selfContainedProgram(const QString& appImage, bool packaged);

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

Q_SIGNALS:
    void availableVersionChanged();
    void isReadyToInstallChanged();

private:
    void updateFound(const UpdateItem& item);
    void updateShown();
    void sessionEnded();
    void readyToInstall(const UpdateItem& item);
    void setAvailableVersion(const std::optional<QString>& version);
    void setReadyToInstall(bool ready);

    Configuration m_configuration;
    std::optional<QString> m_availableVersion;
    bool m_isReadyToInstall = false;
    // The user's next click on the ready notice installs at once, instead of starting a check.
    bool m_installOnClick = false;
    std::unique_ptr<UpdateController> m_controller;
};

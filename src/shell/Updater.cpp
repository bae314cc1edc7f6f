/*
 * Wires the update controller to the desktop. configurationFromBuild fills the controller's
 * configuration from build constants, the APPIMAGE environment variable and Qt widgets, leaving
 * fetch unset. start creates the controller once, and only when a public key is built in. It
 * forwards the controller's four signals to private handlers and starts the scheduled checks.
 * Those handlers keep availableVersion and isReadyToInstall current and call the announce and
 * withdraw hooks. checkForUpdates either installs an archive already marked ready or starts a
 * check the user asked for.
 */
#include "shell/Updater.h"

#include "core/Notifying.h"
#include "platform/Installation.h"
#include "shell/ProgramEnd.h"
#include "shell/UpdateController.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QWidget>

namespace {

QString buildPublicKey()
{
    return QStringLiteral(TALLYDAY_UPDATE_PUBLIC_KEY);
}

} // namespace

Updater::Configuration Updater::configurationFromBuild()
{
    Configuration c;
    c.publicKey = buildPublicKey();
    c.feedUrl = QUrl(QStringLiteral(TALLYDAY_UPDATE_FEED_URL));
    c.currentVersion = QStringLiteral(TALLYDAY_VERSION);
    c.installPath = selfContainedProgram();
    // Raises the first visible top-level window only; with none visible nothing happens.
    c.activate = [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) {
                window->raise();
                window->activateWindow();
                break;
            }
        }
    };
    // Asked without a nested event loop: the recording and the rest of the program go on while
    // the question waits for its answer.
    c.ask = [](const QString& question) -> QCoro::Task<bool> {
        // Opened window-modally on the heap; WA_DeleteOnClose frees it once answered, while the
        // coroutine waits on finished.
        auto* box = new QMessageBox(
            QMessageBox::Question, QStringLiteral("Tallyday"), question, QMessageBox::Yes | QMessageBox::No);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setDefaultButton(QMessageBox::Yes);
        box->open();
        const int answer = co_await qCoro(box, &QMessageBox::finished);
        // Closing the box any way other than Yes counts as no.
        co_return answer == QMessageBox::Yes;
    };
    c.inform = [](const QString& message) {
        // Shown without waiting for it, and freed when closed.
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Tallyday"), message);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    };
    c.relaunch = [](const QString& path) {
        // The program quits only once the new one is running; one that did not start leaves this
        // one in place rather than none at all.
        if (!QProcess::startDetached(path, QCoreApplication::arguments().mid(1)))
            return false;
        ProgramEnd::say(QStringLiteral("the updated program was started in this one's place"));
        QCoreApplication::quit();
        return true;
    };
    // True only while the application is active, so a check while another program is in front
    // counts as out of focus.
    c.inFocus = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    return c;
}

bool Updater::isConfigured()
{
    // True when the built-in key is non-empty; its content is not checked here.
    return isConfigured(buildPublicKey());
}

QString Updater::selfContainedProgram()
{
    return selfContainedProgram(qEnvironmentVariable("APPIMAGE"), Installation::isPackaged());
}

QString Updater::selfContainedProgram(const QString& path, bool packaged)
{
    // What the package manager installed only it replaces: updates then come through it, whatever
    // an inherited $APPIMAGE says.
    if (packaged || path.isEmpty())
        return {};
    const QFileInfo file(path);
    // The folder must be writable too, since the new file is written beside the program and
    // renamed over it.
    if (!file.isFile() || !file.isWritable() || !QFileInfo(file.absolutePath()).isWritable())
        return {};
    // Resolved against the current directory when $APPIMAGE is relative.
    return file.absoluteFilePath();
}

Updater::Updater(QObject* parent)
    : Updater(configurationFromBuild(), parent)
{ }

Updater::Updater(Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
{ }

Updater::~Updater() = default;

void Updater::start()
{
    // A second start keeps the first controller. Without a key no controller is made, and
    // canCheckForUpdates stays false.
    if (!isConfigured(m_configuration.publicKey) || m_controller)
        return;
    // The controller gets a copy of the configuration, so later changes to m_configuration do not
    // reach it.
    m_controller = std::make_unique<UpdateController>(m_configuration);
    connect(m_controller.get(), &UpdateController::updateFound, this, &Updater::updateFound);
    connect(m_controller.get(), &UpdateController::updateShown, this, &Updater::updateShown);
    connect(m_controller.get(), &UpdateController::sessionEnded, this, &Updater::sessionEnded);
    connect(m_controller.get(), &UpdateController::readyToInstall, this, &Updater::readyToInstall);
    m_controller->startScheduledChecks();
}

void Updater::checkForUpdates()
{
    // If installNow fails, the flag stays cleared, so the next click starts an ordinary check
    // while the archive waits for the quit.
    if (m_installOnClick && m_controller) {
        // Cleared first: installing quits the application.
        m_installOnClick = false;
        m_controller->installNow();
        return;
    }
    // Raised before the check starts, so this comes before any question the check shows.
    if (m_configuration.activate)
        m_configuration.activate();
    if (m_controller)
        QCoro::connect(m_controller->checkForUpdates(), this, [] {});
}

bool Updater::canCheckForUpdates() const
{
    return m_controller && m_controller->canCheckForUpdates();
}

void Updater::updateFound(const UpdateItem& item)
{
    setAvailableVersion(item.displayVersion);
    // A notice that is not yet ready to install.
    announce(item.displayVersion, false);
}

void Updater::updateShown()
{
    setAvailableVersion(std::nullopt);
    withdraw();
}

void Updater::sessionEnded()
{
    // A ready archive keeps its notice and version when a later check ends empty-handed.
    if (m_isReadyToInstall)
        return;
    setAvailableVersion(std::nullopt);
    withdraw();
}

void Updater::readyToInstall(const UpdateItem& item)
{
    setAvailableVersion(item.displayVersion);
    setReadyToInstall(true);
    // The next checkForUpdates call installs instead of checking.
    m_installOnClick = true;
    announce(item.displayVersion, true);
}

void Updater::setAvailableVersion(const std::optional<QString>& version)
{
    setNotifying(this, m_availableVersion, version, &Updater::availableVersionChanged);
}

void Updater::setReadyToInstall(bool ready)
{
    setNotifying(this, m_isReadyToInstall, ready, &Updater::isReadyToInstallChanged);
}

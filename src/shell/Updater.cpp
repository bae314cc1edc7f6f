#include "shell/Updater.h"

#include "core/Notifying.h"
#include "platform/Installation.h"
#include "shell/UpdateController.h"

#include <QApplication>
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

Updater::Configuration Updater::Configuration::fromBuild()
{
    Configuration c;
    c.publicKey = buildPublicKey();
    c.feedUrl = QUrl(QStringLiteral(TALLYDAY_UPDATE_FEED_URL));
    c.currentVersion = QStringLiteral(TALLYDAY_VERSION);
    c.installPath = selfContainedProgram();
    c.activate = [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible()) {
                window->raise();
                window->activateWindow();
                break;
            }
        }
    };
    c.ask = [](const QString& question) {
        return QMessageBox::question(nullptr, QStringLiteral("Tallyday"), question) == QMessageBox::Yes;
    };
    c.inform = [](const QString& message) {
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Tallyday"), message);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    };
    c.relaunch = [](const QString& path) {
        QProcess::startDetached(path, QCoreApplication::arguments().mid(1));
        QCoreApplication::quit();
    };
    c.inFocus = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    return c;
}

bool Updater::isConfigured()
{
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
    if (!file.isFile() || !file.isWritable() || !QFileInfo(file.absolutePath()).isWritable())
        return {};
    return file.absoluteFilePath();
}

QString Updater::packageManagerMessage(const QString& version)
{
    return QStringLiteral("Tallyday ") + version
        + QStringLiteral("이 나왔어요. 이 설치본은 직접 바꿀 수 없으니 시스템의 패키지 관리자로 업데이트해 주세요.");
}

Updater::Updater(QObject* parent)
    : Updater(Configuration::fromBuild(), parent)
{ }

Updater::Updater(Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
{ }

Updater::~Updater() = default;

void Updater::start()
{
    if (!isConfigured(m_configuration.publicKey) || m_controller)
        return;
    m_controller = std::make_unique<UpdateController>(this, m_configuration);
    m_controller->startScheduledChecks();
}

void Updater::checkForUpdates()
{
    if (m_installNow) {
        // Cleared first: the action quits the application.
        const auto action = std::move(m_installNow);
        m_installNow = nullptr;
        action();
        return;
    }
    if (m_configuration.activate)
        m_configuration.activate();
    if (m_controller)
        QCoro::connect(m_controller->checkForUpdates(), this, [] {});
}

bool Updater::canCheckForUpdates() const
{
    return m_controller && m_controller->canCheckForUpdates();
}

bool Updater::shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) const
{
    Q_UNUSED(item);
    return immediateFocus;
}

void Updater::willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item, const State& state)
{
    if (handleShowingUpdate)
        return;
    setAvailableVersion(item.displayVersion);
    if (!state.userInitiated)
        announce(item.displayVersion, false);
}

void Updater::didReceiveUserAttention(const UpdateItem& item)
{
    Q_UNUSED(item);
    setAvailableVersion(std::nullopt);
    withdraw();
}

void Updater::willEndUserSession()
{
    if (m_isReadyToInstall)
        return;
    setAvailableVersion(std::nullopt);
    withdraw();
}

bool Updater::willInstallUpdateOnQuit(const UpdateItem& item, std::function<void()> immediateInstallation)
{
    setAvailableVersion(item.displayVersion);
    setReadyToInstall(true);
    m_installNow = std::move(immediateInstallation);
    announce(item.displayVersion, true);
    return true;
}

void Updater::setAvailableVersion(const std::optional<QString>& version)
{
    setNotifying(this, m_availableVersion, version, &Updater::availableVersionChanged);
}

void Updater::setReadyToInstall(bool ready)
{
    setNotifying(this, m_isReadyToInstall, ready, &Updater::isReadyToInstallChanged);
}

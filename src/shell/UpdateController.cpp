/*
 * Runs update checks. A single-shot timer fires a first background check after firstCheckDelayMs
 * and then rearms itself for checkIntervalMs, while checkForUpdates starts a check the user asked
 * for. Both go through session, which fetches and parses the feed and picks the newest newer
 * release. It then downloads that release and keeps it only when its signature verifies. The
 * archive is either installed at once and the program relaunched, or held in m_readyArchive for
 * installNow or the quit handler. m_running lets one session run at a time; updateInformation
 * reads the feed the same way but touches neither that flag nor the signals.
 */
#include "shell/UpdateController.h"
#include "platform/SaveFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>

namespace {
const QString kInstallFailed = QStringLiteral("업데이트를 설치하지 못했습니다. 지금 버전을 계속 씁니다.");
const QString kRelaunchFailed
    = QStringLiteral("업데이트를 설치했지만 새 버전을 시작하지 못했습니다. Tallyday를 직접 다시 실행해 주세요.");
} // namespace

QString UpdateController::packageManagerMessage(const QString& version)
{
    return QStringLiteral("Tallyday ") + version
        + QStringLiteral("이 나왔어요. 이 설치본은 직접 바꿀 수 없으니 시스템의 패키지 관리자로 업데이트해 주세요.");
}

UpdateController::UpdateController(Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
{
    // Single-shot, so each firing restarts it: the first run waits firstCheckDelayMs, and every
    // later one waits checkIntervalMs.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Rearmed before the check starts, so a firing that finds a session still running only
        // skips that one check and keeps the schedule.
        m_timer.start(checkIntervalMs);
        // The task is started and left to finish on its own; its result is dropped.
        if (canCheckForUpdates())
            QCoro::connect(checkInBackground(), this, [] {});
    });
    // Without an application instance no quit hook is connected, so a ready archive can only be
    // installed through installNow.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &UpdateController::installOnQuit);
}

void UpdateController::startScheduledChecks()
{
    m_timer.start(firstCheckDelayMs);
}

QCoro::Task<> UpdateController::checkForUpdates()
{
    co_await session(true);
}

QCoro::Task<> UpdateController::checkInBackground()
{
    co_await session(false);
}

QCoro::Task<UpdateController::Information> UpdateController::updateInformation()
{
    Information information;
    // Only an https feed address with a fetch function is read; anything else reports a missing
    // feed without making a request.
    if (m_configuration.feedUrl.scheme() != QLatin1String("https") || !m_configuration.fetch) {
        information.error = QStringLiteral("업데이트 피드 주소가 없습니다.");
        co_return information;
    }
    const std::optional<QByteArray> feed = co_await m_configuration.fetch(m_configuration.feedUrl);
    // A failed fetch and a text that is not a feed both end in the same could-not-check error.
    const auto items = feed ? UpdateFeed::parse(*feed) : std::nullopt;
    if (!items) {
        information.error = QStringLiteral("업데이트를 확인하지 못했습니다.");
        co_return information;
    }
    information.found = UpdateFeed::newest(*items, m_configuration.currentVersion);
    // Finding no newer release is not a failure: upToDate is set, and error carries the up-to-date
    // message for display.
    if (!information.found) {
        information.upToDate = true;
        information.error = QStringLiteral("최신 버전을 쓰고 있어요.");
    }
    co_return information;
}

QCoro::Task<> UpdateController::session(bool userInitiated)
{
    // A second call while a session runs returns at once. m_running is cleared only through end()
    // or the explicit resets further down.
    if (m_running)
        co_return;
    m_running = true;
    // The controller may be gone by the time any wait below ends (the application quits): each
    // wait is followed by a look at `self` before a member is touched.
    QPointer<UpdateController> self(this);
    // Used on every path that leaves no archive ready. A background release that was only
    // announced or made ready clears m_running directly, without sessionEnded.
    auto end = [self] {
        if (!self)
            return;
        self->m_running = false;
        Q_EMIT self->sessionEnded();
    };
    // Messages reach the user only for a check the user started; background sessions stay silent.
    auto inform = [self, userInitiated](const QString& message) {
        if (self && userInitiated && self->m_configuration.inform)
            self->m_configuration.inform(message);
    };

    std::optional<QByteArray> feed;
    // With no fetch function or a non-https feed, feed stays empty and the session ends as a
    // failed check.
    if (m_configuration.fetch && m_configuration.feedUrl.scheme() == QLatin1String("https")) {
        feed = co_await m_configuration.fetch(m_configuration.feedUrl);
        if (!self)
            co_return;
    }
    const auto items = feed ? UpdateFeed::parse(*feed) : std::nullopt;
    if (!items) {
        inform(QStringLiteral("업데이트를 확인하지 못했습니다."));
        end();
        co_return;
    }
    const auto item = UpdateFeed::newest(*items, m_configuration.currentVersion);
    if (!item) {
        inform(QStringLiteral("최신 버전을 쓰고 있어요."));
        end();
        co_return;
    }

    // A release found by a scheduled check while the user works elsewhere is announced gently; in
    // the application's immediate focus, or when the user asked, the updater's own windows show it.
    const bool immediateFocus = m_configuration.inFocus && m_configuration.inFocus();
    // Example: a scheduled check while another program is in front takes this path. A user check,
    // or a scheduled one while this application is active, goes on to the question below.
    if (!userInitiated && !immediateFocus) {
        Q_EMIT updateFound(*item);
        if (!self)
            co_return;
        if (m_configuration.installPath.isEmpty()) {
            // Announced; the user's click on the notice starts a check that explains what to do.
            m_running = false;
            co_return;
        }
        // Downloaded without asking, but nothing is installed here: the verified bytes are only
        // kept for installNow or the quit.
        const auto archive = co_await download(*item);
        if (!self)
            co_return;
        if (!archive) {
            end();
            co_return;
        }
        // Being ready does not end the session through end(): m_running is cleared without
        // sessionEnded, so listeners keep the ready state.
        m_readyArchive = archive;
        m_running = false;
        Q_EMIT readyToInstall(*item);
        co_return;
    }

    Q_EMIT updateShown(*item);
    if (!self)
        co_return;
    if (m_configuration.installPath.isEmpty()) {
        inform(packageManagerMessage(item->displayVersion));
        end();
        co_return;
    }
    const QString question = QStringLiteral("Tallyday ") + item->displayVersion
        + QStringLiteral("이 나왔어요. 지금 설치하고 다시 시작할까요? 기록은 그대로 남습니다.");
    // With no ask function the answer stays no, so nothing is downloaded.
    bool yes = false;
    if (m_configuration.ask) {
        yes = co_await m_configuration.ask(question);
        if (!self)
            co_return;
    }
    if (!yes) {
        end();
        co_return;
    }
    const auto archive = co_await download(*item);
    if (!self)
        co_return;
    if (!archive) {
        inform(QStringLiteral("업데이트를 받지 못했습니다: 내려받은 파일의 서명이 맞지 않거나 받을 수 없습니다."));
        end();
        co_return;
    }
    // The session ends whether or not installation worked. The look at self follows because
    // sessionEnded's receivers run inside end().
    const bool installed = install(*archive);
    end();
    if (!self)
        co_return;
    if (!installed) {
        inform(kInstallFailed);
        co_return;
    }
    // Reached only after the new program file is in place.
    relaunch(userInitiated);
}

void UpdateController::relaunch(bool userInitiated)
{
    // A missing relaunch function counts as done. A true result means the new program took over,
    // so nothing more is said.
    if (!m_configuration.relaunch || m_configuration.relaunch(m_configuration.installPath))
        return;
    qCWarning(updateLog, "the updated program %s did not start; this copy goes on",
        qUtf8Printable(m_configuration.installPath));
    // The failure message appears only when userInitiated is set; installNow passes true.
    if (userInitiated && m_configuration.inform)
        m_configuration.inform(kRelaunchFailed);
}

QCoro::Task<std::optional<QByteArray>> UpdateController::download(const UpdateItem& item)
{
    // An archive address that is not https is never fetched.
    if (!m_configuration.fetch || item.archiveUrl.scheme() != QLatin1String("https"))
        co_return std::nullopt;
    const auto archive = co_await m_configuration.fetch(item.archiveUrl);
    // Nothing downloaded is kept, let alone installed, unless it carries our signature.
    if (!archive || !UpdateFeed::verify(*archive, item.signature, m_configuration.publicKey))
        co_return std::nullopt;
    co_return archive;
}

bool UpdateController::install(const QByteArray& archive)
{
    const QString path = m_configuration.installPath;
    if (path.isEmpty())
        return false;
    // The old file's permissions are carried over, with owner read and execute added so that the
    // replaced program can still be run.
    const QFile::Permissions permissions = QFile(path).permissions();
    // Written beside the program and renamed over it, so a failure leaves the old program intact.
    return saveToFile(path, archive, permissions | QFile::ExeOwner | QFile::ReadOwner).ok();
}

void UpdateController::installNow()
{
    // The archive is dropped only after a successful install, so a failure here leaves it for
    // installOnQuit.
    if (!m_readyArchive)
        return;
    if (!install(*m_readyArchive)) {
        // Kept, to be tried again when the application quits.
        qCWarning(updateLog, "the update could not be installed to %s", qUtf8Printable(m_configuration.installPath));
        if (m_configuration.inform)
            m_configuration.inform(kInstallFailed);
        return;
    }
    m_readyArchive.reset();
    relaunch(true);
}

void UpdateController::installOnQuit()
{
    // Tried once at quit, without a relaunch. The archive is dropped whether or not the install
    // worked, leaving a failure to a later check.
    if (!m_readyArchive)
        return;
    if (!install(*m_readyArchive))
        qCWarning(updateLog, "the update could not be installed to %s at quit; the next check fetches it again",
            qUtf8Printable(m_configuration.installPath));
    m_readyArchive.reset();
}

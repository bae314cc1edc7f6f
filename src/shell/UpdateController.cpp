#include "shell/UpdateController.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

UpdateController::UpdateController(Updater* delegate, Updater::Configuration configuration, QObject* parent)
    : QObject(parent)
    , delegate_(delegate)
    , configuration_(std::move(configuration))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        timer_.start(checkIntervalMs);
        if (canCheckForUpdates())
            QCoro::connect(checkInBackground(), this, [] {});
    });
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &UpdateController::installOnQuit);
}

void UpdateController::startScheduledChecks()
{
    timer_.start(firstCheckDelayMs);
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
    if (configuration_.feedUrl.scheme() != QLatin1String("https") || !configuration_.fetch) {
        information.error = QStringLiteral("업데이트 피드 주소가 없습니다.");
        co_return information;
    }
    const std::optional<QByteArray> feed = co_await configuration_.fetch(configuration_.feedUrl);
    const auto items = feed ? UpdateFeed::parse(*feed) : std::nullopt;
    if (!items) {
        information.error = QStringLiteral("업데이트를 확인하지 못했습니다.");
        co_return information;
    }
    information.found = UpdateFeed::newest(*items, configuration_.currentVersion);
    if (!information.found) {
        information.upToDate = true;
        information.error = QStringLiteral("최신 버전을 쓰고 있어요.");
    }
    co_return information;
}

QCoro::Task<> UpdateController::session(bool userInitiated)
{
    if (running_)
        co_return;
    running_ = true;
    auto end = [this] {
        running_ = false;
        delegate_->willEndUserSession();
    };
    auto inform = [this, userInitiated](const QString& message) {
        if (userInitiated && configuration_.inform)
            configuration_.inform(message);
    };

    std::optional<QByteArray> feed;
    if (configuration_.fetch && configuration_.feedUrl.scheme() == QLatin1String("https"))
        feed = co_await configuration_.fetch(configuration_.feedUrl);
    const auto items = feed ? UpdateFeed::parse(*feed) : std::nullopt;
    if (!items) {
        inform(QStringLiteral("업데이트를 확인하지 못했습니다."));
        end();
        co_return;
    }
    const auto item = UpdateFeed::newest(*items, configuration_.currentVersion);
    if (!item) {
        inform(QStringLiteral("최신 버전을 쓰고 있어요."));
        end();
        co_return;
    }

    bool handleShowing = true;
    if (!userInitiated && delegate_->supportsGentleScheduledUpdateReminders()) {
        const bool immediateFocus = configuration_.inFocus && configuration_.inFocus();
        handleShowing = delegate_->shouldHandleShowingScheduledUpdate(*item, immediateFocus);
    }
    // A check without windows never shows anything itself.
    if (!userInitiated && !handleShowing) {
        delegate_->willHandleShowingUpdate(false, *item, { false });
        if (configuration_.installPath.isEmpty()) {
            // Announced; the user's click on the notice starts a check that explains what to do.
            running_ = false;
            co_return;
        }
        const auto archive = co_await download(*item);
        if (!archive) {
            end();
            co_return;
        }
        readyArchive_ = archive;
        running_ = false;
        delegate_->willInstallUpdateOnQuit(*item, [this] {
            if (readyArchive_ && install(*readyArchive_)) {
                readyArchive_.reset();
                if (configuration_.relaunch)
                    configuration_.relaunch(configuration_.installPath);
            }
        });
        co_return;
    }

    delegate_->willHandleShowingUpdate(true, *item, { userInitiated });
    delegate_->didReceiveUserAttention(*item);
    if (configuration_.installPath.isEmpty()) {
        inform(Updater::packageManagerMessage(item->displayVersion));
        end();
        co_return;
    }
    const QString question = QStringLiteral("Tallyday ") + item->displayVersion
        + QStringLiteral("이 나왔어요. 지금 설치하고 다시 시작할까요? 기록은 그대로 남습니다.");
    if (!configuration_.ask || !configuration_.ask(question)) {
        end();
        co_return;
    }
    const auto archive = co_await download(*item);
    if (!archive) {
        inform(QStringLiteral("업데이트를 받지 못했습니다: 내려받은 파일의 서명이 맞지 않거나 받을 수 없습니다."));
        end();
        co_return;
    }
    const bool installed = install(*archive);
    end();
    if (!installed) {
        inform(QStringLiteral("업데이트를 설치하지 못했습니다."));
        co_return;
    }
    if (configuration_.relaunch)
        configuration_.relaunch(configuration_.installPath);
}

QCoro::Task<std::optional<QByteArray>> UpdateController::download(const UpdateItem& item)
{
    if (!configuration_.fetch || item.archiveUrl.scheme() != QLatin1String("https"))
        co_return std::nullopt;
    const auto archive = co_await configuration_.fetch(item.archiveUrl);
    // Nothing downloaded is kept, let alone installed, unless it carries our signature.
    if (!archive || !UpdateFeed::verify(*archive, item.signature, configuration_.publicKey))
        co_return std::nullopt;
    co_return archive;
}

bool UpdateController::install(const QByteArray& archive)
{
    const QString path = configuration_.installPath;
    if (path.isEmpty())
        return false;
    const QFile::Permissions permissions = QFile(path).permissions();
    // Written beside the program and renamed over it, so a failure leaves the old program intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size())
        return false;
    if (!file.commit())
        return false;
    QFile::setPermissions(path, permissions | QFile::ExeOwner | QFile::ReadOwner);
    return true;
}

void UpdateController::installOnQuit()
{
    if (readyArchive_) {
        install(*readyArchive_);
        readyArchive_.reset();
    }
}

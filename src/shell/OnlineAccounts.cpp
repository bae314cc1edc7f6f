#include "OnlineAccounts.h"

#include "accounts/AccountServices.h"
#include "accounts/AtlassianAccount.h"

namespace OnlineAccounts {

QList<CaptureAccountSource> captureSources()
{
    return {
        { QStringLiteral("Jira·Confluence"), [](QDateTime now) { return AtlassianAccount::shared().todayTasks(now); } },
        { QStringLiteral("Google Drive"), [](QDateTime now) { return GoogleDrive::todayTasks(now); } },
        { QStringLiteral("Slack"), [](QDateTime now) { return Slack::todayTasks(now); } },
    };
}

namespace {

// A cancelled sign-in is no failure: it is logged and answers no site.
QCoro::Task<std::optional<QString>> connectAtlassian()
{
    try {
        auto signIn = AtlassianAccount::shared().connect();
        co_return co_await signIn;
    } catch (const AccountCancelled&) {
        qCInfo(atlassianLog, "취소됨");
        co_return std::nullopt;
    } catch (const std::exception& error) {
        qCWarning(atlassianLog, "실패: %s", error.what());
        throw;
    }
}

} // namespace

CaptureAtlassianSignIn atlassianSignIn()
{
    CaptureAtlassianSignIn signIn;
    signIn.connectedSite = []() -> std::optional<QString> {
        if (auto connection = AtlassianAccount::shared().connection())
            return connection->siteName;
        return std::nullopt;
    };
    signIn.connect = [] { return connectAtlassian(); };
    return signIn;
}

} // namespace OnlineAccounts

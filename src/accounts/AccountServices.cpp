#include "AccountServices.h"

Q_LOGGING_CATEGORY(atlassianLog, TALLYDAY_APP_ID ".atlassian")

namespace AtlassianAccount {

std::optional<Connection> connection()
{
    return std::nullopt;
}

QCoro::Task<QString> connect()
{
    throw AccountError(QStringLiteral("Atlassian 계정 연결은 이 버전에서 지원하지 않습니다."));
    co_return QString();
}

QCoro::Task<QList<ActivityEvent>> todayTasks(QDateTime)
{
    co_return QList<ActivityEvent>();
}

} // namespace AtlassianAccount

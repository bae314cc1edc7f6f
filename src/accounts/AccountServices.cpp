#include "AccountServices.h"

Q_LOGGING_CATEGORY(atlassianLog, TALLYDAY_APP_ID ".atlassian")

QCoro::Task<QList<ActivityEvent>> GoogleDrive::todayTasks(QDateTime)
{
    co_return QList<ActivityEvent>();
}

QCoro::Task<QList<ActivityEvent>> Slack::todayTasks(QDateTime)
{
    co_return QList<ActivityEvent>();
}

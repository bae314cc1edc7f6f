#include "accounts/AtlassianAccount.h"

// The browser sign-in arrives with the shared PKCE helpers; until then it answers plainly.
QCoro::Task<QString> AtlassianAccount::signIn()
{
    throw AccountError(QStringLiteral("Atlassian 계정 연결은 이 버전에서 지원하지 않습니다."));
    co_return QString();
}

QUrl AtlassianAccount::authorizationServerMetadataURL(const QJsonObject&)
{
    return {};
}

QUrl AtlassianAccount::authorizationURL(const QUrl&, const QString&, const QString&, const QString&, const QString&)
{
    return {};
}

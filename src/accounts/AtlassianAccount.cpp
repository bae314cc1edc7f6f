#include "accounts/AtlassianAccount.h"

#include "accounts/AtlassianActivity.h"
#include "accounts/LoopbackRedirect.h"
#include "accounts/MCPClient.h"
#include "accounts/NetworkGate.h"
#include "accounts/TokenStore.h"
#include "core/DailyLog.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace {

const QString kKey = QStringLiteral("atlassian");

// Dates are stored as seconds since 1 January 2001 UTC, the form the stored items have always had.
const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

std::optional<QString> stringMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

QByteArray formBody(const QList<QPair<QString, QString>>& form)
{
    // Everything but letters, digits and "-._~" is escaped, so a blank is %20 and "+" is %2B.
    QByteArrayList pairs;
    for (const auto& [name, value] : form)
        pairs.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    return pairs.join('&');
}

} // namespace

// Connection --------------------------------------------------------------------------------------

QByteArray AtlassianAccount::Connection::encode() const
{
    QJsonObject object {
        { QStringLiteral("clientID"), clientID },
        { QStringLiteral("tokenEndpoint"), tokenEndpoint },
        { QStringLiteral("accessToken"), accessToken },
        { QStringLiteral("expiresAt"), double(kReferenceDate.msecsTo(expiresAt)) / 1000.0 },
        { QStringLiteral("cloudID"), cloudID },
        { QStringLiteral("accountID"), accountID },
        { QStringLiteral("siteName"), siteName },
    };
    if (refreshToken)
        object.insert(QStringLiteral("refreshToken"), *refreshToken);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<AtlassianAccount::Connection> AtlassianAccount::Connection::decode(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Connection connection;
    const std::pair<const char*, QString*> texts[] = {
        { "clientID", &connection.clientID },
        { "tokenEndpoint", &connection.tokenEndpoint },
        { "accessToken", &connection.accessToken },
        { "cloudID", &connection.cloudID },
        { "accountID", &connection.accountID },
        { "siteName", &connection.siteName },
    };
    for (const auto& [key, field] : texts) {
        const auto value = stringMember(object, QString::fromLatin1(key));
        if (!value)
            return std::nullopt;
        *field = *value;
    }
    const QJsonValue expiresAt = object.value(QStringLiteral("expiresAt"));
    if (!expiresAt.isDouble())
        return std::nullopt;
    connection.expiresAt = kReferenceDate.addMSecs(qint64(expiresAt.toDouble() * 1000.0));
    const QJsonValue refresh = object.value(QStringLiteral("refreshToken"));
    if (refresh.isString())
        connection.refreshToken = refresh.toString();
    else if (!refresh.isUndefined() && !refresh.isNull())
        return std::nullopt;
    return connection;
}

// Failure -----------------------------------------------------------------------------------------

AtlassianAccount::Failure::Failure(Kind kind, QString detail, QString description)
    : AccountError(std::move(description))
    , m_kind(kind)
    , m_detail(std::move(detail))
{ }

AtlassianAccount::Failure AtlassianAccount::Failure::noCode(const QString& detail)
{
    return Failure(Kind::noCode, detail, QStringLiteral("로그인이 끝나지 않았습니다(%1).").arg(detail));
}

AtlassianAccount::Failure AtlassianAccount::Failure::token(const QString& detail)
{
    return Failure(Kind::token, detail, QStringLiteral("토큰을 받지 못했습니다(%1).").arg(detail));
}

AtlassianAccount::Failure AtlassianAccount::Failure::metadata()
{
    return Failure(Kind::metadata, {}, QStringLiteral("Atlassian 로그인 정보를 찾지 못했습니다."));
}

AtlassianAccount::Failure AtlassianAccount::Failure::state()
{
    return Failure(Kind::state, {}, QStringLiteral("로그인 응답이 맞지 않습니다. 다시 시도하세요."));
}

AtlassianAccount::Failure AtlassianAccount::Failure::noSite()
{
    return Failure(Kind::noSite, {}, QStringLiteral("연결할 Jira·Confluence 사이트가 없습니다."));
}

AtlassianAccount::Failure AtlassianAccount::Failure::noAccount()
{
    return Failure(Kind::noAccount, {}, QStringLiteral("내 Atlassian 계정 정보를 읽지 못했습니다. 다시 연결하세요."));
}

// The account ------------------------------------------------------------------------------------

AtlassianAccount::AtlassianAccount()
    : AtlassianAccount(Environment())
{ }

AtlassianAccount::AtlassianAccount(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{ }

AtlassianAccount::~AtlassianAccount()
{
    if (m_pending)
        m_pending->fail(std::make_exception_ptr(AccountCancelled()));
}

QUrl AtlassianAccount::mcpURL()
{
    static const QUrl url(QStringLiteral("https://mcp.atlassian.com/v2/mcp"));
    return url;
}

QUrl AtlassianAccount::protectedResourceMetadataURL()
{
    static const QUrl url(QStringLiteral("https://mcp.atlassian.com/.well-known/oauth-protected-resource/v2/mcp"));
    return url;
}

const QStringList& AtlassianAccount::scopes()
{
    static const QStringList list {
        QStringLiteral("read:me"),
        QStringLiteral("read:account"),
        QStringLiteral("offline_access"),
        QStringLiteral("search:jira:agent-interface"),
        QStringLiteral("read:jira:agent-interface"),
        QStringLiteral("search:confluence:agent-interface"),
        QStringLiteral("read:confluence:agent-interface"),
    };
    return list;
}

bool AtlassianAccount::isServiceEndpoint(const QUrl& url)
{
    static const QStringList own {
        QStringLiteral("auth.atlassian.com"),
        QStringLiteral("api.atlassian.com"),
        QStringLiteral("mcp.atlassian.com"),
    };
    return url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty()
        && own.contains(url.host(QUrl::FullyEncoded));
}

std::optional<QString> AtlassianAccount::updatedIssuesJql(const QString& accountID, const QString& dayKey)
{
    // Account ids are letters and digits with ":" and "-" ("557058:f581-..."); the day key is a
    // date. Anything else would change the query, so it does not enter it.
    static const QRegularExpression idShape(QStringLiteral("^[A-Za-z0-9:_-]{1,128}$"));
    static const QRegularExpression dayShape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!idShape.match(accountID).hasMatch() || !dayShape.match(dayKey).hasMatch())
        return std::nullopt;
    return QStringLiteral("issuekey in updatedBy(\"%1\", \"%2\") ORDER BY updated DESC").arg(accountID, dayKey);
}

NetworkGate& AtlassianAccount::gate()
{
    if (m_env.gate)
        return *m_env.gate;
    if (!m_ownGate)
        m_ownGate = std::make_unique<NetworkGate>();
    return *m_ownGate;
}

TokenStore& AtlassianAccount::tokens() const
{
    return m_env.tokens ? *m_env.tokens : TokenStore::system();
}

QString AtlassianAccount::version() const
{
    if (!m_env.version.isEmpty())
        return m_env.version;
    const QString application = QCoreApplication::applicationVersion();
    return application.isEmpty() ? QStringLiteral(TALLYDAY_VERSION) : application;
}

std::optional<AtlassianAccount::Connection> AtlassianAccount::connection() const
{
    const auto stored = tokens().load(kKey);
    if (!stored)
        return std::nullopt;
    return Connection::decode(*stored);
}

QCoro::Task<std::optional<AtlassianAccount::Connection>> AtlassianAccount::readConnection() const
{
    const auto stored = co_await tokens().loadInBackground(kKey);
    if (!stored)
        co_return std::nullopt;
    co_return Connection::decode(*stored);
}

QString AtlassianAccount::siteName() const
{
    const auto stored = connection();
    return stored ? stored->siteName : QString();
}

QCoro::Task<bool> AtlassianAccount::disconnect()
{
    QPointer<AtlassianAccount> self(this);
    const bool removed = co_await tokens().removeInBackground(kKey);
    if (self)
        Q_EMIT self->connectionChanged();
    co_return removed;
}

void AtlassianAccount::cancel()
{
    if (m_pending)
        m_pending->fail(std::make_exception_ptr(AccountCancelled()));
}

void AtlassianAccount::setConnecting(bool connecting)
{
    if (m_connecting == connecting)
        return;
    m_connecting = connecting;
    Q_EMIT connectingChanged(connecting);
}

QCoro::Task<QString> AtlassianAccount::connect()
{
    QPointer<AtlassianAccount> self(this);
    setConnecting(true);
    try {
        const QString site = co_await signIn();
        if (self) {
            self->setConnecting(false);
            Q_EMIT self->connectionChanged();
        }
        co_return site;
    } catch (...) {
        if (self)
            self->setConnecting(false);
        throw;
    }
}

// Requests ---------------------------------------------------------------------------------------

QCoro::Task<AtlassianAccount::Connection> AtlassianAccount::exchange(
    QString tokenEndpoint, QString clientID, QList<QPair<QString, QString>> form, std::optional<QString> refreshToken)
{
    const QUrl endpoint(tokenEndpoint, QUrl::StrictMode);
    if (tokenEndpoint.isEmpty() || !endpoint.isValid() || !isServiceEndpoint(endpoint))
        throw Failure::metadata();
    QNetworkRequest request(endpoint);
    request.setTransferTimeout(60'000);
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    // The form carries a code or a refresh token: it may not be passed on to another origin.
    const NetworkGate::Response response
        = co_await gate().post(request, formBody(form), NetworkGate::Redirects::sameOrigin);
    const QJsonObject answer = QJsonDocument::fromJson(response.body).object();
    const auto accessToken = stringMember(answer, QString::fromUtf8("access_token"));
    if (response.status != 200 || !accessToken) {
        QString detail = QString::fromUtf8("HTTP ") + QString::number(response.status);
        if (auto description = stringMember(answer, QString::fromUtf8("error_description")))
            detail = *description;
        else if (auto error = stringMember(answer, QString::fromUtf8("error")))
            detail = *error;
        throw Failure::token(detail);
    }
    const QJsonValue lifetime = answer.value(QString::fromUtf8("expires_in"));
    Connection connection;
    connection.clientID = clientID;
    connection.tokenEndpoint = tokenEndpoint;
    connection.accessToken = *accessToken;
    connection.refreshToken = stringMember(answer, QString::fromUtf8("refresh_token"));
    if (!connection.refreshToken)
        connection.refreshToken = refreshToken;
    connection.expiresAt = now().addMSecs(qint64((lifetime.isDouble() ? lifetime.toDouble() : 3600.0) * 1000.0));
    co_return connection;
}

QCoro::Task<QJsonObject> AtlassianAccount::getJSON(QUrl url)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(60'000);
    const NetworkGate::Response response = co_await gate().get(request);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonReadError();
    co_return document.object();
}

QCoro::Task<QJsonObject> AtlassianAccount::postJSON(QUrl url, QJsonObject object)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(60'000);
    request.setRawHeader("Content-Type", "application/json");
    const NetworkGate::Response response = co_await gate().post(
        request, QJsonDocument(object).toJson(QJsonDocument::Compact), NetworkGate::Redirects::sameOrigin);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonReadError();
    co_return document.object();
}

// The tasks of the day ---------------------------------------------------------------------------

QCoro::Task<AtlassianAccount::Connection> AtlassianAccount::renewed(Connection stored)
{
    auto task = m_renewal.run<Connection>([this, stored]() -> QCoro::Task<Connection> {
        QPointer<AtlassianAccount> self(this);
        const QList<QPair<QString, QString>> form {
            { QString::fromUtf8("grant_type"), QString::fromUtf8("refresh_token") },
            { QString::fromUtf8("refresh_token"), stored.refreshToken.value_or(QString()) },
            { QString::fromUtf8("client_id"), stored.clientID },
            { QString::fromUtf8("resource"), mcpURL().toString(QUrl::FullyEncoded) },
        };
        const Connection answer = co_await exchange(stored.tokenEndpoint, stored.clientID, form, stored.refreshToken);
        Connection renewed = stored;
        renewed.accessToken = answer.accessToken;
        renewed.refreshToken = answer.refreshToken;
        renewed.expiresAt = answer.expiresAt;
        if (self) {
            try {
                co_await tokens().saveInBackground(renewed.encode(), kKey);
            } catch (const TokenStore::Failure&) {
                // The read goes on with the new token; the store has logged why it refused.
                qCWarning(atlassianLog, "갱신한 토큰을 저장하지 못했습니다");
            }
        }
        co_return renewed;
    });
    co_return co_await task;
}

QCoro::Task<std::optional<AtlassianAccount::Connection>> AtlassianAccount::current(QDateTime now)
{
    std::optional<Connection> stored = co_await readConnection();
    if (stored && stored->expiresAt < now.addSecs(renewalMarginSeconds) && stored->refreshToken)
        stored = co_await renewed(*stored);
    co_return stored;
}

QCoro::Task<QList<MCPClient::Tool>> AtlassianAccount::tools(QDateTime now)
{
    const std::optional<Connection> stored = co_await current(now);
    if (!stored)
        co_return QList<MCPClient::Tool>();
    MCPClient client(mcpURL(), stored->accessToken, &gate(), version());
    co_await client.initialize();
    co_return co_await client.listTools();
}

QCoro::Task<QList<ActivityEvent>> AtlassianAccount::todayTasks(QDateTime now)
{
    const std::optional<Connection> stored = co_await current(now);
    if (!stored)
        co_return QList<ActivityEvent>();

    MCPClient client(mcpURL(), stored->accessToken, &gate(), version());
    co_await client.initialize();

    const QString dayKey = DailyLog::key(now);
    QList<ActivityEvent> events;
    if (!stored->accountID.isEmpty()) {
        const std::optional<QString> jql = updatedIssuesJql(stored->accountID, dayKey);
        if (!jql) {
            qCWarning(atlassianLog, "계정 id의 모양이 맞지 않아 Jira를 읽지 않습니다");
        } else {
            QJsonObject arguments;
            arguments.insert(QString::fromUtf8("cloudId"), stored->cloudID);
            arguments.insert(QString::fromUtf8("jql"), *jql);
            arguments.insert(QString::fromUtf8("fields"),
                QJsonArray::fromStringList(
                    { QString::fromUtf8("summary"), QString::fromUtf8("project"), QString::fromUtf8("updated") }));
            arguments.insert(QString::fromUtf8("maxResults"), 50);
            const QString text = co_await client.callTool(QString::fromUtf8("searchJiraIssuesUsingJql"), arguments);
            const QList<ActivityEvent> issues = AtlassianActivity::jiraTasks(text);
            events += issues;
            qCInfo(atlassianLog, "Jira 응답 키 %s, 이슈 %lld개", qUtf8Printable(AtlassianActivity::shape(text)),
                qlonglong(issues.size()));
        }
    }

    QJsonObject arguments;
    arguments.insert(QString::fromUtf8("cloudId"), stored->cloudID);
    arguments.insert(QString::fromUtf8("cql"),
        QString::fromUtf8("creator = currentUser() and created >= startOfDay() and type = page"));
    arguments.insert(QString::fromUtf8("limit"), 25);
    const QString text = co_await client.callTool(QString::fromUtf8("searchConfluence"), arguments);
    const QList<ActivityEvent> pages = AtlassianActivity::confluenceTasks(text, now);
    qCInfo(atlassianLog, "Confluence 응답 키 %s, 페이지 %lld개", qUtf8Printable(AtlassianActivity::shape(text)),
        qlonglong(pages.size()));
    events += pages;
    co_return events;
}

/*
 * Checks how AtlassianAccount reads today's Jira and Confluence activity through the MCP tools of
 * a FakeAtlassian, and how it renews the stored access token around those reads. Each test stores
 * a connection made by fake.connection(seconds left, refreshable) in the fake secret store, then
 * waits for todayTasks or tools at fake.clock. It then inspects the tool calls, the token forms,
 * the bearer headers and the stored connection. The static JQL builder is also called directly to
 * see which account IDs and days it accepts.
 */
#include "Await.h"
#include "FakeAtlassian.h"
#include "TestRegistry.h"

#include "accounts/MCPClient.h"

#include <QtTest>

using TestAwait::await;

class AtlassianTasksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A fixed time zone, applied with tzset, keeps the local day used in the Jira query
    // ("2025-03-04") the same on every machine.
    void initTestCase()
    {
        qputenv("TZ", "Asia/Seoul");
        tzset();
    }

    void notConnectedReadsNothing()
    {
        FakeAtlassian fake;
        // The "atlassian" entry holds text that does not decode as a connection. The account
        // treats this as not connected and sends no request to either server.
        fake.secrets.items.insert({ TokenStore::service(), "atlassian" }, "not a connection");
        AtlassianAccount account(fake.environment());
        QVERIFY(await(account.todayTasks(fake.clock)).isEmpty());
        QVERIFY(fake.mcp.requests.isEmpty());
        QVERIFY(fake.auth.requests.isEmpty());
    }

    void readsJiraThenConfluence()
    {
        FakeAtlassian fake;
        fake.store(fake.connection(3600));
        AtlassianAccount account(fake.environment());
        // Events follow the order of the calls: the Jira search first, then the Confluence search.
        const QList<ActivityEvent> events = await(account.todayTasks(fake.clock));

        QCOMPARE(events.size(), 2);
        // The Jira ID joins the issue key and the day; the Confluence event starts at fake.clock.
        QCOMPARE(events[0].externalID, std::optional<QString>("jira:ABC-12:2025-03-04"));
        QCOMPARE(events[1].externalID, std::optional<QString>("confluence:77"));
        QCOMPARE(events[1].start, fake.clock);

        const QList<QJsonObject> calls = fake.toolCalls();
        QCOMPARE(calls.size(), 2);
        const QJsonObject jira = calls[0].value("arguments").toObject();
        QCOMPARE(calls[0].value("name").toString(), "searchJiraIssuesUsingJql");
        QCOMPARE(jira.value("cloudId").toString(), "cloud-1");
        // The account ID of the stored connection ("A1B2") and the day are quoted into updatedBy.
        QCOMPARE(jira.value("jql").toString(), R"(issuekey in updatedBy("A1B2", "2025-03-04") ORDER BY updated DESC)");
        QCOMPARE(jira.value("fields").toArray(), (QJsonArray { "summary", "project", "updated" }));
        QCOMPARE(jira.value("maxResults").toInt(), 50);
        const QJsonObject confluence = calls[1].value("arguments").toObject();
        QCOMPARE(calls[1].value("name").toString(), "searchConfluence");
        QCOMPARE(
            confluence.value("cql").toString(), "creator = currentUser() and created >= startOfDay() and type = page");
        QCOMPARE(confluence.value("limit").toInt(), 25);
        // A token with 3600 s left is used as it is, so nothing goes to the authorization host.
        QCOMPARE(fake.mcp.requests.last().headers.value("authorization"), "Bearer access-old");
        QVERIFY(fake.auth.requests.isEmpty());
    }

    // Values that would change the query are left out of it, and with them the Jira search.
    void queryValuesAreChecked_data()
    {
        QTest::addColumn<QString>("accountID");
        QTest::addColumn<QString>("day");
        QTest::addColumn<bool>("used");
        QTest::newRow("plain id") << "A1B2"
                                  << "2025-03-04" << true;
        QTest::newRow("id with its own punctuation") << "557058:f58131cb-b67d-43c7"
                                                     << "2025-03-04" << true;
        // A quote would end the string and add a clause; rows with a blank or a quote are refused,
        // while the colon and hyphen of real IDs are accepted.
        QTest::newRow("quote in the id") << "x\") OR project = \"SECRET"
                                         << "2025-03-04" << false;
        QTest::newRow("blank in the id") << "a b"
                                         << "2025-03-04" << false;
        QTest::newRow("day with a quote") << "A1B2"
                                          << "2025-03-04\"" << false;
    }
    void queryValuesAreChecked()
    {
        QFETCH(QString, accountID);
        QFETCH(QString, day);
        QFETCH(bool, used);
        const auto jql = AtlassianAccount::updatedIssuesJql(accountID, day);
        QCOMPARE(jql.has_value(), used);
        // An accepted ID appears quoted and unchanged in the JQL.
        if (used)
            QVERIFY(jql->contains('"' + accountID + '"'));

        // Only rows with a valid day go on to a full read. With a refused ID the Jira search is
        // skipped but Confluence still runs, so there is one call and one event instead of two.
        if (day != "2025-03-04")
            return;
        FakeAtlassian fake;
        auto connection = fake.connection(3600);
        connection.accountID = accountID;
        fake.store(connection);
        AtlassianAccount account(fake.environment());
        const QList<ActivityEvent> events = await(account.todayTasks(fake.clock));
        QCOMPARE(fake.toolCalls().size(), used ? 2 : 1);
        QCOMPARE(fake.toolCalls().last().value("name").toString(), "searchConfluence");
        QCOMPARE(events.size(), used ? 2 : 1);
    }

    void emptyAccountIdReadsConfluenceOnly()
    {
        FakeAtlassian fake;
        auto connection = fake.connection(3600);
        // An empty account ID also skips the Jira search, leaving only the Confluence page.
        connection.accountID.clear();
        fake.store(connection);
        AtlassianAccount account(fake.environment());
        const QList<ActivityEvent> events = await(account.todayTasks(fake.clock));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].externalID, std::optional<QString>("confluence:77"));
    }

    void renewsShortlyBeforeExpiry_data()
    {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("refreshable");
        QTest::addColumn<bool>("renewed");
        // Renewal happens only with fewer than 60 s left: 61 and 60 keep the old token, 59 and an
        // expired token renew it. Without a refresh token the old token is used even near expiry.
        QTest::newRow("61 s left") << 61 << true << false;
        QTest::newRow("60 s left") << 60 << true << false;
        QTest::newRow("59 s left") << 59 << true << true;
        QTest::newRow("already expired") << -30 << true << true;
        QTest::newRow("59 s left, no refresh token") << 59 << false << false;
    }
    void renewsShortlyBeforeExpiry()
    {
        QFETCH(int, secondsLeft);
        QFETCH(bool, refreshable);
        QFETCH(bool, renewed);
        FakeAtlassian fake;
        const auto before = fake.connection(secondsLeft, refreshable);
        fake.store(before);
        AtlassianAccount account(fake.environment());
        await(account.todayTasks(fake.clock));

        QCOMPARE(fake.tokenForms().size(), renewed ? 1 : 0);
        // The bearer header shows which token the MCP requests used.
        const QString bearer = fake.mcp.requests.last().headers.value("authorization");
        QCOMPARE(bearer, renewed ? "Bearer access-1" : "Bearer access-old");
        const auto after = fake.stored();
        QVERIFY(after);
        // Without renewal the stored connection is not written at all.
        if (!renewed) {
            QCOMPARE(*after, before);
            return;
        }
        const QUrlQuery form = fake.tokenForms().first();
        QCOMPARE(form.queryItemValue("grant_type"), "refresh_token");
        QCOMPARE(form.queryItemValue("refresh_token"), "refresh-old");
        QCOMPARE(form.queryItemValue("client_id"), "client-1");
        QCOMPARE(form.queryItemValue("resource", QUrl::FullyDecoded), "https://mcp.atlassian.com/v2/mcp");
        // Renewal changes only the tokens and the expiry; the client, endpoint, cloud, account and
        // site stay as they were.
        auto expected = before;
        expected.accessToken = "access-1";
        expected.refreshToken = "refresh-1";
        expected.expiresAt = fake.clock.addSecs(3600);
        QCOMPARE(*after, expected);
    }

    void aFailedRenewalKeepsTheStoredConnection()
    {
        FakeAtlassian fake;
        fake.token = [](const QUrlQuery&) {
            return FakeAtlassian::json(
                400, { { "error", "invalid_grant" }, { "error_description", "Unknown or invalid refresh token." } });
        };
        // With 10 s left, renewal is required and the refused refresh leaves the stored connection
        // as it was. No MCP request is made, and the refresh token does not appear in the message.
        const auto before = fake.connection(10);
        fake.store(before);
        AtlassianAccount account(fake.environment());
        try {
            await(account.todayTasks(fake.clock));
            QFAIL("a refused refresh token passed");
        } catch (const AtlassianAccount::Failure& failure) {
            QCOMPARE(
                failure.description(), QStringLiteral("토큰을 받지 못했습니다(Unknown or invalid refresh token.)."));
            QVERIFY(!failure.description().contains("refresh-old"));
        }
        QCOMPARE(*fake.stored(), before);
        QVERIFY(fake.mcp.requests.isEmpty());
    }

    void aRenewalStaysSavedWhenTheReadFails()
    {
        FakeAtlassian fake;
        fake.tools["searchConfluence"] = { "CQL is invalid", true };
        // With 0 s left, the renewed token is saved before the Confluence search fails, and it
        // stays saved after the failure.
        fake.store(fake.connection(0));
        AtlassianAccount account(fake.environment());
        try {
            await(account.todayTasks(fake.clock));
            QFAIL("a failing Confluence search gave a result");
        } catch (const MCPClient::Failure& failure) {
            QCOMPARE(failure.description(), QStringLiteral("Atlassian 도구 오류: CQL is invalid"));
        }
        QCOMPARE(fake.stored()->accessToken, "access-1");
    }

    void overlappingReadsShareOneRenewal()
    {
        FakeAtlassian fake;
        fake.store(fake.connection(0));
        AtlassianAccount account(fake.environment());
        std::exception_ptr failure;
        // Both reads start before either is awaited, and capture records a failure from either one
        // into the shared pointer. Both need renewal, yet only one token form is posted, and every
        // MCP request carries the renewed token.
        auto first = TestAwait::capture(account.todayTasks(fake.clock), failure);
        auto second = TestAwait::capture(account.todayTasks(fake.clock), failure);
        const auto a = QCoro::waitFor(std::move(first));
        const auto b = QCoro::waitFor(std::move(second));
        QVERIFY(!failure);
        QCOMPARE(a->size(), 2);
        QCOMPARE(b->size(), 2);
        QCOMPARE(fake.tokenForms().size(), 1);
        for (const auto& request : fake.mcp.requests)
            QCOMPARE(request.headers.value("authorization"), "Bearer access-1");
    }

    void theProbeListsTheServersTools()
    {
        FakeAtlassian fake;
        AtlassianAccount account(fake.environment());
        // With nothing stored, tools() returns an empty list and sends no request. After an
        // expired connection is stored, it renews first and then lists the server's tools.
        QVERIFY(await(account.tools(fake.clock)).isEmpty());
        QVERIFY(fake.mcp.requests.isEmpty());

        fake.store(fake.connection(0));
        const QList<MCPClient::Tool> tools = await(account.tools(fake.clock));
        QCOMPARE(tools, (QList<MCPClient::Tool> { { "searchConfluence", { "cloudId", "cql", "limit" } } }));
        QCOMPARE(fake.tokenForms().size(), 1);
        QCOMPARE(fake.mcp.requests.last().headers.value("authorization"), "Bearer access-1");
    }

    void aRefusedTokenAsksToReconnect()
    {
        FakeAtlassian fake;
        // The MCP server answers 401 to a valid, unexpired token, and the failure reports the
        // unauthorized kind.
        fake.mcpStatus = 401;
        fake.store(fake.connection(3600));
        AtlassianAccount account(fake.environment());
        try {
            await(account.todayTasks(fake.clock));
            QFAIL("a refused token passed");
        } catch (const MCPClient::Failure& failure) {
            QCOMPARE(failure.kind, MCPClient::Failure::Kind::unauthorized);
        }
    }

    void aTokenEndpointOffTheServiceIsNotUsed_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("http") << "http://auth.atlassian.com/oauth/token";
        QTest::newRow("foreign host") << "https://auth.atlassian.com.example.net/oauth/token";
        // Plain http, a look-alike host and an empty endpoint are all refused with the metadata
        // kind before any request reaches the authorization host.
        QTest::newRow("not a URL") << "";
    }
    void aTokenEndpointOffTheServiceIsNotUsed()
    {
        QFETCH(QString, endpoint);
        FakeAtlassian fake;
        auto connection = fake.connection(0);
        connection.tokenEndpoint = endpoint;
        fake.store(connection);
        AtlassianAccount account(fake.environment());
        try {
            await(account.todayTasks(fake.clock));
            QFAIL("a renewal went to a foreign endpoint");
        } catch (const AtlassianAccount::Failure& failure) {
            QCOMPARE(failure.kind(), AtlassianAccount::Failure::Kind::metadata);
        }
        QVERIFY(fake.auth.requests.isEmpty());
    }
};

TALLYDAY_TEST(AtlassianTasksTest)
#include "AtlassianTasksTest.moc"

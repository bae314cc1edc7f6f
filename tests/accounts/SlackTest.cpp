/*
 * Exercises the Slack account against a fake HTTP server: the OAuth code exchange and what it
 * stores, the connecting and connected state the settings row follows, token refresh before a
 * search, the search request and its refusal of spliced ids, and the parsing of search matches
 * into task events. SlackFixture builds on AccountFixture and routes slack.com to the fixture's
 * token server, so one handler answers both the token and search paths. Each test sets that
 * handler, drives a Slack call through TestAwait::await, then inspects the recorded requests and
 * the stored connection. Each data-driven slot pairs with a _data slot whose columns it fetches by
 * the same names.
 */
#include "AccountFixture.h"
#include "TestRegistry.h"

#include "accounts/Slack.h"

#include <QtTest>

using TestAwait::await;

namespace {

// Each test builds its own fixture, so stored tokens, recorded requests and signal counts do not
// carry over between tests or rows.
struct SlackFixture : AccountFixture {
    // The client id given here reappears as client_id in the authorize URL checked in
    // exchangeAnswers.
    Slack slack { environment(QStringLiteral("12345.67890")) };
    SlackFixture()
        : AccountFixture(QStringLiteral("slack.com"), QStringLiteral("slack.example"))
    {
        // Token and search share Slack's host: one server answers both, by path.
        transport.routes.insert(QStringLiteral("slack.com"), tokenServer.port());
    }

    // Puts a connection straight into the token store under the key slack, without going through
    // connect: access token old-token, refresh token r1, workspace name 팀. With no expiresAt the
    // stored token is used as it is; refreshAnswers passes an expiry 30 seconds after now, and
    // that is enough to make a search refresh first.
    void storeConnection(const QString& userID, std::optional<QDateTime> expiresAt = std::nullopt)
    {
        tokens.save(OAuthConnection { "old-token", QStringLiteral("r1"), expiresAt, userID, "팀" }.encode(), "slack");
    }
};

// Builds one search match from a channel object, spliced in raw so it must already be JSON, and a
// ts string; the text and username are fixed and no test checks them.
QByteArray match(const QByteArray& channel, const QByteArray& ts)
{
    return R"({"channel":)" + channel + R"(,"ts":")" + ts + R"(","text":"비밀 내용","username":"me"})";
}

} // namespace

class SlackTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the token endpoint's answer, the expected failure description (empty for
    // success), the account name connect returns, and whether the stored token carries an expiry.
    void exchangeAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("expires");
        QTest::newRow("full") << QByteArray(R"({"ok":true,"team":{"name":"우리 팀"},"authed_user":{"id":"U1",)"
                                            R"("access_token":"xoxp-1","refresh_token":"xoxe-1","expires_in":43200}})")
                              << ""
                              << "우리 팀" << true;
        // Without a team in the answer the account name falls back to Slack.
        QTest::newRow("no team") << QByteArray(R"({"ok":true,"authed_user":{"id":"U1","access_token":"xoxp-1"}})") << ""
                                 << "Slack" << false;
        // ok false wins over tokens present in authed_user: nothing is stored and the error code
        // appears in the description.
        QTest::newRow("not ok, tokens anyway")
            << QByteArray(R"({"ok":false,"error":"invalid_code","authed_user":{"id":"U1","access_token":"xoxp-1"}})")
            << "토큰을 받지 못했습니다(invalid_code)."
            << "" << false;
        // A missing user id has no error code to show, so the description carries a question mark
        // instead.
        QTest::newRow("no user id") << QByteArray(R"({"ok":true,"authed_user":{"access_token":"xoxp-1"}})")
                                    << "토큰을 받지 못했습니다(?)."
                                    << "" << false;
        // The id goes into every search query; one that is no member id is refused here.
        QTest::newRow("id that is no member id")
            << QByteArray(R"({"ok":true,"authed_user":{"id":"U1> OR from:<@U2","access_token":"xoxp-1"}})")
            << "토큰을 받지 못했습니다(사용자 ID가 올바르지 않음)."
            << "" << false;
    }
    void exchangeAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, failure);
        QFETCH(QString, name);
        QFETCH(bool, expires);
        SlackFixture f;
        // Every request, whatever its path, gets the row's answer; only the exchange is expected
        // here.
        f.tokenServer.handler = [&](const FakeHttpServer::Request&) { return AccountFixture::json(answer); };
        // On success the failure column must be empty, so a row that expects a failure but
        // connects anyway fails the QVERIFY below; on an OAuthFailure the description must match
        // exactly.
        try {
            QCOMPARE(await(f.slack.connect()), name);
            QVERIFY(failure.isEmpty());
        } catch (const OAuthFailure& error) {
            QCOMPARE(error.description(), failure);
        }
        // The browser URL asks for user_scope and no scope item, so the token obtained is a user
        // token that searches as that user; the query must begin with these two items in this
        // order.
        QVERIFY(f.opened.query().startsWith("user_scope=search%3Aread&client_id=12345.67890&"));
        QVERIFY(!QUrlQuery(f.opened).hasQueryItem("scope"));
        // These checks run whether connect succeeded or not, since the exchange request is sent
        // before its answer is judged.
        const auto fields = AccountFixture::form(f.tokenServer.requests.value(0).body);
        QCOMPARE(f.tokenServer.requests.value(0).target, QByteArray("/api/oauth.v2.access"));
        QCOMPARE(fields.value("redirect_uri"), QString("tallyday://slack"));
        QCOMPARE(fields.value("grant_type"), QString("authorization_code"));
        QCOMPARE(fields.value("code"), QString("the-code"));
        const auto stored = f.slack.connection();
        // A connection is stored exactly when the exchange succeeded.
        QCOMPARE(stored.has_value(), failure.isEmpty());
        if (!stored)
            return;
        QCOMPARE(stored->userID, QString("U1"));
        QCOMPARE(stored->accessToken, QString("xoxp-1"));
        QCOMPARE(stored->expiresAt.has_value(), expires);
        // expires_in 43200 from the full row lands as now plus 43200 seconds, twelve hours.
        if (expires)
            QCOMPARE(*stored->expiresAt, f.now.addSecs(43200));
    }

    // What the settings row follows: connecting, connected under the workspace's name, and gone
    // again after disconnect, each change signalled.
    void rowStateFollowsTheAccount()
    {
        SlackFixture f;
        f.tokenServer.handler = [](const FakeHttpServer::Request&) {
            return AccountFixture::json(
                R"({"ok":true,"team":{"name":"우리 팀"},"authed_user":{"id":"U1","access_token":"t"}})");
        };
        // connectingChanged fires once when connect starts and once when it ends, hence two;
        // connectionChanged fires once for the connect and once more for the disconnect.
        QSignalSpy connecting(&f.slack, &WebAccount::connectingChanged);
        QSignalSpy changed(&f.slack, &WebAccount::connectionChanged);
        QVERIFY(!f.slack.isConnected());
        // The task is held unawaited so the in-progress state can be checked before it completes.
        auto task = f.slack.connect();
        QVERIFY(f.slack.isConnecting());
        QCOMPARE(await(std::move(task)), QString("우리 팀"));
        QCOMPARE(connecting.size(), 2);
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.slack.isConnected());
        QCOMPARE(f.slack.accountName(), QString("우리 팀"));
        QVERIFY(await(f.slack.disconnect()));
        QCOMPARE(changed.size(), 2);
        QVERIFY(!f.slack.isConnected());
        QCOMPARE(f.slack.accountName(), QString());
        // Disconnect also deletes the secret stored under the store's service and the slack key.
        QVERIFY(!f.secrets.items.contains({ TokenStore::service(), "slack" }));
    }

    // With an empty client id, connect throws before opening any browser URL or writing any
    // secret.
    void connectWithoutClientIDIsNotConfigured()
    {
        // A plain AccountFixture is used so the Slack here can be built from an environment with
        // an empty client id.
        AccountFixture f("slack.com", "slack.example");
        Slack slack(f.environment(QString()));
        QVERIFY_THROWS_EXCEPTION(OAuthFailure, await(slack.connect()));
        QVERIFY(f.opened.isEmpty());
        QVERIFY(f.secrets.items.isEmpty());
    }

    // Each row gives the refresh answer and the access token, refresh token and expiry presence
    // expected afterwards.
    void refreshAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<bool>("expires");
        QTest::newRow("inside authed_user") << QByteArray(R"({"ok":true,"authed_user":{"access_token":"n1",)"
                                                          R"("refresh_token":"r2","expires_in":600}})")
                                            << "n1"
                                            << "r2" << true;
        // Tokens at the top level of the answer are read as well as those inside authed_user.
        QTest::newRow("at the top level") << QByteArray(R"({"ok":true,"access_token":"n1","refresh_token":"r2",)"
                                                        R"("expires_in":600})")
                                          << "n1"
                                          << "r2" << true;
        // Without refresh_token the stored r1 stays, without expires_in the expiry is dropped, and
        // an answer with no ok field still counts as success.
        QTest::newRow("old refresh token kept, no more expiry") << QByteArray(R"({"access_token":"n1"})") << "n1"
                                                                << "r1" << false;
    }
    void refreshAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, token);
        QFETCH(QString, refresh);
        QFETCH(bool, expires);
        SlackFixture f;
        // The stored token expires 30 seconds after now, which makes todayTasks refresh before it
        // searches.
        f.storeConnection("U1", f.now.addSecs(30));
        // The handler tells the refresh from the search by path; the search answers with no
        // matches, so the result is empty.
        f.tokenServer.handler = [&](const FakeHttpServer::Request& request) {
            if (request.target.startsWith("/api/oauth.v2.access"))
                return AccountFixture::json(answer);
            return AccountFixture::json(R"({"ok":true,"messages":{"matches":[]}})");
        };
        QVERIFY(await(f.slack.todayTasks(f.now)).isEmpty());
        // Exactly two requests: the refresh with grant_type refresh_token first, then the search
        // carrying the new access token as its bearer.
        QCOMPARE(f.tokenServer.requests.size(), 2);
        QCOMPARE(AccountFixture::form(f.tokenServer.requests[0].body).value("grant_type"), QString("refresh_token"));
        QCOMPARE(f.tokenServer.requests[1].headers.value("authorization"), "Bearer " + token.toUtf8());
        const auto stored = f.slack.connection();
        QCOMPARE(stored->accessToken, token);
        QCOMPARE(stored->refreshToken, std::optional<QString>(refresh));
        QCOMPARE(stored->expiresAt.has_value(), expires);
        // The workspace name from the stored connection survives the refresh, though no refresh
        // answer carries one.
        QCOMPARE(stored->name, QString("팀"));
    }

    void searchAsksForTheUsersMessagesOfTheDay()
    {
        SlackFixture f;
        // No expiry is stored, so no refresh happens and the only request is the search itself.
        f.storeConnection("U1");
        f.tokenServer.handler = [](const FakeHttpServer::Request&) {
            return AccountFixture::json(R"({"ok":true,"messages":{"matches":[]}})");
        };
        await(f.slack.todayTasks(f.now));
        QCOMPARE(f.tokenServer.requests.size(), 1);
        const auto& request = f.tokenServer.requests[0];
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer old-token"));
        const QUrl target(QString::fromLatin1(request.target));
        QCOMPARE(target.path(), QString("/api/search.messages"));
        // The id is wrapped as a mention after from: and the day of f.now follows on:, here
        // 2026-03-02.
        QCOMPARE(QUrlQuery(target).queryItemValue("query", QUrl::FullyDecoded), QString("from:<@U1> on:2026-03-02"));
        QCOMPARE(QUrlQuery(target).queryItemValue("count"), QString("100"));
        QCOMPARE(QUrlQuery(target).queryItemValue("sort"), QString("timestamp"));
    }

    // Each row pairs a user id and a day with whether searchRequestURL may build a URL from them;
    // anything that could add query syntax, a lower-case or empty id, or a day with extra text,
    // must give none.
    void searchRefusesValuesThatAreNoIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("day");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("member id") << "U012AB3CD"
                                   << "2026-03-02" << true;
        QTest::newRow("enterprise id") << "W1234"
                                       << "2026-03-02" << true;
        QTest::newRow("query syntax") << "U1> OR from:<@U2"
                                      << "2026-03-02" << false;
        QTest::newRow("lower case") << "u1"
                                    << "2026-03-02" << false;
        QTest::newRow("empty") << ""
                               << "2026-03-02" << false;
        QTest::newRow("day with more") << "U1"
                                       << "2026-03-02 OR x" << false;
    }
    void searchRefusesValuesThatAreNoIds()
    {
        QFETCH(QString, id);
        QFETCH(QString, day);
        QFETCH(bool, allowed);
        // searchRequestURL is static, so the check needs no fixture or connection.
        QCOMPARE(Slack::searchRequestURL(id, day).has_value(), allowed);
    }

    // A stored id carrying query syntax makes todayTasks fail with an API-kind OAuthFailure before
    // any request leaves.
    void storedIdThatIsNoMemberIdSendsNothing()
    {
        SlackFixture f;
        f.storeConnection("U1 from:<@U2>");
        try {
            await(f.slack.todayTasks(f.now));
            QFAIL("searched with a spliced id");
        } catch (const OAuthFailure& error) {
            QCOMPARE(error.kind(), OAuthFailure::Kind::api);
        }
        QVERIFY(f.tokenServer.requests.isEmpty());
    }

    // Slack reports these failures inside a 200 answer; each must become an OAuthFailure whose
    // description carries the error code, or ? when there is none or the body is not JSON.
    void searchFailures_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("not ok") << QByteArray(R"({"ok":false,"error":"invalid_auth"})")
                                << "읽지 못했습니다(invalid_auth).";
        QTest::newRow("not ok, no reason") << QByteArray(R"({"ok":false})") << "읽지 못했습니다(?).";
        QTest::newRow("not JSON") << QByteArray("<html>") << "읽지 못했습니다(?).";
    }
    void searchFailures()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        SlackFixture f;
        f.storeConnection("U1");
        f.tokenServer.handler = [&](const FakeHttpServer::Request&) { return AccountFixture::json(answer, 200); };
        try {
            await(f.slack.todayTasks(f.now));
            QFAIL("a failed search gave events");
        } catch (const OAuthFailure& error) {
            QCOMPARE(error.description(), message);
        }
    }

    // Each row gives a raw search answer and the external ids and titles Slack::tasks must return,
    // in order.
    void matchesBecomeTasks_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("titles");
        // Wraps the given match objects in a successful search answer.
        const auto answer = [](const QList<QByteArray>& matches) {
            return R"({"ok":true,"messages":{"matches":[)" + matches.join(',') + "]}}";
        };
        // Titles by channel kind: is_im gives DM, is_mpim gives 그룹 DM, a named channel gives # and
        // its name, an unnamed one # and its id. The external id joins slack, the channel id and
        // the ts with colons, ts kept as written.
        QTest::newRow("channel kinds") << answer({ match(R"({"id":"D1","is_im":true})", "1772413200.000100"),
            match(R"({"id":"G1","is_mpim":true})", "1772413201.5"),
            match(R"({"id":"C1","name":"general"})", "1772413202.9"), match(R"({"id":"C2"})", "1772413203") })
                                       << QStringList { "slack:D1:1772413200.000100", "slack:G1:1772413201.5",
                                              "slack:C1:1772413202.9", "slack:C2:1772413203" }
                                       << QStringList { "DM", "그룹 DM", "#general", "#C2" };
        // Two messages in one channel stay two tasks, told apart by their ts.
        QTest::newRow("two in one channel") << answer({ match(R"({"id":"C1","name":"general"})", "1772413200.1"),
            match(R"({"id":"C1","name":"general"})", "1772413260.2") })
                                            << QStringList { "slack:C1:1772413200.1", "slack:C1:1772413260.2" }
                                            << QStringList { "#general", "#general" };
        // Skipped: a ts that is not a plain number (letters, a leading space, trailing text,
        // empty, nan), a channel with no id, a match with no channel, and times of magnitude 1e18
        // or more of either sign; only the last, well-formed match is left.
        QTest::newRow("unreadable ones skipped") << answer(
            { match(R"({"id":"C1"})", "abc"), match(R"({"id":"C1"})", " 1772413200"),
                match(R"({"id":"C1"})", "1772413200x"), match(R"({"id":"C1"})", ""), match(R"({"id":"C1"})", "nan"),
                match(R"({"name":"general"})", "1772413200"), R"({"ts":"1772413200"})", match(R"({"id":"C1"})", "1e18"),
                match(R"({"id":"C1"})", "1e30"), match(R"({"id":"C1"})", "123456789012345678901234567890"),
                match(R"({"id":"C1"})", "-1e18"), match(R"({"id":"C9"})", "1772413299.9") })
                                                 << QStringList { "slack:C9:1772413299.9" } << QStringList { "#C9" };
        // An answer without matches, without messages, or not JSON at all gives no tasks rather
        // than an error.
        QTest::newRow("no matches") << QByteArray(R"({"ok":true,"messages":{}})") << QStringList() << QStringList();
        QTest::newRow("no messages") << QByteArray(R"({"ok":true})") << QStringList() << QStringList();
        QTest::newRow("not JSON") << QByteArray("x") << QStringList() << QStringList();
    }
    void matchesBecomeTasks()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, titles);
        QStringList gotIds, gotTitles;
        // A missing id or title is recorded as - so it shows up as a mismatch in the compared
        // lists.
        for (const ActivityEvent& event : Slack::tasks(body)) {
            gotIds.append(event.externalID.value_or("-"));
            gotTitles.append(event.title.value_or("-"));
            QCOMPARE(event.kind, ActivityEvent::Kind::task);
            QCOMPARE(event.start, event.end);
            // The whole second of the message, rounded down.
            QCOMPARE(event.start.toSecsSinceEpoch(), qint64(event.externalID->section(':', 2).toDouble()));
            // For ts 1772413201.5 this means second 1772413201 with the half second dropped,
            // leaving 0 milliseconds.
            QCOMPARE(event.start.time().msec(), 0);
            // Every task suggests the project Slack, whatever its channel.
            QCOMPARE(event.projectHint, std::optional<QString>("Slack"));
        }
        QCOMPARE(gotIds, ids);
        QCOMPARE(gotTitles, titles);
    }
};

TALLYDAY_TEST(SlackTest)
#include "SlackTest.moc"

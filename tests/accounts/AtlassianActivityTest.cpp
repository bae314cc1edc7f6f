/*
 * Table-driven tests of AtlassianActivity's readers for text that carries JSON: shape and
 * jiraTasks, confluenceTasks, sites and accountID. Each _data slot lists input texts with their
 * expected results, and the slot of the same name without _data runs the reader once for each row
 * and compares the result.
 */
#include "TestRegistry.h"

#include "accounts/AtlassianActivity.h"

#include <QtTest>

using AtlassianActivity::Site;

namespace {

// Builds an expected event: a task whose start and end are both the given instant.
ActivityEvent task(QDateTime at, QString title, std::optional<QString> project, QString id)
{
    ActivityEvent event;
    event.kind = ActivityEvent::Kind::task;
    event.start = at;
    event.end = at;
    event.title = title;
    event.projectHint = project;
    event.externalID = id;
    return event;
}

// An issue whose summary has spaces around it and a double space inside; it was updated at
// 17:05:09.987 +09:00, which is 08:05:09 UTC.
const QString oneIssue = QStringLiteral(
    R"({"issues":[{"key":"ABC-12","fields":{"summary":" fix  login ","updated":"2025-03-04T17:05:09.987+0900"}}]})");

} // namespace

class AtlassianActivityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsTheJsonInAText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("issues");
        // When no JSON object is found, shape reports "JSON 아님" followed by the text's length in
        // characters, here 0.
        QTest::newRow("empty") << ""
                               << "JSON 아님(0자)" << 0;
        QTest::newRow("plain") << oneIssue << "issues" << 1;
        QTest::newRow("prose around") << "Here you go: " + oneIssue + " Anything else?"
                                      << "issues" << 1;
        // A '[' in the prose before the object means the object is not found. The length is 13 for
        // "See [below]: " plus the JSON.
        QTest::newRow("square bracket in prose first")
            << "See [below]: " + oneIssue << "JSON 아님(" + QString::number(13 + oneIssue.size()) + "자)" << 0;
        // Two objects in one text are refused; the length is 2n+1 because of the space between
        // them.
        QTest::newRow("two objects") << oneIssue + " " + oneIssue
                                     << "JSON 아님(" + QString::number(2 * oneIssue.size() + 1) + "자)" << 0;
        // A "data" object is unwrapped: shape lists its members, and its issues are read.
        QTest::newRow("data unwrapped")
            << R"({"data":{"issues":[{"key":"ABC-12","fields":{"updated":"2025-03-04T17:05:09.987+0900"}}],"total":1}})"
            << "issues,total" << 1;
        // A "data" array is not unwrapped, so shape lists the top-level members.
        QTest::newRow("data array not unwrapped") << R"({"data":[],"issues":[]})"
                                                  << "data,issues" << 0;
        // shape lists the member names sorted and joined by commas.
        QTest::newRow("members sorted") << R"({"b":1,"a":2})"
                                        << "a,b" << 0;
        // A top-level array counts as no JSON; "[1,2]" has 5 characters.
        QTest::newRow("top-level array") << "[1,2]"
                                         << "JSON 아님(5자)" << 0;
        // Issues given as an object with a "nodes" array are read as well.
        QTest::newRow("issues as nodes")
            << R"({"issues":{"nodes":[{"key":"X-1","fields":{"updated":"2025-03-04T01:00:00.000+0000"}}]}})"
            << "issues" << 1;
    }
    void findsTheJsonInAText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shape);
        QFETCH(int, issues);
        QCOMPARE(AtlassianActivity::shape(text), shape);
        QCOMPARE(AtlassianActivity::jiraTasks(text).size(), issues);
    }

    void readsJiraIssues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<ActivityEvent>>("events");
        const QDateTime at(QDate(2025, 3, 4), QTime(8, 5, 9), Qt::UTC);
        // The title is the key, a space and the summary; only the trailing space is lost, so
        // "ABC-12  fix  login" keeps its double spaces. The project falls back to the part of the
        // key before the hyphen.
        QTest::newRow("key, trimmed summary, fallback project")
            << oneIssue << QList { task(at, "ABC-12  fix  login", "ABC", "jira:ABC-12:2025-03-04") };
        // The fields' project key wins over the key's prefix. With no summary, the title is the
        // key alone.
        QTest::newRow("project key wins, no summary")
            << R"({"issues":[{"key":"ABC-12","fields":{"project":{"key":"PRJ"},"updated":"2025-03-04T17:05:09.000+0900"}}]})"
            << QList { task(at, "ABC-12", "PRJ", "jira:ABC-12:2025-03-04") };
        // A key made only of hyphens has no prefix, so the event has no project.
        QTest::newRow("key of hyphens alone has no project")
            << R"({"issues":[{"key":"--","fields":{"updated":"2025-03-04T17:05:09.000+0900"}}]})"
            << QList { task(at, "--", std::nullopt, "jira:--:2025-03-04") };
        // Issues with no fields, no updated value, an unreadable date or a numeric key are
        // dropped. A-5, at 08:05:09 +0000, is the same instant as `at`.
        QTest::newRow("broken issues skipped, others kept")
            << R"({"issues":[{"key":"A-1"},{"key":"A-2","fields":{}},{"key":"A-3","fields":{"updated":"yesterday"}},)"
               R"({"key":7,"fields":{"updated":"2025-03-04T17:05:09.000+0900"}},)"
               R"({"key":"A-5","fields":{"summary":"ok","updated":"2025-03-04T08:05:09.000+0000"}}]})"
            << QList { task(at, "A-5 ok", "A", "jira:A-5:2025-03-04") };
        // 01:00 +09:00 on the 5th is 16:00 UTC on the 4th, but the ID keeps the date as the server
        // wrote it, 2025-03-05.
        QTest::newRow("day in the server's offset")
            << R"({"issues":[{"key":"A-1","fields":{"updated":"2025-03-05T01:00:00.000+0900"}}]})"
            << QList { task(QDateTime(QDate(2025, 3, 4), QTime(16, 0), Qt::UTC), "A-1", "A", "jira:A-1:2025-03-05") };
        // +9999, +2400 and -1830 are refused. +1800 is kept: 02:05:09 +18:00 on the 5th is
        // 08:05:09 UTC on the 4th.
        QTest::newRow("offsets past ±18:00 refused")
            << R"({"issues":[{"key":"A-1","fields":{"updated":"2025-03-04T17:05:09.000+9999"}},)"
               R"({"key":"A-2","fields":{"updated":"2025-03-04T17:05:09.000+2400"}},)"
               R"({"key":"A-3","fields":{"updated":"2025-03-04T17:05:09.000-1830"}},)"
               R"({"key":"A-5","fields":{"summary":"ok","updated":"2025-03-05T02:05:09.000+1800"}}]})"
            << QList { task(at, "A-5 ok", "A", "jira:A-5:2025-03-05") };
        QTest::newRow("empty list") << R"({"issues":[]})" << QList<ActivityEvent>();
    }
    void readsJiraIssues()
    {
        QFETCH(QString, text);
        QFETCH(QList<ActivityEvent>, events);
        QCOMPARE(AtlassianActivity::jiraTasks(text), events);
    }

    void readsConfluencePages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<ActivityEvent>>("events");
        // confluenceTasks stamps every page with the instant passed to it and adds " 작성" to the
        // title.
        const QDateTime now(QDate(2025, 3, 4), QTime(9, 0), Qt::UTC);
        // The space key taken from the container's displayUrl, the segment after /spaces/, wins
        // over the content's own space key.
        QTest::newRow("content search with space from the container")
            << R"({"results":[{"content":{"id":"123","title":"설계","space":{"key":"OLD"}},"resultGlobalContainer":{"displayUrl":"/spaces/ENG/pages/123"}}]})"
            << QList { task(now, "설계 작성", "ENG", "confluence:123") };
        // "/spaces" with no segment after it gives no project.
        QTest::newRow("container without a space key")
            << R"({"results":[{"content":{"id":"1","title":"T"},"resultGlobalContainer":{"displayUrl":"/spaces"}}]})"
            << QList { task(now, "T 작성", std::nullopt, "confluence:1") };
        // In the nodes form, a numeric id or a missing title drops the page; with no container,
        // the project comes from the content's space key.
        QTest::newRow("nodes, broken pages skipped")
            << R"({"content":{"nodes":[{"id":5,"title":"numeric id"},{"id":"6"},{"id":"7","title":"Kept","space":{"key":"DOC"}}]}})"
            << QList { task(now, "Kept 작성", "DOC", "confluence:7") };
        QTest::newRow("no JSON") << "No pages found." << QList<ActivityEvent>();
    }
    void readsConfluencePages()
    {
        QFETCH(QString, text);
        QFETCH(QList<ActivityEvent>, events);
        QCOMPARE(AtlassianActivity::confluenceTasks(text, QDateTime(QDate(2025, 3, 4), QTime(9, 0), Qt::UTC)), events);
    }

    void readsSites_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<Site>>("sites");
        // When ids repeat, the first entry is kept.
        QTest::newRow("array, first id wins")
            << R"([{"id":"c1","name":"First"},{"id":"c1","name":"Again"},{"id":"c2","name":"Second"}])"
            << QList<Site> { { "c1", "First" }, { "c2", "Second" } };
        // cloudId counts as the id. The name falls back to the url's host, then to the id, and an
        // entry without any id is dropped.
        QTest::newRow("cloudId and url host")
            << R"({"resources":[{"cloudId":"c9","url":"https://team.atlassian.net"},{"id":"c8"},{"name":"no id"}]})"
            << QList<Site> { { "c9", "team.atlassian.net" }, { "c8", "c8" } };
        // Prose before the object is skipped, and "data" is unwrapped here too.
        QTest::newRow("inside data") << R"(Sites: {"data":{"resources":[{"id":"c3","name":"Three"}]}})"
                                     << QList<Site> { { "c3", "Three" } };
        QTest::newRow("empty") << "" << QList<Site>();
    }
    void readsSites()
    {
        QFETCH(QString, text);
        QFETCH(QList<Site>, sites);
        QCOMPARE(AtlassianActivity::sites(text), sites);
    }

    void readsTheAccountID_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("id"); // "-" for none
        // account_id is preferred over accountId.
        QTest::newRow("account_id") << R"({"account_id":"a1","accountId":"a2"})"
                                    << "a1";
        // An account_id that is not a string is ignored.
        QTest::newRow("numeric account_id falls to accountId") << R"({"account_id":5,"accountId":"a2"})"
                                                               << "a2";
        QTest::newRow("inside data") << R"({"data":{"accountId":"a3"}})"
                                     << "a3";
        QTest::newRow("none") << R"({"name":"x"})"
                              << "-";
        QTest::newRow("empty") << ""
                               << "-";
    }
    void readsTheAccountID()
    {
        QFETCH(QString, text);
        QFETCH(QString, id);
        // value_or turns an absent ID into "-", the table's mark for none.
        QCOMPARE(AtlassianActivity::accountID(text).value_or("-"), id);
    }
};

TALLYDAY_TEST(AtlassianActivityTest)
#include "AtlassianActivityTest.moc"

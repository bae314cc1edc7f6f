/*
 * Tests WindowTitle::clean with title-and-app rows, and ForegroundTime over a fixed half hour of
 * fixture events built with ev and at. In the cleaning rows, a trailing app or browser name after
 * " - " or an em dash is cut, tab-group notes are dropped, bare addresses shrink to their host,
 * and blanks are trimmed. The totals test mixes window, app, commit, idle and calendar events. It
 * checks which kinds count toward time and how projects and apps are keyed and named.
 */
#include "EventFixtures.h"
#include "TestRegistry.h"

#include "core/ForegroundTime.h"
#include "core/WindowTitle.h"

#include <QtTest>

using namespace Fixtures;
using Kind = ActivityEvent::Kind;

// Window-title cleaning and the foreground totals built on it.
class WindowTitleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clean_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("expected");

        // The app's own name as the last " - " part is dropped. Earlier separators stay.
        QTest::newRow("own name last") << "a - b - Google Chrome"
                                       << "Google Chrome"
                                       << "a - b";
        // A browser name is stripped even when the app column names some other app.
        QTest::newRow("browser name whatever the app") << "Docs - Safari"
                                                       << "Notes"
                                                       << "Docs";
        // A title that is only the app's name is kept, since cutting it would leave nothing.
        QTest::newRow("only the app's name") << "Xcode"
                                             << "Xcode"
                                             << "Xcode";
        // The cut happens at the last part equal to the app name, and every later part goes too,
        // leaving "a".
        QTest::newRow("everything after the last match goes") << "a - Slack - b - c"
                                                              << "Slack"
                                                              << "a";
        // When the match is the first part, cutting would leave nothing, so the title is
        // unchanged.
        QTest::newRow("first part match removes nothing") << "Slack - b"
                                                          << "Slack"
                                                          << "Slack - b";
        // The tab-group note is removed as a trailing part, in English or Korean.
        QTest::newRow("tab group, English") << "Plan - Part of group Work"
                                            << "X"
                                            << "Plan";
        QTest::newRow("tab group, Korean") << "계획 - 업무 그룹에 속함"
                                           << "X"
                                           << "계획";
        // A note that is the whole title is kept.
        QTest::newRow("one-part tab group note kept") << "Part of group Work"
                                                      << "X"
                                                      << "Part of group Work";
        // Text without blanks, with a dotted part before the first slash, is reduced to that host.
        QTest::newRow("bare address reduced to host") << "github.com/acme/repo"
                                                      << "X"
                                                      << "github.com";
        // Without a dot before the slash, the text is not treated as an address.
        QTest::newRow("slash without dotted host stays") << "src/main"
                                                         << "X"
                                                         << "src/main";
        // Any blank means the text is not an address, even with a slash and a dot.
        QTest::newRow("text with blanks is not an address") << "a/b c.d"
                                                            << "X"
                                                            << "a/b c.d";
        QTest::newRow("empty") << ""
                               << "X"
                               << "";
        // Leading tab and space and the blanks before the separator are trimmed once the browser
        // suffix is gone.
        QTest::newRow("trims blanks and tabs") << "\t Plan  - Safari"
                                               << "X"
                                               << "Plan";
        // The browser suffix follows an em dash. The inner " - " part is not the app's name, so it
        // stays.
        QTest::newRow("Linux: Firefox em-dash suffix") << "Plan - YouTube — Mozilla Firefox"
                                                       << "Firefox"
                                                       << "Plan - YouTube";
        QTest::newRow("Linux: Chromium") << "Plan - Chromium"
                                         << "Chromium"
                                         << "Plan";
        // A suffix with nothing before it is kept. Only the leading blank is trimmed.
        QTest::newRow("Linux: suffix alone is kept") << " — Mozilla Firefox"
                                                     << "Firefox"
                                                     << "— Mozilla Firefox";
    }

    void clean()
    {
        QFETCH(QString, title);
        QFETCH(QString, app);
        QFETCH(QString, expected);
        QCOMPARE(WindowTitle::clean(title, app), expected);
    }

    // Code events total 600 s + 300 s = 900 s under one project, whose key is lowercase while the
    // name keeps the first spelling. The browser's window events total 300 s + 120 s = 420 s
    // outside projects. Mail's one minute and the id-less app, keyed "?", count 60 s each. The two
    // shell entries from 9:24 add nothing. So do the commit, idle and calendar spans.
    void foregroundTotals()
    {
        const QList<ActivityEvent> events {
            ev(Kind::window, at(9, 0), at(9, 10), "code", "Code", "main.cpp - Code", "Billing"),
            ev(Kind::app, at(9, 10), at(9, 15), "code", "Code", {}, "billing"),
            ev(Kind::window, at(9, 15), at(9, 20), "org.mozilla.firefox", "Firefox", "Docs — Mozilla Firefox"),
            ev(Kind::window, at(9, 20), at(9, 22), "org.mozilla.firefox", "Firefox", {}),
            ev(Kind::app, at(9, 22), at(9, 23), "mail", "Mail"),
            ev(Kind::app, at(9, 23), at(9, 24)),
            ev(Kind::app, at(9, 24), at(9, 30), "com.apple.dock", "Dock"),
            ev(Kind::app, at(9, 24), at(9, 30), "plasmashell", "Plasma"),
            ev(Kind::commit, at(9, 0), at(9, 30), {}, {}, "c", "Billing"),
            ev(Kind::idle, at(9, 0), at(9, 30)),
            ev(Kind::calendar, at(9, 0), at(9, 30), {}, {}, "m"),
        };
        const ForegroundTime totals(events);

        // The key is lowercase, while the shown name keeps the event's own spelling.
        QCOMPARE(totals.nameOfKey.value("billing"), QStringLiteral("Billing"));
        QCOMPARE(totals.secondsByProject.names(), QStringList { "billing" });
        QCOMPARE(totals.secondsByProject.value("billing"), 900.0);
        QCOMPARE(totals.appsOfProject.value("billing").value("Code"), 900.0);
        // The reverse-domain app id is keyed by its last part. Neither shell entry appears here.
        QCOMPARE(totals.secondsOutsideProjects.names(), (QStringList { "firefox", "mail", "?" }));
        QCOMPARE(totals.secondsOutsideProjects.value("firefox"), 420.0);
        QCOMPARE(totals.secondsByApp.names(), (QStringList { "Code", "Firefox", "Mail", "?" }));
        QCOMPARE(totals.secondsByApp.value("Code"), 900.0);
        // Window titles only from window events outside projects; a missing title counts as "".
        QCOMPARE(totals.titlesOfApp.value("firefox").names(), (QStringList { "Docs", "" }));
        // The untitled window event from 9:20 to 9:22 gives 120 s under "".
        QCOMPARE(totals.titlesOfApp.value("firefox").value(""), 120.0);
        // App events and project time record no titles, so neither mail nor the project has a
        // title map.
        QVERIFY(!totals.titlesOfApp.contains("mail"));
        QVERIFY(!totals.titlesOfApp.contains("billing"));
    }
};

TALLYDAY_TEST(WindowTitleTest)
#include "WindowTitleTest.moc"

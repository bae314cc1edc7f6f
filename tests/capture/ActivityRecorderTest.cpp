/*
 * Tests ActivityRecorder and the ProjectHint functions. ActivityRecorder turns periodic samples of
 * the front application into activity events, and ProjectHint derives a project name from a window
 * title or an address. Each sample goes through update(front, idle seconds, time), which returns
 * the events it closed. The recorder keeps the running event in open and the start of an idle
 * stretch in idleSince, and followClock compares wall time with a monotonic clock before the
 * sample. candidate() judges one front application alone: whether it is recorded at all, and with
 * which title and hint. The helpers render events as short strings so that whole sequences compare
 * as lists.
 */
#include "TestRegistry.h"

#include "capture/ActivityRecorder.h"
#include "capture/ProjectHint.h"

#include <QtTest>

namespace {

// Monday 9 March 2026, UTC; the policy's zone is set to UTC as well.
QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, 9), QTime(hour, minute, second), QTimeZone::utc());
}

ActivityRecorder recorder()
{
    ActivityRecorder result;
    // Sets the policy zone to UTC so that the clock times built by at() are the times the policy
    // judges.
    result.policy.zone = QTimeZone::utc();
    return result;
}

FrontApp app(
    const QString& bundle, std::optional<QString> title = std::nullopt, std::optional<QString> url = std::nullopt)
{
    // Fields are bundle, name, title, address in that order. The name is derived from the bundle
    // and no test reads it.
    return { bundle, bundle + "-name", title, url };
}

QString text(const ActivityEvent& e)
{
    // A missing bundle, title or hint prints as -, so an untitled app event reads "app
    // 09:00:00-09:00:00 x - -".
    return QStringLiteral("%1 %2-%3 %4 %5 %6")
        .arg(ActivityEvent::word(e.kind), e.start.toString("HH:mm:ss"), e.end.toString("HH:mm:ss"),
            e.appBundleID.value_or("-"), e.title.value_or("-"), e.projectHint.value_or("-"));
}

QStringList texts(const QList<ActivityEvent>& events)
{
    QStringList result;
    for (const auto& e : events)
        result.append(text(e));
    return result;
}

} // namespace

class ActivityRecorderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void candidates_data()
    {
        QTest::addColumn<FrontApp>("front");
        QTest::addColumn<QString>("expected"); // "" for no candidate
        // An expected "" means no candidate at all: excluded bundles, system parts,
        // private-browsing titles and titles holding an excluded word.
        QTest::newRow("excluded") << app("com.1password.1password", "Vault") << "";
        QTest::newRow("excluded on Linux") << app("org.keepassxc.KeePassXC", "db") << "";
        QTest::newRow("system") << app("com.apple.dock") << "";
        // The private marker matches regardless of letter case; here it is upper case.
        QTest::newRow("private marker in any case") << app("com.google.Chrome", "a - INCOGNITO") << "";
        QTest::newRow("Korean Firefox private window")
            << app("org.mozilla.firefox", "새 탭 — Mozilla Firefox 사생활 보호 모드") << "";
        QTest::newRow("Korean private browsing") << app("org.gnome.Epiphany", "검색 — 비공개 브라우징") << "";
        QTest::newRow("Korean Chromium incognito")
            << app("org.chromium.Chromium", "새 탭 - Chromium (시크릿 모드)") << "";
        QTest::newRow("Korean Edge InPrivate")
            << app("com.microsoft.edgemac", "새 탭 - [InPrivate] - Microsoft Edge") << "";
        QTest::newRow("excluded word") << app("com.google.Chrome", "KB국민은행") << "";
        // A marker in the title still rules out an app whose title would otherwise be dropped.
        QTest::newRow("marker also for name-only apps") << app("com.apple.mail", "내 은행 메일") << "";
        QTest::newRow("name only drops the title")
            << app("com.apple.mail", "Inbox") << "app 09:00:00-09:00:00 com.apple.mail - -";
        QTest::newRow("no title") << app("x") << "app 09:00:00-09:00:00 x - -";
        QTest::newRow("window with title hint")
            << app("com.microsoft.VSCode", "a.txt — billing-api — Visual Studio Code", "https://github.com/a/other")
            << "window 09:00:00-09:00:00 com.microsoft.VSCode a.txt — billing-api — Visual Studio Code billing-api";
        QTest::newRow("address when the title gives none")
            << app("com.google.Chrome", "PR", "https://github.com/acme/billing-api/pull/12")
            << "window 09:00:00-09:00:00 com.google.Chrome PR billing-api";
        // The address counts only alongside a title. Without one, the result is a plain app event
        // with no hint.
        QTest::newRow("no address without a title") << app("com.google.Chrome", std::nullopt, "https://github.com/a/b")
                                                    << "app 09:00:00-09:00:00 com.google.Chrome - -";
    }

    void candidates()
    {
        QFETCH(FrontApp, front);
        QFETCH(QString, expected);
        // candidate builds the event for a single tick, so start and end are both 09:00.
        const auto candidate = recorder().candidate(front, at(9, 0));
        QCOMPARE(candidate ? text(*candidate) : QString(), expected);
    }

    void sameWindowContinuesTitleChangeSplits()
    {
        auto r = recorder();
        QCOMPARE(r.update(app("a", "one"), 0, at(10, 0)), {});
        // Same bundle and title under a new application name keeps the event running; only the
        // title tells windows apart.
        QCOMPARE(r.update(FrontApp { "a", "renamed", QString("one"), std::nullopt }, 0, at(10, 0, 5)), {});
        QCOMPARE(
            texts(r.update(app("a", "two"), 0, at(10, 0, 10))), QStringList { "window 10:00:00-10:00:10 a one -" });
        QCOMPARE(r.open->start, at(10, 0, 10));
        // Two mail windows: one continuous app event without title.
        QCOMPARE(texts(r.update(app("com.apple.mail", "m1"), 0, at(10, 1))),
            QStringList { "window 10:00:10-10:01:00 a two -" });
        // This bundle is recorded by name only, so a title change does not split it.
        QCOMPARE(r.update(app("com.apple.mail", "m2"), 0, at(10, 2)), {});
        // An excluded application closes at the tick and opens nothing; the next opens at its tick.
        QCOMPARE(texts(r.update(app("com.apple.MobileSMS", "chat"), 0, at(10, 3))),
            QStringList { "app 10:01:00-10:03:00 com.apple.mail - -" });
        QVERIFY(!r.open);
        // The time between the excluded app and this one belongs to no event: open starts at
        // 10:04, not 10:03.
        QCOMPARE(r.update(app("b"), 0, at(10, 4)), {});
        QCOMPARE(r.open->start, at(10, 4));
    }

    void idle()
    {
        auto r = recorder();
        r.update(app("a", "w"), 0, at(10, 0));
        // 299 s is under the threshold, so nothing closes even though input stopped at 10:05:00.
        QCOMPARE(r.update(app("a", "w"), 299, at(10, 9, 59)), {});
        // At 300 s the event is cut back to the last input: 10:10:00 minus 300 s is 10:05:00,
        // which also becomes idleSince.
        QCOMPARE(texts(r.update(app("a", "w"), 300, at(10, 10))), QStringList { "window 10:00:00-10:05:00 a w -" });
        // Still idle: the stretch stays open and nothing is returned.
        QCOMPARE(r.update(app("a", "w"), 900, at(10, 20)), {});
        // Input 20 s ago ends idle at 10:30:00 minus 20 s, which is 10:29:40. That closes the idle
        // event, and the new front app opens at the same moment.
        QCOMPARE(texts(r.update(app("b", "x"), 20, at(10, 30))), QStringList { "idle 10:05:00-10:29:40 - - -" });
        QCOMPARE(r.open->start, at(10, 29, 40));
        QVERIFY(!r.idleSince);
    }

    // The last input came before the window was opened: the window held no time and leaves no
    // empty row, and the idle stretch starts where the window did, not before it.
    void idleNeverEndsBeforeTheEventStarts()
    {
        auto r = recorder();
        r.update(app("a"), 0, at(10, 3));
        r.update(app("b"), 60, at(10, 4));
        // The last input, at 10:03, lies before b opened at 10:04. So b closes with nothing to
        // store, and idleSince is clamped to 10:04.
        QCOMPARE(texts(r.update(app("b"), 300, at(10, 8))), QStringList {});
        QCOMPARE(r.idleSince, std::optional<QDateTime>(at(10, 4)));
        QCOMPARE(texts(r.update(app("b"), 0, at(10, 20))), QStringList { "idle 10:04:00-10:20:00 - - -" });
    }

    void endOfWorkMinutesClosesWithoutIdleEvent()
    {
        auto r = recorder();
        r.update(app("a"), 0, at(20, 50));
        // The 21:00 tick closes the running event and opens no new one.
        QCOMPARE(texts(r.update(app("a"), 0, at(21, 0))), QStringList { "app 20:50:00-21:00:00 a - -" });
        QVERIFY(!r.open);

        auto idle = recorder();
        idle.update(app("a"), 0, at(20, 50));
        // 400 s idle at 20:58 places the last input at 20:51:20 and starts an idle stretch.
        idle.update(app("a"), 400, at(20, 58));
        QVERIFY(idle.idleSince);
        // At 21:00 the idle stretch is dropped rather than stored, and idleSince is cleared.
        QCOMPARE(idle.update(app("a"), 0, at(21, 0)), {});
        QVERIFY(!idle.idleSince);
    }

    // Samples as (wall-clock time, monotonic milliseconds, idle seconds); the stored stretches
    // never end before they start nor last longer than the monotonic clock says passed.
    void clockSteps_data()
    {
        QTest::addColumn<QList<QDateTime>>("walls");
        QTest::addColumn<QList<qint64>>("monotonic");
        QTest::addColumn<QList<double>>("idle");
        QTest::addColumn<QStringList>("expected"); // closed events, then "open HH:mm:ss"
        // The same wall time one day later, used for the forward jump.
        const QDateTime tomorrow = at(10, 0, 10).addDays(1);
        QTest::newRow("steady") << QList { at(10, 0), at(10, 0, 5), at(10, 0, 10) } << QList<qint64> { 0, 5000, 10000 }
                                << QList<double> { 0, 0, 0 } << QStringList { "open 10:00:00" };
        // The wall clock moves 7 s against the monotonic 5 s. That 2 s difference is tolerated,
        // and the event continues.
        QTest::newRow("within the slack") << QList { at(10, 0), at(10, 0, 7) } << QList<qint64> { 0, 5000 }
                                          << QList<double> { 0, 0 } << QStringList { "open 10:00:00" };
        // At the third sample the wall clock reads an hour earlier than 10:00:05 plus 3 s. The
        // event ends at its last trusted reading, 10:00:05, and a new one starts at 09:00:08.
        QTest::newRow("set back an hour")
            << QList { at(10, 0), at(10, 0, 5), at(9, 0, 8) } << QList<qint64> { 0, 5000, 8000 }
            << QList<double> { 0, 0, 0 } << QStringList { "window 10:00:00-10:00:05 code Billing -", "open 09:00:08" };
        // The second row is the event opened at tomorrow's reading. The jump back closes it at its
        // own start with zero length; only HH:mm:ss is printed, so the date does not show.
        QTest::newRow("a day ahead, then back")
            << QList { at(10, 0), at(10, 0, 5), tomorrow, at(10, 0, 15) } << QList<qint64> { 0, 5000, 10000, 15000 }
            << QList<double> { 0, 0, 0, 0 }
            << QStringList { "window 10:00:00-10:00:05 code Billing -", "window 10:00:10-10:00:10 code Billing -",
                   "open 10:00:15" };
        // The monotonic clock stands still while the machine sleeps: nothing spans the sleep.
        QTest::newRow("asleep for the night")
            << QList { at(10, 0), at(10, 0, 5), at(18, 0) } << QList<qint64> { 0, 5000, 9000 }
            << QList<double> { 0, 0, 2 } << QStringList { "window 10:00:00-10:00:05 code Billing -", "open 18:00:00" };
        // 400 s idle at 10:10 cuts the window to 10:03:20. The step back at the last sample then
        // ends the idle stretch at the last trusted reading, 10:10:05, and opens a new event at
        // 09:10:10.
        QTest::newRow("set back while idle")
            << QList { at(10, 0), at(10, 10), at(10, 10, 5), at(9, 10, 10) }
            << QList<qint64> { 0, 600000, 605000, 610000 } << QList<double> { 0, 400, 405, 0 }
            << QStringList { "window 10:00:00-10:03:20 code Billing -", "idle 10:03:20-10:10:05 - - -",
                   "open 09:10:10" };
    }
    void clockSteps()
    {
        QFETCH(QList<QDateTime>, walls);
        QFETCH(QList<qint64>, monotonic);
        QFETCH(QList<double>, idle);
        auto r = recorder();
        QList<ActivityEvent> closed;
        for (qsizetype i = 0; i < walls.size(); ++i) {
            // The clock check runs first, so events closed by a jump come before those closed by
            // the same tick's update.
            const auto check = r.followClock(walls[i], monotonic[i]);
            closed += check.closed;
            closed += r.update(app("code", "Billing"), idle[i], walls[i]);
        }
        for (const auto& event : closed) {
            QVERIFY2(event.start <= event.end, qPrintable(text(event)));
            // No stored event may last longer than the whole monotonic span, which is 610 s in the
            // longest row.
            QVERIFY2(event.start.msecsTo(event.end) <= monotonic.last() - monotonic.first(), qPrintable(text(event)));
        }
        QStringList described = texts(closed);
        if (r.open)
            described.append("open " + r.open->start.toString("HH:mm:ss"));
        QTEST(described, "expected");
    }

    // Samples as "milliseconds after 10:00 and what is in front": an application, "none" (the
    // window manager between two windows) or "locked". A window back unchanged within a moment
    // continues its event; one that stays away ends where it went.
    void frontComesBack_data()
    {
        QTest::addColumn<QStringList>("samples");
        QTest::addColumn<QStringList>("expected"); // closed events, then the open one
        // Back 3 ms after it went and unchanged, so the event never closed; the next row does the
        // same twice.
        QTest::newRow("back within the moment")
            << QStringList { "0 a", "5000 none", "5003 a", "10000 a" } << QStringList { "open a 00:00.000" };
        QTest::newRow("twice in a row") << QStringList { "0 a", "5000 none", "5004 a", "9000 none", "9002 a" }
                                        << QStringList { "open a 00:00.000" };
        // A different window within the moment ends a where b starts, at 5004, not where a went.
        QTest::newRow("another window within the moment") << QStringList { "0 a", "5000 none",
            "5004 b" } << QStringList { "a 00:00.000-00:05.004", "open b 00:05.004" };
        // Still gone at 10000 ms: a ends at 5000, where it went, and nothing is open.
        QTest::newRow("away past the moment")
            << QStringList { "0 a", "5000 none", "10000 none" } << QStringList { "a 00:00.000-00:05.000" };
        QTest::newRow("back after the moment") << QStringList { "0 a", "5000 none", "7000 a" }
                                               << QStringList { "a 00:00.000-00:05.000", "open a 00:07.000" };
        // A lock ends the event at once, so a return at 5003 opens a new one.
        QTest::newRow("a lock closes at once") << QStringList { "0 a", "5000 locked", "5003 a" }
                                               << QStringList { "a 00:00.000-00:05.000", "open a 00:05.003" };
        QTest::newRow("a lock after it went ends where it went")
            << QStringList { "0 a", "5000 none", "5300 locked" } << QStringList { "a 00:00.000-00:05.000" };
        QTest::newRow("idle after it went ends where it went")
            << QStringList { "0 a", "5000 none", "400000 idle" } << QStringList { "a 00:00.000-00:05.000" };
    }
    void frontComesBack()
    {
        QFETCH(QStringList, samples);
        auto r = recorder();
        const QDateTime start = at(10, 0);
        // Offsets from 10:00 are printed as mm:ss.zzz; the int cast holds for these sub-hour
        // spans.
        const auto stamp
            = [&](const QDateTime& t) { return QTime(0, 0).addMSecs(int(start.msecsTo(t))).toString("mm:ss.zzz"); };
        QStringList described;
        for (const QString& sample : samples) {
            // Everything after the first blank is what is in front; the part before it is the
            // offset in milliseconds.
            const QString what = sample.section(u' ', 1);
            const QDateTime t = start.addMSecs(sample.section(u' ', 0, 0).toLongLong());
            std::optional<FrontApp> front;
            if (what != "none" && what != "locked" && what != "idle")
                front = app(what);
            // An idle sample reports exactly the threshold, the least amount that counts as idle.
            const double idle = what == "idle" ? ActivityRecorder::idleThreshold : 0;
            // The fourth argument marks a none sample as a passing gap between windows. A lock
            // passes neither a front nor the flag.
            for (const auto& e : r.update(front, idle, t, what == "none"))
                described.append(e.appBundleID.value_or("-") + " " + stamp(e.start) + "-" + stamp(e.end));
        }
        if (r.open)
            described.append("open " + r.open->appBundleID.value_or("-") + " " + stamp(r.open->start));
        QTEST(described, "expected");
    }

    void titleHints_data()
    {
        QTest::addColumn<QString>("bundle");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        // Titles are split on " — ". In these rows, one bundle takes the first part only when
        // there are two or more parts. Another takes the middle of three parts. One takes the
        // whole title unless it is a generic name, and an unknown bundle gives no hint.
        QTest::newRow("Xcode") << "com.apple.dt.Xcode"
                               << "Billing — README.md"
                               << "Billing";
        QTest::newRow("Xcode one part") << "com.apple.dt.Xcode"
                                        << "Billing"
                                        << "";
        QTest::newRow("VS Code") << "com.microsoft.VSCode"
                                 << "notes.txt — billing-api — Visual Studio Code"
                                 << "billing-api";
        QTest::newRow("VS Code too short") << "com.microsoft.VSCode"
                                           << "billing-api — Visual Studio Code"
                                           << "";
        QTest::newRow("Figma") << "com.figma.Desktop"
                               << "Quarterly plan"
                               << "Quarterly plan";
        QTest::newRow("Figma generic") << "com.figma.Desktop"
                                       << "Drafts"
                                       << "";
        QTest::newRow("other") << "x"
                               << "a — b"
                               << "";
    }

    void titleHints()
    {
        QFETCH(QString, bundle);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(ProjectHint::from(bundle, title).value_or(QString()), expected);
    }

    void urlHints_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // Code-hosting addresses give the repository, which is the second path part. Reserved
        // first parts and owner-only paths give none.
        QTest::newRow("GitHub") << "https://github.com/acme/billing-api/pull/12"
                                << "billing-api";
        QTest::newRow("GitHub reserved") << "https://github.com/settings/profile"
                                         << "";
        QTest::newRow("GitHub owner only") << "https://github.com/acme"
                                           << "";
        // Nested groups give the last part before /-/, and a self-hosted host of the same kind
        // works too. A single path part is too short.
        QTest::newRow("GitLab nested") << "https://gitlab.com/group/sub/billing-api/-/merge_requests/5"
                                       << "billing-api";
        QTest::newRow("GitLab self-hosted") << "https://gitlab.acme.io/group/billing-api"
                                            << "billing-api";
        QTest::newRow("GitLab too short") << "https://gitlab.com/billing-api"
                                          << "";
        // Tracker and wiki addresses give the project or space key. A design file gives its slug
        // with dashes turned into blanks.
        QTest::newRow("Jira issue") << "https://acme.atlassian.net/browse/PAY-123"
                                    << "PAY";
        QTest::newRow("Jira board") << "https://acme.atlassian.net/jira/software/projects/PAY/boards/7"
                                    << "PAY";
        QTest::newRow("Confluence") << "https://acme.atlassian.net/wiki/spaces/TEAM/pages/1/Notes"
                                    << "TEAM";
        QTest::newRow("Figma file") << "https://www.figma.com/design/AbC123/Quarterly-Plan"
                                    << "Quarterly Plan";
        QTest::newRow("Figma recents") << "https://www.figma.com/files/recents"
                                       << "";
        // Unknown hosts and strings without a host give no hint.
        QTest::newRow("other host") << "https://example.com/a/b/c"
                                    << "";
        QTest::newRow("no host") << "not a url"
                                 << "";
    }

    void urlHints()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // value_or maps a missing hint to "", so rows can write an empty string for none.
        QCOMPARE(ProjectHint::fromUrl(url).value_or(QString()), expected);
    }
};

TALLYDAY_TEST(ActivityRecorderTest)
#include "ActivityRecorderTest.moc"

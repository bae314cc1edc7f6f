/*
 * Builds a throw-away test world: a temporary directory set as HOME and as the XDG config and data
 * homes, an INI settings file inside it, and a clock value `now` that the tests set. `start()`
 * then builds the Capture over an in-memory EventStore and derives the journal reader from it. The
 * clock lambda reads `now` on every call, so changing `now` after `start()` moves the controller's
 * time too. The static helpers make events: `app()` a window interval, `moment()` a zero-length
 * event, and `workedDay()` a whole day of both.
 */
#pragma once

#include "FakeCaptureEnvironment.h"
#include "ZoneGuard.h"
#include "capture/Capture.h"
#include "capture/CaptureJournal.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <memory>

// A capture controller over an in-memory store in a throw-away home, in Seoul's time, with a clock
// the test sets (Wednesday 12 March 2025, 17:00 unless changed before `start()`).
struct StatsFixture {
    // Declared first, so it is built before every other member and destroyed after them, which
    // covers the capture and journal for their whole lives.
    ZoneGuard zone { "Asia/Seoul" };
    // QTemporaryDir deletes its directory when destroyed. Being declared before settings, capture
    // and journal, it outlives all three.
    QTemporaryDir home;
    // Seoul 17:00 on 12 March is 08:00 UTC. The fixture's `seoul()` converts with an explicit
    // zone, so this value does not depend on the zone guard.
    QDateTime now = seoul(2025, 3, 12, 17);
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<Capture> capture;
    std::unique_ptr<JournalReader> journal; // what the page reads the controller's journal through

    StatsFixture()
    {
        // These are set before the settings or the capture exist, so anything they resolve under
        // the home lands in the temporary directory.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
        // An explicit INI path keeps the stored settings, such as "statsPeriod", inside the
        // temporary home.
        settings = std::make_unique<QSettings>(home.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    }

    Capture& start()
    {
        // The lambda captures `this`, so the capture must not outlive the fixture. As a member
        // declared after `now`, it never does.
        capture = std::make_unique<Capture>(
            EventStore::inMemory(), fakeCaptureEnvironment([this] { return now; }, settings.get(), home.path()));
        // This must follow the capture's construction because it reads `*capture`. Calling
        // `start()` again replaces both the capture and the journal.
        journal = captureJournal(*capture);
        return *capture;
    }

    static QDateTime seoul(int year, int month, int day, int hour, int minute = 0)
    {
        // Seoul has no daylight saving, so each value is nine hours earlier in UTC. For example,
        // 9:00 becomes 00:00 UTC.
        return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone("Asia/Seoul")).toUTC();
    }

    static ActivityEvent app(const QString& name, const QDateTime& start, double seconds,
        const std::optional<QString>& project = std::nullopt)
    {
        ActivityEvent event;
        event.kind = ActivityEvent::Kind::window;
        event.start = start;
        // Fractional seconds are truncated to whole milliseconds: 1.5 s becomes 1500 ms.
        event.end = start.addMSecs(qint64(seconds * 1000));
        event.appName = name;
        // The bundle ID and title are derived from the name, so two events with the same name
        // agree on both.
        event.appBundleID = QStringLiteral("test.") + name;
        event.title = name + QStringLiteral(" 창");
        event.projectHint = project;
        return event;
    }

    static ActivityEvent moment(ActivityEvent::Kind kind, const QDateTime& at, const QString& id)
    {
        ActivityEvent event;
        event.kind = kind;
        event.start = at;
        event.end = at;
        event.title = id;
        event.externalID = id;
        return event;
    }

    // A worked day: code in a project, a browser, chat, a terminal, commits and an agent session.
    static QList<ActivityEvent> workedDay(const QDate& date, int variant)
    {
        // Each time is local Seoul time on `date`, converted to UTC like every other time in these
        // tests.
        const auto at = [&](int hour, int minute) {
            return QDateTime(date, QTime(hour, minute), QTimeZone("Asia/Seoul")).toUTC();
        };
        // `variant` moves the first Code stint (8:40 when even, 9:40 when odd) and stretches
        // Firefox and the last Code stint. For variant 2, Firefox runs 3300 s and the 16:15 Code
        // stint runs 4800 s, ending at 17:35. The day of the month in each ID, such as "c12a" on
        // 12 March, keeps IDs distinct across days.
        QList<ActivityEvent> day {
            app(QStringLiteral("Code"), at(8 + variant % 2, 40), 5400, QStringLiteral("tallyday")),
            app(QStringLiteral("Firefox"), at(10, 15), 2700 + 300 * variant, QStringLiteral("문서 정리")),
            app(QStringLiteral("Slack"), at(11, 5), 900),
            app(QStringLiteral("Code"), at(13, 0), 6000, QStringLiteral("tallyday")),
            app(QStringLiteral("GNOME Terminal"), at(14, 45), 1500),
            app(QStringLiteral("LibreOffice Calc 주간 계획표 아주 긴 이름의 문서"), at(15, 15), 1200),
            app(QStringLiteral("Firefox"), at(15, 40), 1800 + 120 * variant),
            app(QStringLiteral("Code"), at(16, 15), 3600 + 600 * (variant % 3), QStringLiteral("api-server")),
            moment(ActivityEvent::Kind::commit, at(10, 2), QStringLiteral("c%1a").arg(date.day())),
            moment(ActivityEvent::Kind::commit, at(16, 50), QStringLiteral("c%1b").arg(date.day())),
            moment(ActivityEvent::Kind::task, at(11, 30), QStringLiteral("JIRA-%1").arg(date.day())),
            moment(ActivityEvent::Kind::agent, at(13, 10), QStringLiteral("a%1a").arg(date.day())),
            moment(ActivityEvent::Kind::agent, at(13, 22), QStringLiteral("a%1b").arg(date.day())),
        };
        // Only variant 4 gets a 40-minute evening stint from 21:10.
        if (variant == 4)
            day.append(app(QStringLiteral("Code"), at(21, 10), 2400, QStringLiteral("tallyday")));
        return day;
    }
};

#include "EventLoopGap.h"
#include "OffscreenHome.h"
#include "SlowSecrets.h"

#include "accounts/AtlassianAccount.h"
#include "accounts/GoogleDrive.h"
#include "accounts/Slack.h"
#include "accounts/TokenStore.h"
#include "capture/AccountTaskSource.h"
#include "capture/Capture.h"
#include "capture/CaptureJournal.h"
#include "screens/DailyLogEditor.h"
#include "screens/DailyLogView.h"
#include "shell/PageFactories.h"
#include "stats/StatsView.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

// The longest stall of the GUI thread while the daily page steps back through seven past days and
// the statistics page loads last week, over a heavy journal in a file database (30 days of 5,760
// events each) and a 3 MB calendar file (about 9,000 meetings over five years).
//
// "synchronous" reads each of those days as the pages did before the read model: the stored rows
// and the calendar's meetings read on the calling thread (the statistics page read its seven days
// in one go, so its stall is their sum). "read model" runs the real pages: the daily page built and
// shown, `go(-1)` seven times with the event loop turning until each day is in, then the statistics
// page shown on last week until it reports `loaded`. A 2 ms timer on the GUI thread records the
// longest gap between its firings; that gap is the longest the window could not answer.
//
// Two more cases over the same journal:
// "account refresh": the capture's account walk (Jira·Confluence, Google Drive, Slack, none of them
// connected, so no request leaves the machine) reads each account's connection from the secret
// store. Measured over a store that takes 300 ms per call (standing for a busy Secret Service or a
// locked keyring waiting on its prompt) and, when the session bus has one, over the desktop's own
// Secret Service.
// "file change in a new repository folder": the capture gets a changed file in each of five
// repositories it has not named yet (real git repositories, real /usr/bin/git), one change after
// the other with the event loop turning between them, until all five file events are stored with
// their repository's name.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/tallyday_bench_stall
// (the desktop Secret Service case inside a session with gnome-keyring, as scripts/test-session sets up)
namespace {

const QStringList kApps { "com.microsoft.VSCode", "org.mozilla.firefox", "com.tinyspeck.slackmacgap",
    "org.gnome.Terminal", "com.google.Chrome", "us.zoom.xos", "org.libreoffice.calc" };
const QStringList kNames { "Code", "Firefox", "Slack", "Terminal", "Chrome", "Zoom", "Calc" };

QList<ActivityEvent> heavyDay(const QDate& date, QRandomGenerator& random)
{
    QList<ActivityEvent> events;
    const QDateTime start = date.startOfDay(QTimeZone::systemTimeZone()).toUTC();
    for (int i = 0; i < 5760; ++i) {
        const int app = int(random.bounded(kApps.size()));
        const QDateTime at = start.addSecs(i * 15);
        events.append({ at, at.addSecs(15), ActivityEvent::Kind::window, kApps[app], kNames[app],
            QStringLiteral("%1 — 문서 %2").arg(kNames[app]).arg(random.bounded(40)), std::nullopt, std::nullopt });
    }
    return events;
}

void writeCalendar(const QString& path, const QDate& last)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nX-WR-CALNAME:회사\r\n";
    QRandomGenerator random(11);
    int n = 0;
    while (text.size() < 3 * 1024 * 1024) {
        const QDate day = last.addDays(-qint64(random.bounded(1800)));
        const QDateTime start(day, QTime(9 + int(random.bounded(8)), 0), QTimeZone::utc());
        const QByteArray stamp = start.toString(QStringLiteral("yyyyMMddTHHmmssZ")).toLatin1();
        const QByteArray end = start.addSecs(1800).toString(QStringLiteral("yyyyMMddTHHmmssZ")).toLatin1();
        ++n;
        text += "BEGIN:VEVENT\r\nUID:bench-" + QByteArray::number(n) + "@tallyday\r\nDTSTAMP:20260101T000000Z\r\n"
            + "DTSTART:" + stamp + "\r\nDTEND:" + end + "\r\nSUMMARY:주간 회의 " + QByteArray::number(n)
            + "\r\nORGANIZER:mailto:lead@example.com\r\nATTENDEE;CN=Me;PARTSTAT=ACCEPTED:mailto:me@example.com\r\n"
            + "ATTENDEE;CN=Other:mailto:other@example.com\r\nDESCRIPTION:안건 정리와 다음 단계 논의. "
            + "회의실 3층\\, 화상 링크는 초대장 참고.\r\nEND:VEVENT\r\n";
    }
    text += "END:VCALENDAR\r\n";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
}

void spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    useOffscreenHome(dir);
    QApplication app(argc, argv);

    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDate today = QDate::currentDate();
    const QDateTime now = QDateTime(today, QTime(17, 0), zone).toUTC();
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    const QString calendars = dir.filePath(QStringLiteral("calendars"));
    QDir().mkpath(calendars);
    settings.setValue(QStringLiteral("calendarFolder"), calendars);
    writeCalendar(calendars + QStringLiteral("/work.ics"), today);

    EventStore store = EventStore::open(dir.filePath(QStringLiteral("journal.sqlite")));
    QRandomGenerator random(7);
    for (int back = 30; back >= 1; --back)
        store.append(heavyDay(today.addDays(-back), random));

    CaptureEnvironment environment = CaptureEnvironment::neverStarted(&settings, dir.path());
    environment.clock = [now] { return now; };
    environment.readsCalendar = true;
    Capture capture(store, environment);
    const std::unique_ptr<JournalReader> journal = captureJournal(capture);
    std::optional<EventLoopGap> monitor;

    // As before: each past day read on the calling thread.
    qint64 dayLongest = 0;
    qint64 weekSum = 0;
    for (int back = 1; back <= 7; ++back) {
        const QDateTime day = today.addDays(-back).startOfDay(zone).toUTC();
        QElapsedTimer timer;
        timer.start();
        QList<ActivityEvent> events = store.events(day);
        events += capture.calendarSource().meetings(day, today.addDays(-back + 1).startOfDay(zone).toUTC());
        const qint64 took = timer.elapsed();
        dayLongest = std::max(dayLongest, took);
        weekSum += took;
    }
    std::printf("synchronous: longest past day read %lld ms; a week read in one go %lld ms\n",
        static_cast<long long>(dayLongest), static_cast<long long>(weekSum));

    // The read model under the real pages.
    QWidget* page = PageFactories::standard().daily(capture, *journal, now);
    auto* daily = static_cast<DailyLogView*>(page);
    page->resize(720, 520);
    page->show();
    spinUntil([&] { return !daily->editor()->loading(); });
    monitor.emplace();
    for (int back = 1; back <= 7; ++back) {
        daily->editor()->go(-1);
        spinUntil([&] { return !daily->editor()->loading(); });
    }
    const qint64 dailyStall = monitor->longest();
    delete page;

    settings.setValue(QStringLiteral("statsPeriod"), QStringLiteral("lastWeek"));
    bool loaded = false;
    monitor.emplace();
    auto* stats = new StatsView(&capture, *journal, capturePolicy(&capture));
    QObject::connect(stats, &StatsView::loaded, [&loaded] { loaded = true; });
    stats->resize(760, 900);
    stats->show();
    spinUntil([&] { return loaded; });
    const qint64 statsStall = monitor->longest();
    delete stats;
    std::printf("read model: longest GUI-thread stall stepping the daily page back 7 days %lld ms; "
                "opening the statistics page on last week %lld ms\n",
        static_cast<long long>(dailyStall), static_cast<long long>(statsStall));

    // The account refresh, over each secret store.
    const auto refreshStall = [&](SecretBackend& backend) {
        TokenStore tokens(backend);
        AtlassianAccount::Environment atlassianEnvironment;
        atlassianEnvironment.tokens = &tokens;
        AtlassianAccount atlassian(atlassianEnvironment);
        WebAccount::Environment webEnvironment;
        webEnvironment.tokens = &tokens;
        GoogleDrive drive(webEnvironment);
        Slack slack(webEnvironment);
        AccountTaskSource accounts(
            {
                { QStringLiteral("Jira·Confluence"), [&](QDateTime at) { return atlassian.todayTasks(at); } },
                { QStringLiteral("Google Drive"), [&](QDateTime at) { return drive.todayTasks(at); } },
                { QStringLiteral("Slack"), [&](QDateTime at) { return slack.todayTasks(at); } },
            },
            [now] { return now; });
        bool finished = false;
        QObject::connect(&accounts, &AccountTaskSource::finished, [&finished] { finished = true; });
        monitor.emplace();
        accounts.fetch();
        spinUntil([&] { return finished; });
        return monitor->longest();
    };
    SlowSecrets slow(std::chrono::milliseconds(300));
    std::printf("account refresh: longest GUI-thread stall over a secret store taking 300 ms a call %lld ms\n",
        static_cast<long long>(refreshStall(slow)));
    if (QDBusConnection::sessionBus().interface()
        && QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
        LibsecretBackend desktop;
        std::printf("account refresh: longest GUI-thread stall over the desktop's Secret Service %lld ms\n",
            static_cast<long long>(refreshStall(desktop)));
    }

    // A changed file in each of five repositories not named yet, on a working day's afternoon.
    const QString work = dir.filePath(QStringLiteral("work"));
    QStringList changed;
    for (int i = 1; i <= 5; ++i) {
        const QString repo = work + QStringLiteral("/repo%1").arg(i);
        QDir().mkpath(repo + QStringLiteral("/src"));
        QProcess::execute(QStringLiteral("/usr/bin/git"),
            { QStringLiteral("-C"), repo, QStringLiteral("init"), QStringLiteral("-q") });
        changed.append(repo + QStringLiteral("/src/main.cpp"));
    }
    QDate weekday = today.addDays(-1);
    while (weekday.dayOfWeek() > 5)
        weekday = weekday.addDays(-1);
    const QDateTime afternoon = QDateTime(weekday, QTime(15, 0), zone).toUTC();
    CaptureEnvironment fileEnvironment = CaptureEnvironment::neverStarted(&settings, dir.path());
    fileEnvironment.clock = [afternoon] { return afternoon; };
    Capture fileCapture(store, fileEnvironment);
    const auto filesStored = [&fileCapture] {
        int named = 0;
        for (const ActivityEvent& event : fileCapture.todayEvents())
            if (event.kind == ActivityEvent::Kind::file
                && event.projectHint.value_or(QString()).startsWith(QStringLiteral("repo")))
                ++named;
        return named;
    };
    monitor.emplace();
    for (const QString& path : changed) {
        fileCapture.saveFileChanges({ path });
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    spinUntil([&] { return filesStored() == 5; });
    const qint64 fileStall = monitor->longest();
    std::printf("file change in a new repository folder: longest GUI-thread stall naming five repositories %lld ms "
                "(%d of 5 stored with their names)\n",
        static_cast<long long>(fileStall), filesStored());
    return 0;
}

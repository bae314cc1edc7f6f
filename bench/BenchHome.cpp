#include "capture/PreparedJournal.h"
#include "capture/RecordingPolicy.h"
#include "core/AppIdentity.h"
#include "core/EventStore.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSettings>
#include <QTimeZone>

#include <cstdio>
#include <cstring>

// Prepares the throw-away HOME (from HOME and the XDG variables) that bench/cpu-beside-sampler and
// bench/startup-to-tray run the program in: settings that record at every hour of every day with
// the onboarding done (a program at rest, as after its first day), and with --heavy a heavy
// journal in the data folder: the 30 days before today with 5,760 window events each (one every
// 15 seconds, seven applications, 40 titles each, fixed seed) and today's first 5,500.
//
// Run: build/bench/tallyday_bench_home [--heavy]
namespace {

const QStringList kApps { "com.microsoft.VSCode", "org.mozilla.firefox", "com.tinyspeck.slackmacgap",
    "org.gnome.Terminal", "com.google.Chrome", "us.zoom.xos", "org.libreoffice.calc" };
const QStringList kNames { "Code", "Firefox", "Slack", "Terminal", "Chrome", "Zoom", "Calc" };

QList<ActivityEvent> heavyDay(const QDate& date, int count, QRandomGenerator& random)
{
    QList<ActivityEvent> events;
    const QDateTime start = date.startOfDay(QTimeZone::systemTimeZone()).toUTC();
    for (int i = 0; i < count; ++i) {
        const int app = int(random.bounded(kApps.size()));
        const QDateTime at = start.addSecs(i * 15);
        events.append({ at, at.addSecs(15), ActivityEvent::Kind::window, kApps[app], kNames[app],
            QStringLiteral("%1 — 문서 %2").arg(kNames[app]).arg(random.bounded(40)), std::nullopt, std::nullopt });
    }
    return events;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(AppIdentity::identifier());
    QCoreApplication::setApplicationName(QStringLiteral("Tallyday"));

    QSettings settings;
    RecordingPolicy policy;
    policy.workDays = { 1, 2, 3, 4, 5, 6, 7 };
    policy.workMinutes = { 0, 24 * 60 };
    settings.setValue(QStringLiteral("recordingPolicy"), policy.encode());
    settings.setValue(QStringLiteral("onboarded"), true);
    settings.sync();

    if (argc > 1 && std::strcmp(argv[1], "--heavy") == 0) {
        EventStore store = PreparedJournal::open({}, std::nullopt);
        QRandomGenerator random(7);
        const QDate today = QDate::currentDate();
        for (int back = 30; back >= 1; --back)
            store.append(heavyDay(today.addDays(-back), 5760, random));
        store.append(heavyDay(today, 5500, random));
    }
    std::printf("%s\n", qUtf8Printable(EventStore::databasePath()));
    return 0;
}

#include "EventLoopGap.h"
#include "OffscreenHome.h"

#include "capture/Capture.h"
#include "capture/CaptureJournal.h"
#include "core/EventStore.h"
#include "platform/SaveFile.h"
#include "settings/SettingsView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

// The JSON export of the settings page's data tab over a journal in a file, as the program runs
// it: the journal opened (and migrated) by EventStore::open, the real settings page built and
// shown on its data tab, its export started as the button does, the event loop turning until the
// page says how it ended. A 5 ms timer on the GUI thread records the longest gap between its
// firings (the longest the window could not answer); the process's peak resident memory (VmHWM)
// is read from /proc before and after.
//
// --whole instead runs the export as the page ran it before it streamed: the whole document built
// by EventStore::exportJSON() and written through saveToFile, on the GUI thread.
//
// --delete runs the data tab's deletion of every record instead, as its confirmation does (beside
// the window, the page saying when it is done); --delete-here deletes as the page did before, with
// EventStore::deleteAll() on the GUI thread. Both empty the journal.
//
// Run: bench/export-stall build (fills journals of about 100,000 and 1,000,000 rows with
// bench/heavy-journal.py and runs both ways on each), or by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/tallyday_bench_export journal.sqlite [--whole]
namespace {

long peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    useOffscreenHome(dir);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s journal.sqlite [--whole | --delete | --delete-here | --schema]\n", argv[0]);
        return 2;
    }
    const QString journal = QString::fromLocal8Bit(argv[1]);
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    EventStore store = EventStore::open(journal);
    if (mode == QLatin1String("--schema"))
        return 0; // made (or brought up to date) for heavy-journal.py to fill

    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    CaptureEnvironment environment = CaptureEnvironment::neverStarted(&settings, dir.path());
    // The capture's clock stands on the journal's first day: its start-up purge of events older
    // than 30 days then leaves the whole journal to export.
    const QDateTime first = store.db().read([](QSqlDatabase& db) {
        auto query = DatabaseQueue::run(db, QStringLiteral("SELECT min(\"start\") FROM \"activity_event\""));
        return query.next() && !query.value(0).isNull() ? EventStore::parseStoredDate(query.value(0).toString())
                                                        : QDateTime::currentDateTimeUtc();
    });
    environment.clock = [first] { return first; };
    Capture capture(store, environment);
    const QString out = dir.filePath(QStringLiteral("Tallyday.json"));
    SettingsEnvironment settingsEnvironment;
    settingsEnvironment.saveFileName = [out](QWidget*, const QString&) { return out; };
    // Nothing of the desktop is asked for: the page's other rows have quiet answers.
    settingsEnvironment.home = dir.path();
    settingsEnvironment.dataFolder = dir.filePath(QStringLiteral("data"));
    settingsEnvironment.autostartFile = dir.filePath(QStringLiteral("autostart.desktop"));
    settingsEnvironment.installedName = [](const QString&) -> std::optional<QString> { return std::nullopt; };
    settingsEnvironment.runningApps = [] { return QList<RunningApp> {}; };
    settingsEnvironment.scheduleReminders = [](const QSet<int>&) {};
    settingsEnvironment.installedTools = []() -> QCoro::Task<QHash<QString, QString>> { co_return {}; };
    settingsEnvironment.checkEngine = [](QString) -> QCoro::Task<QString> { co_return QString(); };
    settingsEnvironment.journal = [&capture] { return capture.store(); };
    settingsEnvironment.policy.read = capturePolicy(&capture);
    SettingsView view(&capture, settings, settingsEnvironment);
    view.setTab(SettingsView::Tab::data);
    view.resize(760, 900);
    view.show();
    QCoreApplication::processEvents();

    const long peakBefore = peakKilobytes();
    EventLoopGap monitor;
    QElapsedTimer clock;
    clock.start();
    QString said;
    if (mode == QLatin1String("--whole")) {
        QTimer::singleShot(0, [&] {
            const SaveResult saved = saveToFile(out, store.exportJSON());
            said = saved.ok() ? QStringLiteral("written") : saved.error();
        });
        while (said.isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } else if (mode == QLatin1String("--delete-here")) {
        QTimer::singleShot(0, [&] {
            store.deleteAll();
            said = QStringLiteral("deleted");
        });
        while (said.isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } else if (mode == QLatin1String("--delete")) {
        view.deleteAllData();
        auto finished = [&] { return view.message() && !view.message()->startsWith(QStringLiteral("지우는 중")); };
        while (!finished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        said = *view.message();
    } else {
        view.exportJSON();
        auto finished = [&] { return view.message() && !view.message()->startsWith(QStringLiteral("내보내는 중")); };
        while (!finished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        said = *view.message();
    }
    const qint64 took = clock.elapsed();
    const qint64 stall = monitor.longest();
    if (mode.startsWith(QLatin1String("--delete"))) {
        std::printf("%s: %s; %lld ms in all, longest GUI-thread stall %lld ms\n",
            mode == QLatin1String("--delete") ? "deleted on a worker" : "deleted on the GUI thread",
            qUtf8Printable(said), static_cast<long long>(took), static_cast<long long>(monitor.longest()));
        return 0;
    }
    std::printf("%s: %s; %lld ms in all, longest GUI-thread stall %lld ms, peak memory %ld MB before and %ld MB "
                "after (file %lld MB)\n",
        mode == QLatin1String("--whole") ? "whole document on the GUI thread" : "streamed on a worker",
        qUtf8Printable(said), static_cast<long long>(took), static_cast<long long>(stall), peakBefore / 1024,
        peakKilobytes() / 1024, static_cast<long long>(QFileInfo(out).size() / (1024 * 1024)));
    return 0;
}

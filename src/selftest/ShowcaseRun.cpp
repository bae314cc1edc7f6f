/*
 * Runs the showcase and renders its pages to PNG files. run fills two in-memory event stores, one
 * with the sample week, its confirmed logs and a saved weekly report, the other with Friday's
 * sample repeated for today, and wraps each in a capture controller that is never started. It then
 * builds five views and hands each to render once under the light palette and once under the dark
 * one. render hosts a view in an off-screen frameless window, waits for it to settle, grabs it and
 * passes the picture to savePicture, which encodes it in memory before writing the file. The stats
 * period setting and the application palette are changed for the run and put back at its end.
 */
#include "selftest/Showcase.h"

#include "capture/Capture.h"
#include "capture/CaptureJournal.h"
#include "core/EventStore.h"
#include "core/SettingKeys.h"
#include "core/WeeklyReportBuilder.h"
#include "platform/Clipboard.h"
#include "platform/SaveFile.h"
#include "screens/DailyLogEditor.h"
#include "screens/DailyLogView.h"
#include "screens/WeeklyReportEditor.h"
#include "screens/WeeklyReportView.h"
#include "shell/MainView.h"
#include "shell/MenuView.h"
#include "shell/Notifier.h"
#include "shell/PageFactories.h"
#include "stats/StatsView.h"
#include "ui/Color.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QPalette>
#include <QPointer>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Suspends the calling coroutine for duration without blocking the event loop; the timer lives in
// the coroutine frame until it fires.
QCoro::Task<> sleep(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

// A controller over a showcase store that is never started and reaches nothing of the desktop;
// its calendar answers only the given meetings.
std::unique_ptr<Capture> makeCapture(
    EventStore store, QSettings* settings, const QString& dataFolder, const QList<ActivityEvent>& meetings)
{
    CaptureEnvironment environment = CaptureEnvironment::neverStarted(settings, dataFolder);
    auto capture = std::make_unique<Capture>(std::move(store), environment);
    capture->calendarSource().fixed = meetings;
    return capture;
}

void writeError(const QString& folder, const QString& message)
{
    // The error file lands in the output folder, where the PNG files would have gone.
    const QString file = QDir(folder).filePath(QStringLiteral("showcase-error.txt"));
    // Whoever runs the showcase reads the error there, or, when it cannot be written, here.
    if (const SaveResult saved = saveToFile(file, (QStringLiteral("showcase 실패: ") + message).toUtf8()); !saved.ok())
        std::fprintf(stderr, "showcase failed (%s), and %s cannot be written: %s\n", qUtf8Printable(message),
            qUtf8Printable(file), qUtf8Printable(saved.error()));
}

} // namespace

QCoro::Task<> Showcase::render(
    QWidget* view, std::optional<QSizeF> size, bool dark, std::chrono::milliseconds wait, QString file)
{
    // A frameless window that never reaches the screen: it lays out and paints as a shown one, but
    // takes no focus and is not mapped.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    // render suspends twice; held turns null if the window is deleted meanwhile, and each resume
    // checks it before touching the window.
    QPointer<QWidget> held(window);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->setPalette(dark ? Color::darkPalette() : QApplication::style()->standardPalette());
    window->setAutoFillBackground(true);
    // The layout makes the view a child of the window, so deleting the window deletes the view
    // too.
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(view);
    // Without a fixed size the window is 340 pixels wide and as tall as its content asks, by
    // height-for-width when the layout supports it; the height stays at 1 or more so an empty view
    // still gets a valid size.
    auto fit = [window] {
        const int height = window->hasHeightForWidth() ? window->heightForWidth(340) : window->sizeHint().height();
        window->resize(340, std::max(height, 1));
    };
    if (size)
        window->resize(size->toSize());
    else
        fit();
    window->move(-4000, -4000);
    window->show();
    // The wait gives the view time to load its data and lay out before the picture is taken.
    co_await sleep(wait);
    if (!held)
        co_return;
    // Content that arrived during the wait can change the height, so a fitted window is measured
    // again.
    if (!size)
        fit();
    // Focus is cleared so no caret or focus frame shows in the picture, and the extra 300 ms lets
    // the repaint happen.
    if (QWidget* focused = window->focusWidget())
        focused->clearFocus();
    co_await sleep(std::chrono::milliseconds(300));
    if (!held)
        co_return;
    // A null grab leaves no file, and savePicture's reason for failing is dropped, so a failed
    // page simply has no PNG.
    const QPixmap picture = window->grab();
    if (!picture.isNull())
        savePicture(picture, file);
    window->hide();
    // Deferred deletion takes the view with the window; run flushes these deletions at its end.
    window->deleteLater();
}

std::optional<QString> Showcase::savePicture(
    const QPixmap& picture, const QString& file, std::optional<QFileDevice::Permissions> permissions)
{
    // The PNG is encoded into memory first, so nothing is written when encoding fails, and an
    // empty encoding counts as a failure.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG") || png.isEmpty())
        return QStringLiteral("the picture cannot be made a PNG");
    // permissions apply only when given; the result is saveToFile's error text, or nullopt on
    // success.
    const SaveResult saved = saveToFile(file, png, permissions);
    return saved.ok() ? std::nullopt : std::optional(saved.error());
}

QCoro::Task<> Showcase::run(QString outputDir)
{
    QDir().mkpath(outputDir);
    // This one moment fixes the showcase week, the stats period and the day the today store fills
    // for the whole run.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime monday = showcaseMonday(now);
    QList<QDateTime> days;
    // Monday to Friday at local midnight; Friday at 18:30 becomes the clock the menu page is shown
    // at.
    for (int i = 0; i < 5; ++i)
        days.append(monday.addDays(i));
    const QDateTime friday = days[4];
    const QDateTime moment = at(friday, 18, 30);

    QSettings settings;
    const std::optional<QVariant> savedPeriod = SettingKeys::statsPeriod.stored(settings);
    // putBack restores statsPeriod to its earlier stored state and flushes the settings; it runs
    // on the error path and at the normal end.
    auto putBack = [&settings, &savedPeriod] {
        SettingKeys::statsPeriod.restore(settings, savedPeriod);
        settings.sync();
    };
    // The stats period points at the showcase week: thisWeek when it is the current week (from
    // Friday on), lastWeek otherwise.
    const QDate thisMonday = now.date().addDays(1 - now.date().dayOfWeek());
    SettingKeys::statsPeriod.write(
        settings, monday.date() == thisMonday ? QStringLiteral("thisWeek") : QStringLiteral("lastWeek"));

    QTemporaryDir dataFolder; // the controllers' data folder, never the user's
    // A stop by a signal ends the run loop with this run still waiting, and its frame is never
    // unwound: the folder goes on the way out all the same.
    QObject folderGuard;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &folderGuard,
        [&dataFolder] { dataFolder.remove(); });
    // The controllers are declared outside the try block so they outlive it and every render.
    std::unique_ptr<Capture> week;
    std::unique_ptr<Capture> today;
    try {
        EventStore weekStore = EventStore::inMemory();
        QList<ActivityEvent> sample;
        QList<ActivityEvent> fixedMeetings;
        // Every day's events and meetings are gathered together; only Monday, Wednesday and Friday
        // add a meeting.
        for (int i = 0; i < 5; ++i) {
            sample += workday(days[i], i);
            fixedMeetings += meetings(days[i], i);
        }
        weekStore.append(sample);
        for (int i = 0; i < 5; ++i) {
            DailyLog log;
            log.day = DailyLog::key(days[i]);
            for (const auto& [text, status] : logs()[i])
                log.items.append(LogItem::make(text, status));
            // Every weekday log carries a confirmation time, 18:10 of its own day.
            log.confirmedAt = at(days[i], 18, 10);
            weekStore.save(log);
        }
        week = makeCapture(weekStore, &settings, dataFolder.path(), fixedMeetings);

        const QDateTime nextMonday = monday.addDays(7);
        const QList<DailyLog> weekLogs = weekStore.logs(DailyLog::key(monday), DailyLog::key(friday));
        // The report's counts cover Monday to the next Monday in UTC; the sample week holds three
        // meetings and ten commits.
        const int meetingCount = int(week->calendarSource().meetings(monday.toUTC(), nextMonday.toUTC()).size());
        const int commits = weekStore.count(ActivityEvent::Kind::commit, monday.toUTC(), nextMonday.toUTC());
        const WeeklyReport report = WeeklyReportBuilder::build(weekLogs, profile(), monday, meetingCount, commits);
        // The built report is stored under the week's ID together with the sample profile.
        weekStore.save(SavedReport { WeeklyReportEditor::weekID(monday), report, std::nullopt, report, profile() });

        EventStore todayStore = EventStore::inMemory();
        const QDateTime todayStart(now.date(), QTime(0, 0), Qt::LocalTime);
        // Today's store gets the Friday sample twice, once on Friday and once on today's date, so
        // today has activity whatever weekday the run happens on.
        QList<ActivityEvent> todayEvents = workday(friday, 4) + workday(todayStart, 4);
        // Today's meeting is stored as an event with its external ID removed, while the calendar
        // source answers only Friday's meeting.
        for (ActivityEvent meeting : meetings(todayStart, 4)) {
            meeting.externalID.reset();
            todayEvents.append(meeting);
        }
        todayStore.append(todayEvents);
        today = makeCapture(todayStore, &settings, dataFolder.path(), meetings(friday, 4));
    } catch (const std::exception& error) {
        writeError(outputDir, QString::fromUtf8(error.what()));
        putBack();
        co_return;
    }

    // The weekly page is given this board to copy into; its contents are cleared before run
    // returns.
    MemoryClipboard board;
    Capture* weekCapture = week.get();
    Capture* todayCapture = today.get();
    const std::unique_ptr<JournalReader> weekJournal = captureJournal(*weekCapture);
    // Each entry builds a fresh view per pass, since render deletes the view it gets; the stem
    // plus the pass name gives the file, e.g. weekly-dark.png.
    struct Render {
        std::function<QWidget*()> build;
        std::optional<QSizeF> size;
        std::chrono::milliseconds wait;
        QString stem;
    };
    const QList<Render> renders {
        { [todayCapture, moment] {
             return new MenuView(
                 todayCapture, [](Screen) {}, nullptr, [moment] { return moment; }, PageFactories::standard());
         },
            std::nullopt, std::chrono::milliseconds(1500), QStringLiteral("menu-") },
        { [weekCapture, &weekJournal, friday, &board] {
             return new WeeklyReportView(new WeeklyReportEditor(*weekCapture, *weekJournal, weekCapture->edits(),
                                             friday.toUTC(), board, capturePolicy(weekCapture)),
                 [] {});
         },
            QSizeF(700, 520), std::chrono::milliseconds(1500), QStringLiteral("weekly-") },
        { [weekCapture, &weekJournal] { return new StatsView(weekCapture, *weekJournal, capturePolicy(weekCapture)); },
            QSizeF(560, 980), std::chrono::milliseconds(2000), QStringLiteral("stats-") },
        { [weekCapture, &weekJournal, friday] {
             return new DailyLogView(
                 new DailyLogEditor(*weekCapture, *weekJournal, weekCapture->edits(), friday.toUTC()));
         },
            QSizeF(640, 460), std::chrono::milliseconds(1500), QStringLiteral("daily-") },
        { [todayCapture] {
             // The notifier is parented to the view so it goes when render deletes the page.
             auto* notifier = new Notifier([](Notifier::Kind) {});
             auto* view = new MainView(todayCapture, notifier, nullptr, Screen::stats, PageFactories::standard());
             notifier->setParent(view);
             return view;
         },
            QSizeF(960, 640), std::chrono::milliseconds(2000), QStringLiteral("main-") },
    };

    // The pages read some colours from the application's palette, so it follows each pass.
    const QPalette savedPalette = QApplication::palette();
    // Two passes over the five pages give the ten files, light first.
    for (const auto& [dark, pass] :
        { std::pair { false, QStringLiteral("light") }, std::pair { true, QStringLiteral("dark") } }) {
        // Each render is awaited before the next starts, so only one off-screen window exists at a
        // time.
        QApplication::setPalette(dark ? Color::darkPalette() : QApplication::style()->standardPalette());
        for (const Render& entry : renders) {
            auto task = render(entry.build(), entry.size, dark, entry.wait,
                QDir(outputDir).filePath(entry.stem + pass + QStringLiteral(".png")));
            co_await task;
        }
    }
    QApplication::setPalette(savedPalette);
    board.clearContents();
    putBack();
    // The pages are gone before the controllers they show.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

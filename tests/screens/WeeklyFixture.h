#pragma once

// A capture controller over an in-memory store with a settable clock, a settings file of its own
// and a recording board, for the weekly editor and page tests. The local zone is Asia/Seoul while
// a fixture lives, so "today" and week starts differ from UTC in the small hours.

#include "FakeCaptureEnvironment.h"
#include "ZoneGuard.h"
#include "capture/Capture.h"
#include "capture/CaptureJournal.h"
#include "core/DailyLog.h"
#include "core/DatabaseQueue.h"
#include "platform/Clipboard.h"
#include "screens/WeeklyReportEditor.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTimeZone>

#include <ctime>
#include <memory>

class WeeklyFixture {
    // Local time is Seoul's while the fixture lives; declared first, so it is restored last.
    ZoneGuard m_zone { "Asia/Seoul" };

public:
    // With `inFile` the journal is a file, which the editor reads on a worker.
    explicit WeeklyFixture(bool withStore = true, bool inFile = false)
    {
        m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        const CaptureEnvironment environment
            = fakeCaptureEnvironment([this] { return now; }, m_settings.get(), m_dir.filePath(QStringLiteral("data")));
        std::optional<EventStore> store;
        if (withStore)
            store
                = inFile ? EventStore::open(m_dir.filePath(QStringLiteral("journal.sqlite"))) : EventStore::inMemory();
        capture = std::make_unique<Capture>(std::move(store), environment);
        // Without a store the controller would read the calendar folder; keep it empty too.
        capture->calendarSource().fixed = QList<ActivityEvent> {};
        journal = captureJournal(*capture);
    }

    ~WeeklyFixture()
    {
        journal.reset();
        capture.reset();
    }

    static QTimeZone seoul() { return QTimeZone(QByteArrayLiteral("Asia/Seoul")); }
    // A local time in Seoul as an instant.
    static QDateTime local(const QDate& day, int hour = 12, int minute = 0)
    {
        return QDateTime(day, QTime(hour, minute), seoul()).toUTC();
    }

    std::unique_ptr<WeeklyReportEditor> editor(const QDateTime& date)
    {
        return std::make_unique<WeeklyReportEditor>(
            *capture, *journal, capture->edits(), date, board, capturePolicy(capture.get()), [this] { return now; });
    }
    std::unique_ptr<WeeklyReportEditor> editor() { return editor(now); }

    EventStore& store() { return *capture->store(); }
    QSettings& settings() { return *m_settings; }

    // A daily log of the day; confirmed at its evening unless `confirmed` is false.
    void saveLog(const QDate& day, const QList<std::pair<QString, ItemStatus>>& lines, bool confirmed = true)
    {
        DailyLog log { DailyLog::key(day), {}, std::nullopt };
        for (const auto& [text, status] : lines)
            log.items.append(LogItem::make(text, status));
        if (confirmed)
            log.confirmedAt = local(day, 18);
        store().save(log);
    }

    void setWorkDays(const QSet<int>& days)
    {
        capture->updatePolicy([&](RecordingPolicy& policy) { policy.workDays = days; });
    }

    // From now on every write of a week's row fails while reads go on working.
    void breakReportWrites()
    {
        store().db().write([](QSqlDatabase& db) {
            for (const char* when : { "INSERT", "UPDATE" })
                DatabaseQueue::run(db,
                    QStringLiteral("CREATE TRIGGER \"refuse_%1\" BEFORE %1 ON \"weekly_report\" "
                                   "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                        .arg(QLatin1String(when)));
        });
    }

    QDateTime now = local(QDate(2026, 3, 12), 15); // a Thursday afternoon
    MemoryClipboard board;
    std::unique_ptr<Capture> capture;
    std::unique_ptr<JournalReader> journal;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
};

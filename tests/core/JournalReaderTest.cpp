#include "TestRegistry.h"
#include "ZoneGuard.h"

#include "core/JournalReader.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QCoroTimer>
#include <QMutex>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QtTest>

#include <memory>

namespace {

QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), QTimeZone::systemTimeZone()).toUTC();
}

ActivityEvent app(const QDateTime& start, int seconds, const QString& name)
{
    return { start, start.addSecs(seconds), ActivityEvent::Kind::app, name, name, {}, {}, {} };
}

ActivityEvent meeting(const QDateTime& start, int seconds, const QString& title)
{
    return { start, start.addSecs(seconds), ActivityEvent::Kind::calendar, {}, {}, title, {}, {} };
}

QStringList titles(const QList<ActivityEvent>& events)
{
    QStringList list;
    for (const ActivityEvent& event : events)
        list.append(event.appName.value_or(event.title.value_or(QString())));
    return list;
}

// Sources over a fixed "today" (4 March) and a calendar answering from a fixed list, as the
// calendar does: every meeting that overlaps the range asked.
JournalSources sources(QList<ActivityEvent> calendar)
{
    JournalSources sources;
    sources.clock = [] { return at(4, 18); };
    sources.today = [] { return at(4, 0); };
    sources.todaySoFar = [] { return QList<ActivityEvent> { app(at(4, 9), 60, QStringLiteral("오늘")) }; };
    sources.meetings = [calendar](QDateTime from, QDateTime to) -> QCoro::Task<QList<ActivityEvent>> {
        QList<ActivityEvent> found;
        for (const ActivityEvent& event : calendar)
            if (event.start < to && event.end > from)
                found.append(event);
        co_return found;
    };
    return sources;
}

} // namespace

class JournalReaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each asked day gets its own stored rows and every meeting overlapping it, in the order asked;
    // the recorded day comes from memory. The days handed to a use one by one are the same, a
    // journal in a file handing them over on worker threads.
    void daysGetTheirRowsAndMeetings_data()
    {
        QTest::addColumn<bool>("inFile");
        QTest::addColumn<QList<int>>("days");
        QTest::addColumn<QList<QStringList>>("expected");
        for (const bool inFile : { false, true }) {
            const char* where = inFile ? "file" : "memory";
            QTest::addRow("%s: one past day", where)
                << inFile << QList<int> { 2 } << QList<QStringList> { { "이틀 전", "아침 회의", "밤샘 배포" } };
            QTest::addRow("%s: a meeting over midnight counts in both days", where)
                << inFile << QList<int> { 3, 2 }
                << QList<QStringList> { { "어제", "밤샘 배포" }, { "이틀 전", "아침 회의", "밤샘 배포" } };
            QTest::addRow("%s: today among past days", where)
                << inFile << QList<int> { 1, 4, 3 } << QList<QStringList> { {}, { "오늘" }, { "어제", "밤샘 배포" } };
        }
    }

    void daysGetTheirRowsAndMeetings()
    {
        QFETCH(bool, inFile);
        QFETCH(QList<int>, days);
        QFETCH(QList<QStringList>, expected);
        EventStore store = inFile ? EventStore::open(m_dir.filePath(QStringLiteral("days%1.sqlite").arg(++m_files)))
                                  : EventStore::inMemory();
        store.append({ app(at(2, 10), 60, QStringLiteral("이틀 전")), app(at(3, 10), 60, QStringLiteral("어제")) });
        QSettings settings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        JournalReader reader(store, settings,
            sources({ meeting(at(2, 9), 1800, QStringLiteral("아침 회의")),
                meeting(at(2, 23), 7200, QStringLiteral("밤샘 배포")) }));
        QCOMPARE(reader.readsAside(), inFile);
        QList<QDateTime> asked;
        for (int day : days)
            asked.append(at(day, 12));
        const QList<QList<ActivityEvent>> read = QCoro::waitFor(reader.events(asked));
        QList<QStringList> got;
        for (const auto& list : read)
            got.append(titles(list));
        QCOMPARE(got, expected);

        QMutex mutex;
        QList<QStringList> used(days.size());
        QList<bool> onWorker(days.size(), !inFile);
        QCoro::waitFor(reader.useEvents(asked, [&](qsizetype index, const QList<ActivityEvent>& events) {
            const QMutexLocker locker(&mutex);
            used[index] = titles(events);
            onWorker[index] = QThread::currentThread() != qApp->thread();
        }));
        QCOMPARE(used, expected);
        QCOMPARE(onWorker, QList<bool>(days.size(), inFile));
    }

    // A journal in a file is read on a worker over a connection of its own: the task is still
    // pending when it is handed back, and then answers the stored rows.
    void aFileJournalIsReadOffTheCallingThread()
    {
        EventStore store = EventStore::open(m_dir.filePath(QStringLiteral("journal.sqlite")));
        QList<ActivityEvent> many;
        for (int i = 0; i < 2000; ++i)
            many.append(app(at(2, 8).addSecs(5 * i), 5, QStringLiteral("앱%1").arg(i % 7)));
        store.append(many);
        QSettings settings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        JournalReader reader(store, settings, sources({}));
        auto reading = reader.events(at(2, 12));
        QVERIFY(!reading.isReady());
        const QList<ActivityEvent> events = QCoro::waitFor(reading);
        QCOMPARE(events, store.events(at(2, 12)));
        QCOMPARE(events.size(), 2000);
    }

    // A reader gone before its read comes back answers nothing rather than touching freed memory.
    void aReaderGoneMeanwhileAnswersNothing()
    {
        EventStore store = EventStore::open(m_dir.filePath(QStringLiteral("gone.sqlite")));
        store.append({ app(at(2, 10), 60, QStringLiteral("이틀 전")) });
        QSettings settings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // The calendar answers from the event loop, as a calendar read on a worker does: the read
        // cannot come back before the reader is gone, however fast the worker reads the rows.
        JournalSources fromTheLoop = sources({});
        fromTheLoop.meetings = [](QDateTime, QDateTime) -> QCoro::Task<QList<ActivityEvent>> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            co_return {};
        };
        auto reader = std::make_unique<JournalReader>(store, settings, fromTheLoop);
        auto reading = reader->events(QList<QDateTime> { at(2, 12) });
        reader.reset();
        QCOMPARE(QCoro::waitFor(reading), QList<QList<ActivityEvent>>());
    }

private:
    ZoneGuard m_zone { "Asia/Seoul" };
    QTemporaryDir m_dir;
    int m_files = 0;
};

TALLYDAY_TEST(JournalReaderTest)
#include "JournalReaderTest.moc"

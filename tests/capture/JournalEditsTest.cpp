#include "capture/JournalEdits.h"
#include "TestRegistry.h"
#include "core/DatabaseQueue.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

WaitingLog typed(const QString& day, const QStringList& lines)
{
    DailyLog log { day, {}, std::nullopt };
    for (const QString& line : lines)
        log.items.append(LogItem::make(line, ItemStatus::done));
    return { log, std::nullopt, true, std::nullopt };
}

QStringList texts(const std::optional<DailyLog>& log)
{
    QStringList result;
    if (log)
        for (const auto& item : log->items)
            result.append(item.text);
    return result;
}

// The journal refuses every new daily log, as while another program holds its lock.
void refuseLogs(EventStore& store)
{
    store.db().write([](QSqlDatabase& db) {
        DatabaseQueue::run(db,
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON daily_log BEGIN SELECT RAISE(ABORT, 'database is "
                           "locked'); END"));
    });
}

void takeLogs(EventStore& store)
{
    store.db().write([](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER refuse")); });
}

} // namespace

// The one owner of what the user writes: a page's copy goes in at once or waits with why, a day
// that has a copy waiting goes in behind it, and what waits goes in once writes come back.
class JournalEditsTest : public QObject {
    Q_OBJECT

    std::optional<EventStore> m_store;
    bool m_paused = false;

private Q_SLOTS:
    void init()
    {
        m_store = EventStore::inMemory();
        m_paused = false;
    }

    void storesAtOnceOrKeepsWaitingWithWhy_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<bool>("stored");
        QTest::newRow("takes writes") << QStringLiteral("open") << true;
        QTest::newRow("refuses writes") << QStringLiteral("refusing") << false;
        QTest::newRow("not open") << QStringLiteral("closed") << false;
    }

    void storesAtOnceOrKeepsWaitingWithWhy()
    {
        QFETCH(QString, journal);
        QFETCH(bool, stored);
        EventStore handle = *m_store;
        if (journal == QLatin1String("refusing"))
            refuseLogs(handle);
        if (journal == QLatin1String("closed"))
            m_store.reset();
        JournalEdits edits(m_store, [this] { return m_paused; });
        QSignalSpy changed(&edits, &JournalEdits::logChanged);
        const WaitingLog copy = typed(QStringLiteral("2026-03-04"), { QStringLiteral("배포 준비") });
        QCOMPARE(edits.store(copy), stored);
        QCOMPARE(edits.log(copy.log.day).has_value(), !stored);
        QCOMPARE(texts(handle.log(copy.log.day)), stored ? QStringList { QStringLiteral("배포 준비") } : QStringList());
        // A page hears of a copy that starts to wait, and is told why the journal refused it.
        QCOMPARE(changed.count(), stored ? 0 : 1);
        QCOMPARE(edits.waiting().reason().isEmpty(), journal != QLatin1String("refusing"));
    }

    // A refused copy is tried again on its own while it waits, and goes in once the journal takes
    // writes; a page hears that it went in.
    void whatWaitsGoesInWhenWritesComeBack()
    {
        refuseLogs(*m_store);
        JournalEdits edits(m_store, [this] { return m_paused; });
        QSignalSpy stored(&edits, &JournalEdits::logStored);
        QSignalSpy failure(&edits, &JournalEdits::failureChanged);
        QVERIFY(!edits.store(typed(QStringLiteral("2026-03-04"), { QStringLiteral("잠긴 동안 쓴 줄") })));
        QTRY_VERIFY(failure.count() > 0); // the first retry, once the page's turn is over, is refused too
        QVERIFY(edits.waiting().failure().has_value());
        takeLogs(*m_store);
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, JournalEdits::retryMs * 4);
        QCOMPARE(texts(m_store->log(QStringLiteral("2026-03-04"))), QStringList { QStringLiteral("잠긴 동안 쓴 줄") });
        QVERIFY(!edits.waiting().failure());
        QVERIFY(edits.waiting().isEmpty());
    }

    // While everything is being deleted or the program quits nothing is retried; the quit's
    // storeAll() stores what waits all the same.
    void aPauseHoldsRetriesButNotTheQuit()
    {
        refuseLogs(*m_store);
        m_paused = true;
        JournalEdits edits(m_store, [this] { return m_paused; });
        QVERIFY(!edits.store(typed(QStringLiteral("2026-03-04"), { QStringLiteral("퇴근 전에 쓴 줄") })));
        takeLogs(*m_store);
        edits.retry();
        QVERIFY(!m_store->log(QStringLiteral("2026-03-04")));
        edits.storeAll();
        QCOMPARE(texts(m_store->log(QStringLiteral("2026-03-04"))), QStringList { QStringLiteral("퇴근 전에 쓴 줄") });
        QVERIFY(edits.waiting().isEmpty());
    }

    // A day with a copy waiting is not written past it: the new copy takes its place, and it goes
    // in with everything else that waits, each in a write of its own.
    void aNewCopyGoesInInPlaceOfTheWaitingOne()
    {
        refuseLogs(*m_store);
        m_paused = true; // only the pages' own writes below
        JournalEdits edits(m_store, [this] { return m_paused; });
        QVERIFY(!edits.store(typed(QStringLiteral("2026-03-03"), { QStringLiteral("어제 쓴 줄") })));
        QVERIFY(!edits.store(typed(QStringLiteral("2026-03-04"), { QStringLiteral("첫 줄") })));
        takeLogs(*m_store);
        QSignalSpy stored(&edits, &JournalEdits::logStored);
        QVERIFY(
            edits.store(typed(QStringLiteral("2026-03-04"), { QStringLiteral("첫 줄"), QStringLiteral("둘째 줄") })));
        QCOMPARE(texts(m_store->log(QStringLiteral("2026-03-04"))),
            (QStringList { QStringLiteral("첫 줄"), QStringLiteral("둘째 줄") }));
        QCOMPARE(texts(m_store->log(QStringLiteral("2026-03-03"))), QStringList { QStringLiteral("어제 쓴 줄") });
        QCOMPARE(stored.count(), 2);
        QVERIFY(edits.waiting().isEmpty());
    }
};

TALLYDAY_TEST(JournalEditsTest)
#include "JournalEditsTest.moc"

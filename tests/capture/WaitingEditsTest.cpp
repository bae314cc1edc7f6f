#include "capture/WaitingEdits.h"
#include "TestRegistry.h"
#include "capture/JournalWriter.h"
#include "core/DatabaseQueue.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QDateTime kMorning(QDate(2026, 3, 4), QTime(0, 5), QTimeZone::utc());
const QDateTime kEvening(QDate(2026, 3, 4), QTime(12, 58), QTimeZone::utc());

LogItem line(const QString& text)
{
    return LogItem::make(text, ItemStatus::done);
}

DailyLog dayLog(const QList<LogItem>& items, std::optional<QDateTime> confirmedAt = std::nullopt)
{
    return { QStringLiteral("2026-03-04"), items, confirmedAt };
}

QStringList texts(const DailyLog& log)
{
    QStringList result;
    for (const auto& item : log.items)
        result.append(item.text);
    return result;
}

SavedReport report(const QString& issue)
{
    SavedReport saved;
    saved.weekID = QStringLiteral("2026-W10");
    saved.report.title = QStringLiteral("주간보고");
    saved.report.sections = { { QStringLiteral("이슈"), ItemStatus::issue, { issue } } };
    return saved;
}

void refuse(EventStore& store, const QString& table)
{
    store.db().write([&table](QSqlDatabase& db) {
        DatabaseQueue::run(db,
            QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'database is "
                           "locked'); END")
                .arg(table));
    });
}

void take(EventStore& store, const QString& table)
{
    store.db().write(
        [&table](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER refuse_%1").arg(table)); });
}

} // namespace

class WaitingEditsTest : public QObject {
    Q_OBJECT

    const LogItem m_morning = line(QStringLiteral("아침에 확정한 줄"));
    const LogItem m_typed = line(QStringLiteral("잠긴 동안 쓴 줄"));

private Q_SLOTS:
    // What goes in over the stored log: the edit in place of the log it started from; after the
    // stored lines when nothing of them was seen, or when the stored log changed elsewhere since
    // the edit started (another program, an older copy of the journal put back), so that neither
    // side is lost; a 확정 that waited at its own time.
    void goesInOverTheStoredLog_data()
    {
        QTest::addColumn<bool>("baseKnown");
        QTest::addColumn<std::optional<DailyLog>>("base");
        QTest::addColumn<std::optional<DailyLog>>("stored");
        QTest::addColumn<bool>("confirmWaits");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<std::optional<QDateTime>>("confirmedAt");
        QTest::addColumn<bool>("merged");

        const DailyLog morning = dayLog({ m_morning }, kMorning);
        const QString other = QStringLiteral("다른 프로그램");
        const QStringList both { m_morning.text, m_typed.text };
        QTest::newRow("the day had no log") << true << std::optional<DailyLog>() << std::optional<DailyLog>() << false
                                            << QStringList { m_typed.text } << std::optional<QDateTime>() << false;
        QTest::newRow("edited from the stored log") << true << std::optional(morning) << std::optional(morning) << false
                                                    << both << std::optional(kMorning) << false;
        QTest::newRow("the stored log changed elsewhere meanwhile")
            << true << std::optional(morning) << std::optional(dayLog({ line(other) })) << false
            << QStringList { other, m_typed.text } << std::optional<QDateTime>() << true;
        QTest::newRow("an older copy without the day put back")
            << true << std::optional(morning) << std::optional<DailyLog>() << false << both << std::optional(kMorning)
            << false;
        QTest::newRow("an older copy with the day unconfirmed put back")
            << true << std::optional(morning) << std::optional(dayLog({ m_morning })) << false << both
            << std::optional<QDateTime>() << true;
        QTest::newRow("typed while the journal could not be read")
            << false << std::optional<DailyLog>() << std::optional(morning) << false << both << std::optional(kMorning)
            << true;
        QTest::newRow("typed unseen, nothing stored")
            << false << std::optional<DailyLog>() << std::optional<DailyLog>() << false << QStringList { m_typed.text }
            << std::optional<QDateTime>() << false;
        QTest::newRow("a 확정 that waited") << true << std::optional(morning) << std::optional(morning) << true << both
                                            << std::optional(kEvening) << false;
        QTest::newRow("a 확정 that waited, typed unseen")
            << false << std::optional<DailyLog>() << std::optional(morning) << true << both << std::optional(kEvening)
            << true;
    }

    void goesInOverTheStoredLog()
    {
        QFETCH(bool, baseKnown);
        QFETCH(std::optional<DailyLog>, base);
        QFETCH(std::optional<DailyLog>, stored);
        QFETCH(bool, confirmWaits);
        QFETCH(QStringList, lines);
        QFETCH(std::optional<QDateTime>, confirmedAt);
        QFETCH(bool, merged);
        WaitingLog waiting;
        waiting.baseKnown = baseKnown;
        waiting.base = base;
        // The user's lines: the base's with one more, or the typed line alone when none was seen.
        waiting.log = base.value_or(dayLog({}));
        if (!baseKnown && stored)
            waiting.log = dayLog({});
        if (baseKnown && base)
            waiting.log.items.append(m_typed);
        else
            waiting.log.items = { m_typed };
        if (confirmWaits)
            waiting.confirmAt = kEvening;
        bool wasMerged = !merged;
        const DailyLog result = waiting.over(stored, &wasMerged);
        QCOMPARE(texts(result), lines);
        QCOMPARE(result.confirmedAt, confirmedAt);
        QCOMPARE(wasMerged, merged);
    }

    // A week's report by the same rule: the stored report keeps its own lines, and what the
    // waiting copy added (lines of a section, a section) comes after them, each once.
    void aReportGoesInOverTheStoredRow_data()
    {
        QTest::addColumn<bool>("baseKnown");
        QTest::addColumn<std::optional<WeeklyReport>>("base");
        QTest::addColumn<std::optional<SavedReport>>("stored");
        QTest::addColumn<QList<QStringList>>("sections");
        QTest::addColumn<bool>("merged");

        const SavedReport opened = report(QStringLiteral("배포가 밀림"));
        SavedReport changed = opened;
        changed.report.sections[0].items = { QStringLiteral("다른 곳에서 쓴 이슈") };
        changed.report.sections.append({ QStringLiteral("다음 주"), ItemStatus::nextWeek, { QStringLiteral("발표") } });
        QTest::newRow("the week had no row") << true << std::optional<WeeklyReport>() << std::optional<SavedReport>()
                                             << QList<QStringList> { { "배포가 밀림", "잠긴 동안 쓴 이슈" } } << false;
        QTest::newRow("edited from the stored row")
            << true << std::optional(opened.report) << std::optional(opened)
            << QList<QStringList> { { "배포가 밀림", "잠긴 동안 쓴 이슈" } } << false;
        QTest::newRow("the row changed elsewhere meanwhile")
            << true << std::optional(opened.report) << std::optional(changed)
            << QList<QStringList> { { "다른 곳에서 쓴 이슈", "잠긴 동안 쓴 이슈" }, { "발표" } } << true;
        QTest::newRow("typed unseen over a row")
            << false << std::optional<WeeklyReport>() << std::optional(changed)
            << QList<QStringList> { { "다른 곳에서 쓴 이슈", "배포가 밀림", "잠긴 동안 쓴 이슈" }, { "발표" } } << true;
    }

    void aReportGoesInOverTheStoredRow()
    {
        QFETCH(bool, baseKnown);
        QFETCH(std::optional<WeeklyReport>, base);
        QFETCH(std::optional<SavedReport>, stored);
        QFETCH(QList<QStringList>, sections);
        QFETCH(bool, merged);
        WaitingReport waiting { report(QStringLiteral("배포가 밀림")), base, baseKnown };
        waiting.saved.report.sections[0].items.append(QStringLiteral("잠긴 동안 쓴 이슈"));
        bool wasMerged = !merged;
        const SavedReport result = waiting.over(stored, &wasMerged);
        QList<QStringList> got;
        for (const auto& section : result.report.sections)
            got.append(section.items);
        QCOMPARE(got, sections);
        QCOMPARE(wasMerged, merged);
        QCOMPARE(result.weekID, waiting.saved.weekID);
    }

    // A stored row this version cannot read is not written over, and does not hold back what
    // waits for other days and weeks; the journal is not said to refuse writes for it.
    void anUnreadableRowHoldsBackOnlyItsOwnEdit()
    {
        QTemporaryDir folder;
        auto store = EventStore::open(folder.filePath(QStringLiteral("tallyday.sqlite")));
        const QByteArray unreadable
            = R"([{"id":"{6f1c3c55-2f57-4f3e-9a53-64c0d1d8f2a1}","text":"읽을 수 있는 줄","status":"done"},)"
              R"({"id":"{6f1c3c55-2f57-4f3e-9a53-64c0d1d8f2a2}","text":"다른 판의 줄","status":"Done"}])";
        store.db().write([&unreadable](QSqlDatabase& db) {
            DatabaseQueue::run(db, QStringLiteral("INSERT INTO daily_log (day, items, confirmedAt) VALUES (?, ?, ?)"),
                { QStringLiteral("2026-03-03"), QString::fromUtf8(unreadable),
                    QStringLiteral("2026-03-03 09:00:00.000") });
        });
        WaitingEdits edits;
        edits.hold(WaitingLog {
            { QStringLiteral("2026-03-03"), { m_typed }, std::nullopt }, std::nullopt, true, std::nullopt });
        edits.hold(WaitingLog { dayLog({ m_typed }), std::nullopt, true, std::nullopt });
        edits.hold(WaitingReport { report(QStringLiteral("배포가 밀림")), std::nullopt, true });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("2026-03-03 cannot be read")));
        QVERIFY(edits.storeInto(store));
        QVERIFY(!edits.failure());
        QVERIFY(edits.log(QStringLiteral("2026-03-03")).has_value());
        QVERIFY(!edits.log(QStringLiteral("2026-03-04")));
        QCOMPARE(texts(*store.log(QStringLiteral("2026-03-04"))), QStringList { m_typed.text });
        QVERIFY(store.report(QStringLiteral("2026-W10")).has_value());
        // The row stands as it was.
        const QString row = store.db().read([](QSqlDatabase& db) {
            auto query = DatabaseQueue::run(db, QStringLiteral("SELECT items FROM daily_log WHERE day = '2026-03-03'"));
            return query.next() ? query.value(0).toString() : QString();
        });
        QCOMPARE(row, QString::fromUtf8(unreadable));

        // The user's choice to have their lines replace it outlives the program, and is carried out.
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        {
            WaitingEdits kept;
            kept.keepIn(path, QStringList());
            QTRY_VERIFY(!kept.reading());
            WaitingLog mine = *edits.log(QStringLiteral("2026-03-03"));
            mine.overUnreadable = true;
            mine.replaces = store.logRow(QStringLiteral("2026-03-03"))->bytes();
            kept.hold(mine);
        }
        WaitingEdits next;
        next.keepIn(path, QStringList());
        QTRY_VERIFY(!next.reading());
        QVERIFY(next.log(QStringLiteral("2026-03-03")).value_or(WaitingLog {}).overUnreadable);
        QCOMPARE(next.log(QStringLiteral("2026-03-03")).value_or(WaitingLog {}).replaces,
            std::optional(store.logRow(QStringLiteral("2026-03-03"))->bytes()));
        QVERIFY(next.storeInto(store));
        QVERIFY(next.isEmpty());
        QCOMPARE(texts(*store.log(QStringLiteral("2026-03-03"))), QStringList { m_typed.text });
    }

    // A log an earlier version stored with one id on two lines is compared as the page edits it,
    // each line with an id of its own: a line deleted elsewhere that the page left as it was stays
    // deleted, and the line edited here comes after with an id no other line has.
    void oneIdOnTwoLinesMergesAsThePageSawIt()
    {
        const LogItem first = line(QStringLiteral("줄 A"));
        LogItem second = first;
        second.text = QStringLiteral("줄 A′");
        const DailyLog raw = dayLog({ first, second });
        DailyLog page = raw.withDistinctIds();
        const QUuid secondOnPage = page.items.at(1).id;
        page.items[0].text = QStringLiteral("여기서 고친 줄 A");
        const WaitingLog waiting { page, raw, true, std::nullopt };
        bool merged = false;
        const DailyLog result = waiting.over(dayLog({ first }), &merged);
        QCOMPARE(texts(result), (QStringList { first.text, QStringLiteral("여기서 고친 줄 A") }));
        QVERIFY(merged);
        QCOMPARE(result.items.at(0).id, first.id);
        QVERIFY(result.items.at(1).id != first.id);
        QVERIFY(result.items.at(1).id != secondOnPage);
    }

    // A line whose status alone was changed here goes in with that status after a change elsewhere,
    // unless its status was changed there too.
    void aStatusChangedHereGoesIn_data()
    {
        QTest::addColumn<ItemStatus>("storedStatus");
        QTest::addColumn<ItemStatus>("expected");
        QTest::newRow("left as it was there") << ItemStatus::done << ItemStatus::issue;
        QTest::newRow("changed there too") << ItemStatus::nextWeek << ItemStatus::nextWeek;
    }

    void aStatusChangedHereGoesIn()
    {
        QFETCH(ItemStatus, storedStatus);
        QFETCH(ItemStatus, expected);
        const LogItem opened = line(QStringLiteral("배포 준비"));
        LogItem mine = opened;
        mine.status = ItemStatus::issue;
        LogItem there = opened;
        there.status = storedStatus;
        const WaitingLog waiting { dayLog({ mine }), dayLog({ opened }), true, std::nullopt };
        const DailyLog result = waiting.over(dayLog({ there, line(QStringLiteral("다른 곳에서 쓴 줄")) }));
        QCOMPARE(texts(result), (QStringList { opened.text, QStringLiteral("다른 곳에서 쓴 줄") }));
        QCOMPARE(result.items.at(0).status, expected);
    }

    // The user's lines replace a stored log this version cannot read only over the row the page
    // read: that row is kept, as it was, in a file beside the journal first. A row written over
    // since stays, and the choice is asked again.
    void aReplacedLogIsKeptAside_data()
    {
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("the row the page read") << false;
        QTest::newRow("a row written over since") << true;
    }

    void aReplacedLogIsKeptAside()
    {
        QFETCH(bool, rewritten);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        auto store = EventStore::open(path);
        const QString day = QStringLiteral("2026-03-03");
        const auto write = [&store, &day](const QString& items) {
            store.db().write([&](QSqlDatabase& db) {
                DatabaseQueue::run(db,
                    QStringLiteral("INSERT OR REPLACE INTO daily_log (day, items, confirmedAt) "
                                   "VALUES (?, ?, ?)"),
                    { day, items, QStringLiteral("2026-03-03 09:00:00.000") });
            });
        };
        write(QStringLiteral(R"([{"id":"{6f1c3c55-2f57-4f3e-9a53-64c0d1d8f2a1}","text":"읽을 수 있는 줄",)"
                             R"("status":"done"},{"id":"{6f1c3c55-2f57-4f3e-9a53-64c0d1d8f2a2}","text":"다른 판의 )"
                             R"(줄","status":"blocked"}])"));
        const StoredLogRow seen = *store.logRow(day);
        QCOMPARE(texts(seen.readable()), QStringList { QStringLiteral("읽을 수 있는 줄") });
        WaitingEdits edits;
        edits.keepIn(path, QStringList());
        QTRY_VERIFY(!edits.reading());
        WaitingLog mine { { day, { line(QStringLiteral("읽을 수 있는 줄")), m_typed }, std::nullopt }, std::nullopt,
            false, std::nullopt };
        mine.overUnreadable = true;
        mine.replaces = seen.bytes();
        if (rewritten)
            write(QStringLiteral(R"([{"id":"{6f1c3c55-2f57-4f3e-9a53-64c0d1d8f2a3}","text":"그사이 쓴 줄",)"
                                 R"("status":"later"}])"));
        const StoredLogRow before = *store.logRow(day);
        edits.hold(mine);
        edits.storeInto(store);
        const QDir aside(WaitingEdits::replacedFolderBeside(path));
        const QStringList files = aside.entryList(QDir::Files);
        if (rewritten) {
            QCOMPARE(*store.logRow(day), before);
            QVERIFY(edits.rewritten(day));
            const auto waits = edits.log(day);
            QVERIFY(waits.has_value());
            QVERIFY(!waits->overUnreadable);
            QVERIFY(files.isEmpty());
            return;
        }
        QVERIFY(edits.isEmpty());
        QCOMPARE(texts(*store.log(day)), (QStringList { QStringLiteral("읽을 수 있는 줄"), m_typed.text }));
        QCOMPARE(files.size(), 1);
        QFile kept(aside.filePath(files.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), before.bytes());
        QCOMPARE(edits.takeReplaced(day), std::optional(kept.fileName()));
    }

    // A line the stored log holds in another wording (edited here while it was changed there, or
    // carried from a replaced journal) stays twice after the merge, each copy with an id of its own,
    // the stored one keeping its id.
    void aLineInTwoWordingsStaysTwiceWithIdsOfItsOwn_data()
    {
        QTest::addColumn<bool>("baseKnown");
        QTest::newRow("edited from the stored log") << true;
        QTest::newRow("the stored log never seen") << false;
    }

    void aLineInTwoWordingsStaysTwiceWithIdsOfItsOwn()
    {
        QFETCH(bool, baseKnown);
        const LogItem opened = line(QStringLiteral("줄 A"));
        LogItem elsewhere = opened;
        elsewhere.text = QStringLiteral("다른 곳에서 고친 줄 A");
        LogItem mine = opened;
        mine.text = QStringLiteral("여기서 고친 줄 A");
        const WaitingLog waiting { dayLog({ mine, m_typed }),
            baseKnown ? std::optional(dayLog({ opened })) : std::nullopt, baseKnown, std::nullopt };
        bool merged = false;
        const DailyLog result = waiting.over(dayLog({ elsewhere }), &merged);
        QCOMPARE(texts(result), (QStringList { elsewhere.text, mine.text, m_typed.text }));
        QVERIFY(merged);
        QSet<QUuid> ids;
        for (const auto& item : result.items)
            ids.insert(item.id);
        QCOMPARE(ids.size(), result.items.size());
        QCOMPARE(result.items.at(0).id, opened.id);
        QCOMPARE(result.items.at(2).id, m_typed.id);
    }

    // What waits outlives the program: a new start of the same journal finds the day's lines and
    // the week's report, stores them once the journal takes them, and the file goes with them.
    // Written beside the journal, or in the runtime folder when the folder beside it cannot be made.
    void outlivesTheProgramUntilStored_data()
    {
        QTest::addColumn<bool>("besideWritable");
        QTest::newRow("beside the journal") << true;
        QTest::newRow("in the runtime folder") << false;
    }

    void outlivesTheProgramUntilStored()
    {
        QFETCH(bool, besideWritable);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const QString run = folder.filePath(QStringLiteral("run"));
        if (!besideWritable) {
            QFile blocker(folder.filePath(QStringLiteral("waiting")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // A `waiting` that is a plain file holds nothing to remove: nothing is said of it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("cannot be removed")));
        const QString beside = WaitingEdits::file(JournalWriter::keptFolderBeside(path), path);
        const QString spare = WaitingEdits::file(run, path);
        WaitingLog waiting { dayLog({ m_typed }), std::nullopt, false, kEvening };
        {
            WaitingEdits edits;
            edits.keepIn(path, run);
            edits.hold(waiting);
            edits.hold(WaitingReport { report(QStringLiteral("배포가 밀림")), std::nullopt, false });
            QCOMPARE(QFile::exists(beside), besideWritable);
            QCOMPARE(QFile::exists(spare), !besideWritable);
        }
        auto store = EventStore::open(path);
        refuse(store, QStringLiteral("daily_log"));
        WaitingEdits edits;
        edits.keepIn(path, run);
        QTRY_VERIFY(!edits.reading());
        QCOMPARE(edits.log(waiting.log.day), std::optional(waiting));
        QCOMPARE(edits.report(QStringLiteral("2026-W10")),
            std::optional(WaitingReport { report(QStringLiteral("배포가 밀림")), std::nullopt, false }));

        // Refused: it stays, and says why.
        QVERIFY(!edits.storeInto(store));
        QVERIFY(edits.failure().has_value());
        QVERIFY(!edits.reason().isEmpty());
        QVERIFY(edits.log(waiting.log.day).has_value());
        QVERIFY(!store.log(waiting.log.day));

        take(store, QStringLiteral("daily_log"));
        QSignalSpy stored(&edits, &WaitingEdits::logStored);
        QVERIFY(edits.storeInto(store));
        QCOMPARE(stored.count(), 1);
        QVERIFY(edits.isEmpty());
        QVERIFY(!edits.failure());
        const auto log = store.log(waiting.log.day);
        QVERIFY(log.has_value());
        QCOMPARE(texts(*log), QStringList { m_typed.text });
        QCOMPARE(log->confirmedAt, std::optional(kEvening));
        QCOMPARE(store.report(QStringLiteral("2026-W10")), std::optional(report(QStringLiteral("배포가 밀림"))));
        QVERIFY(!QFile::exists(beside));
        QVERIFY(!QFile::exists(spare));
    }

    // What waits and can be written to no file (the folder beside the journal and the runtime
    // folder both plain files) is said to live in memory only, so that no page calls it kept.
    void keptNowhereIsSaid_data()
    {
        QTest::addColumn<bool>("besideWritable");
        QTest::addColumn<bool>("spareWritable");
        QTest::addColumn<bool>("keptNowhere");
        QTest::newRow("beside the journal") << true << false << false;
        QTest::newRow("in the runtime folder") << false << true << false;
        QTest::newRow("nowhere") << false << false << true;
    }

    void keptNowhereIsSaid()
    {
        QFETCH(bool, besideWritable);
        QFETCH(bool, spareWritable);
        QFETCH(bool, keptNowhere);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        for (const auto& [name, writable] : { std::pair { QStringLiteral("waiting"), besideWritable },
                 std::pair { QStringLiteral("run"), spareWritable } }) {
            if (writable)
                continue;
            QFile blocker(folder.filePath(name));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        WaitingEdits edits;
        edits.keepIn(path, folder.filePath(QStringLiteral("run")));
        QTRY_VERIFY(!edits.reading());
        QVERIFY(!edits.keptNowhere());
        if (keptNowhere)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("can be kept nowhere")));
        edits.hold(WaitingLog { dayLog({ m_typed }), std::nullopt, false, std::nullopt });
        QCOMPARE(edits.keptNowhere(), keptNowhere);
    }

    void aWriteKilledMidwayIsTakenInAndCleared_data()
    {
        QTest::addColumn<QString>("whole");
        QTest::addColumn<QString>("cut");
        QTest::newRow("as a save leaves them") << ".AbCdEf"
                                               << ".GhIjK1";
        QTest::newRow("as an earlier version left them") << ".new-1a2b"
                                                         << ".new-3c4d";
    }

    // A write killed before its new file took the kept file's place leaves that new file beside
    // it: the next start takes in the newest copy, and clears the leftover once what it holds is
    // kept in the file; a leftover cut short is set aside rather than read again at every start.
    void aWriteKilledMidwayIsTakenInAndCleared()
    {
        QFETCH(QString, whole);
        QFETCH(QString, cut);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        const QString run = folder.filePath(QStringLiteral("run"));
        const QString file = WaitingEdits::file(JournalWriter::keptFolderBeside(path), path);
        const WaitingLog older { dayLog({ m_morning }), std::nullopt, false, std::nullopt };
        const WaitingLog newer { dayLog({ m_morning, m_typed }), std::nullopt, false, std::nullopt };
        const auto bytesOf = [&](const WaitingLog& waiting) {
            WaitingEdits edits;
            edits.keepIn(path, run);
            edits.hold(waiting);
            QFile kept(file);
            return kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray();
        };
        const QByteArray oldBytes = bytesOf(older);
        const QByteArray newBytes = bytesOf(newer);
        QVERIFY(!oldBytes.isEmpty() && !newBytes.isEmpty());
        const auto put = [](const QString& name, const QByteArray& bytes, const QDateTime& when) {
            QFile out(name);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bytes);
            QVERIFY(out.flush());
            QVERIFY(out.setFileTime(when, QFileDevice::FileModificationTime));
        };
        const QDateTime now = QDateTime::currentDateTimeUtc();
        put(file, oldBytes, now.addSecs(-60));
        const QString leftover = file + whole;
        const QString cutShort = file + cut;
        put(leftover, newBytes, now.addSecs(-30));
        put(cutShort, newBytes.left(newBytes.size() / 2), now.addSecs(-10));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not all taken in")));
        WaitingEdits edits;
        edits.keepIn(path, run);
        QTRY_VERIFY(!edits.reading());
        QCOMPARE(edits.log(newer.log.day), std::optional(newer));
        QVERIFY(!QFile::exists(leftover));
        QVERIFY(!QFile::exists(cutShort));
        QFile kept(file);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), newBytes);
        QCOMPARE(QDir(JournalWriter::keptFolderBeside(path)).entryList({ QStringLiteral("*.set-aside-*") }).size(), 1);
    }

    // A file at the place of the waiting edits that is not one of ours is never taken in and never
    // crashes the start: it is set aside, and a start after it holds nothing.
    void refusesHostileFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("link");
        QTest::addColumn<int>("logsTaken");
        QTest::newRow("not JSON") << QByteArray("\xff\xfe{{{") << false << 0;
        QTest::newRow("another journal's")
            << QByteArray(R"({"journal":"/elsewhere.sqlite","logs":[],"reports":[]})") << false << 0;
        QTest::newRow("a day that is no day") << QByteArray(R"({"journal":"@J","logs":[{"log":{"day":"../../etc",)"
                                                            R"("items":[]},"baseKnown":false}],"reports":[]})")
                                              << false << 0;
        QTest::newRow("a time far out of range")
            << QByteArray(R"({"journal":"@J","logs":[{"log":{"day":"2026-03-04","items":[]},"baseKnown":false,)"
                          R"("confirmAtMs":1e300}],"reports":[]})")
            << false << 0;
        QTest::newRow("one good log beside a bad one") << QByteArray(
            R"({"journal":"@J","logs":[{"log":{"day":"2026-03-04","items":[]},"baseKnown":false},)"
            R"({"log":7}],"reports":[]})") << false << 1;
        QTest::newRow("a link to a good file") << QByteArray(R"({"journal":"@J","logs":[{"log":{"day":"2026-03-04",)"
                                                             R"("items":[]},"baseKnown":false}],"reports":[]})")
                                               << true << 0;
    }

    void refusesHostileFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, link);
        QFETCH(int, logsTaken);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("tallyday.sqlite"));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("waiting")));
        QFile::setPermissions(
            folder.filePath(QStringLiteral("waiting")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString file = WaitingEdits::file(JournalWriter::keptFolderBeside(path), path);
        bytes.replace("@J", QDir::cleanPath(path).toUtf8());
        QFile written(link ? folder.filePath(QStringLiteral("elsewhere.json")) : file);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(bytes);
        written.close();
        if (link)
            QVERIFY(QFile::link(written.fileName(), file));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is not all taken in")));
        WaitingEdits edits;
        edits.keepIn(path, folder.filePath(QStringLiteral("run")));
        QTRY_VERIFY(!edits.reading());
        QCOMPARE(edits.log(QStringLiteral("2026-03-04")).has_value(), logsTaken > 0);
        const QStringList aside
            = QDir(folder.filePath(QStringLiteral("waiting"))).entryList({ QStringLiteral("*.set-aside-*") });
        QCOMPARE(aside.size(), 1);
    }
};

TALLYDAY_TEST(WaitingEditsTest)
#include "WaitingEditsTest.moc"

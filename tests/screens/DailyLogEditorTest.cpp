#include "DailyLogFixture.h"
#include "GatedJournal.h"
#include "TestRegistry.h"
#include "ZoneGuard.h"

#include "ai/AIEngine.h"
#include "ai/AIError.h"
#include "capture/WaitingEdits.h"
#include "core/DatabaseQueue.h"
#include "core/JournalReader.h"
#include "screens/DailyLogView.h"

#include <QCoro/QCoroTask>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

namespace {

const QString yesterday = QStringLiteral("2026-03-03");
const QString today = QStringLiteral("2026-03-04");

DailyLog logOf(const QString& day, const QStringList& texts, std::optional<QDateTime> confirmedAt = std::nullopt)
{
    DailyLog log { day, {}, confirmedAt };
    for (const QString& text : texts)
        log.items.append(LogItem::make(text, ItemStatuses::guess(text)));
    return log;
}

} // namespace

// The daily-log editor against a real (in-memory) store: loading and drafting, statuses that follow
// the text, saving with the changed-elsewhere rule, redrafts, confirmation and the AI actions.
class DailyLogEditorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DailyLogFixture> f;
    std::optional<ZoneGuard> zone;

    // A past day with two notes, so its draft has two lines.
    void recordYesterday()
    {
        f->store->append({ DailyLogFixture::note(DailyLogFixture::at(2026, 3, 3, 10), QStringLiteral("결제 화면 QA")),
            DailyLogFixture::note(DailyLogFixture::at(2026, 3, 3, 11), QStringLiteral("배포 준비")) });
    }

    // From now on the journal refuses the day's logs' `when` ("INSERT", "UPDATE") as a lock does.
    void refuse(const QString& when)
    {
        f->store->db().write([&when](QSqlDatabase& db) {
            DatabaseQueue::run(db,
                QStringLiteral("CREATE TRIGGER refuse BEFORE %1 ON daily_log BEGIN SELECT RAISE(ABORT, "
                               "'database is locked'); END")
                    .arg(when));
        });
    }

    // Yesterday's stored log, confirmed, with one line in a status this version does not know.
    void storeUnreadable()
    {
        f->store->db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db, QStringLiteral("INSERT INTO daily_log (day, items, confirmedAt) VALUES (?, ?, ?)"),
                { yesterday,
                    QStringLiteral(R"([{"id":"{6f1c3c55-2f57-4f3e-9a53-64c0d1d8f2a2}","text":"다른 판의 줄",)"
                                   R"("status":"Done"}])"),
                    QStringLiteral("2026-03-03 09:00:00.000") });
        });
    }

    // Yesterday's stored log, confirmed, with one line this version reads and one in a status it
    // does not know; returns the row's lines as stored.
    QString storeHalfReadable()
    {
        const QString items = QStringLiteral(
            R"([{"id":"{6f1c3c55-2f57-4f3e-9a53-64c0d1d8f2a1}","text":"Tallybar stored line","status":"done"},)"
            R"({"id":"{6f1c3c55-2f57-4f3e-9a53-64c0d1d8f2a2}","text":"다른 판의 줄","status":"blocked"}])");
        f->store->db().write([&items](QSqlDatabase& db) {
            DatabaseQueue::run(db, QStringLiteral("INSERT INTO daily_log (day, items, confirmedAt) VALUES (?, ?, ?)"),
                { yesterday, items, QStringLiteral("2026-03-03 09:00:00.000") });
        });
        return items;
    }

    QString storedItems(const QString& day)
    {
        return f->store->db().read([&day](QSqlDatabase& db) {
            auto query = DatabaseQueue::run(db, QStringLiteral("SELECT items FROM daily_log WHERE day = ?"), { day });
            return query.next() ? query.value(0).toString() : QString();
        });
    }

    // Types into a line and saves, as the views do after every change.
    static void type(DailyLogEditor& editor, int line, const QString& text)
    {
        editor.setText(editor.log().items.at(line).id, text);
        editor.save();
    }

private Q_SLOTS:
    void initTestCase() { zone.emplace("Asia/Seoul"); }
    void cleanupTestCase() { zone.reset(); }
    void init() { f = std::make_unique<DailyLogFixture>(); }
    void cleanup() { f.reset(); }

    void draftIsStoredOnlyOnceEdited()
    {
        recordYesterday();
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3, 15));
        QCOMPARE(editor->day(), QDateTime(QDate(2026, 3, 3), QTime(0, 0), QTimeZone::systemTimeZone()));
        QCOMPARE(textsOf(editor->log().items), (QStringList { "결제 화면 QA", "배포 준비" }));
        editor->save();
        QVERIFY(!f->storedLog(yesterday));

        type(*editor, 1, QStringLiteral("배포 준비 완료"));
        QCOMPARE(f->storedLog(yesterday), editor->log());
        QCOMPARE(editor->error(), std::nullopt);
    }

    void statusFollowsTextUntilPicked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ItemStatus>("status");
        QTest::addColumn<std::optional<ItemStatus>>("picked");
        QTest::addColumn<bool>("together");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<ItemStatus>("expected");

        const std::optional<ItemStatus> none;
        QTest::newRow("keyword status follows")
            << "API 문서 정리" << ItemStatus::done << none << false << "API 문서 정리 진행" << ItemStatus::inProgress;
        QTest::newRow("follows back to done")
            << "배포 대기" << ItemStatus::issue << none << false << "배포 완료" << ItemStatus::done;
        QTest::newRow("empty new line") << "" << ItemStatus::done << none << false << "배포 지연" << ItemStatus::issue;
        QTest::newRow("picked status stays") << "API 문서 정리" << ItemStatus::done << std::optional(ItemStatus::issue)
                                             << false << "API 문서 정리 진행" << ItemStatus::issue;
        QTest::newRow("text and status together")
            << "API 문서 정리" << ItemStatus::done << std::optional(ItemStatus::nextWeek) << true << "배포 지연"
            << ItemStatus::nextWeek;
    }

    void statusFollowsTextUntilPicked()
    {
        QFETCH(QString, text);
        QFETCH(ItemStatus, status);
        QFETCH(std::optional<ItemStatus>, picked);
        QFETCH(bool, together);
        QFETCH(QString, typed);
        QFETCH(ItemStatus, expected);

        f->store->save(DailyLog { yesterday, { LogItem::make(text, status) }, std::nullopt });
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        const QUuid id = editor->log().items.at(0).id;
        DailyLog next = editor->log();
        if (picked && !together) {
            editor->setStatus(id, *picked);
            next = editor->log();
        }
        next.items[0].text = typed;
        if (picked && together)
            next.items[0].status = *picked;
        editor->setLog(next);
        QCOMPARE(editor->log().items.at(0).status, expected);
        // Further words without a keyword keep what the line has now.
        editor->setText(id, typed + QStringLiteral(" 및 정리"));
        QCOMPARE(editor->log().items.at(0).status, expected);
    }

    void addedAndRemovedLines()
    {
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        editor->addItem();
        editor->addItem();
        QCOMPARE(editor->log().items.size(), 2);
        const LogItem added = editor->log().items.at(0);
        QCOMPARE(added.text, QString());
        QCOMPARE(added.status, ItemStatus::done);
        editor->setText(added.id, QStringLiteral("배포 지연"));
        QCOMPARE(editor->log().items.at(0).status, ItemStatus::issue);

        editor->remove(QUuid::createUuid());
        QCOMPARE(editor->log().items.size(), 2);
        editor->remove(added.id);
        QCOMPARE(editor->log().items.size(), 1);
        QVERIFY(editor->log().items.at(0).id != added.id);
    }

    // Two editors on one day (the daily page and the popover) share nothing but the store: each
    // takes the other's lines the moment they are written, and never writes over a change it did
    // not hear of.
    void changedElsewhereIsAdoptedNotOverwritten()
    {
        recordYesterday();
        auto page = f->editor(DailyLogFixture::at(2026, 3, 3));
        auto popover = f->editor(DailyLogFixture::at(2026, 3, 3));

        type(*page, 0, QStringLiteral("결제 화면 QA 완료"));
        const DailyLog written = page->log();
        QCOMPARE(f->storedLog(yesterday), written);
        QCOMPARE(popover->log(), written);

        QSignalSpy errors(popover.get(), &DailyLogEditor::errorChanged);
        type(*popover, 1, QStringLiteral("배포 준비 끝"));
        QCOMPARE(f->storedLog(yesterday), popover->log());
        QCOMPARE(popover->log().items.at(0).text, QStringLiteral("결제 화면 QA 완료"));
        QCOMPARE(page->log(), popover->log());
        QCOMPARE(errors.count(), 0);

        // A change nobody announced (another program on the same file) is adopted, not overwritten.
        DailyLog other = popover->log();
        other.items[1].text = QStringLiteral("다른 곳에서 고침");
        {
            const QSignalBlocker quiet(&f->store->changes());
            f->store->save(other);
        }
        type(*popover, 0, QStringLiteral("방금 친 글"));
        QCOMPARE(popover->log(), other);
        QCOMPARE(popover->error(), DailyLogEditor::changedElsewhereMessage);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(f->storedLog(yesterday), other);

        // Its next change is its own again.
        type(*popover, 1, QStringLiteral("배포 준비 끝"));
        QCOMPARE(f->storedLog(yesterday), popover->log());
        QCOMPARE(popover->error(), std::nullopt);

        // The page missed the unannounced change but took the popover's next save at once.
        QCOMPARE(page->log(), popover->log());
        QCOMPARE(page->error(), std::nullopt);
    }

    void reloadChangesNothingWithoutAChangeElsewhere()
    {
        recordYesterday();
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        editor->setText(editor->log().items.at(0).id, QStringLiteral("고친 줄"));
        const DailyLog edited = editor->log();
        editor->reloadIfChangedElsewhere(); // nothing stored
        QCOMPARE(editor->log(), edited);
        editor->save();
        editor->setText(editor->log().items.at(0).id, QStringLiteral("또 고친 줄"));
        editor->reloadIfChangedElsewhere(); // stored equals what it wrote
        QCOMPARE(textsOf(editor->log().items).value(0), QStringLiteral("또 고친 줄"));
    }

    void storedLogDeletedElsewhereIsWrittenAgain()
    {
        recordYesterday();
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        type(*editor, 0, QStringLiteral("하나"));
        f->store->db().write([](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("DELETE FROM daily_log")); });
        type(*editor, 0, QStringLiteral("둘"));
        QCOMPARE(f->storedLog(yesterday), editor->log());
    }

    void failedWriteKeepsTheEditsAndRetries()
    {
        recordYesterday();
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        f->store->db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db,
                QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON daily_log BEGIN SELECT RAISE(ABORT, 'disk "
                               "full'); END"));
        });
        type(*editor, 0, QStringLiteral("못 쓰는 줄"));
        QVERIFY(editor->error().has_value());
        QVERIFY(editor->error()->startsWith(QStringLiteral("저장하지 못했습니다: ")));
        QCOMPARE(textsOf(editor->log().items).value(0), QStringLiteral("못 쓰는 줄"));
        QCOMPARE(editor->synced(), std::nullopt);
        QVERIFY(!f->storedLog(yesterday));

        f->store->db().write([](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER refuse")); });
        type(*editor, 1, QStringLiteral("다시 쓰는 줄"));
        QCOMPARE(f->storedLog(yesterday), editor->log());
        QCOMPARE(editor->error(), std::nullopt);
    }

    // Typing a line back to its loaded text after that edit was stored must store it again: the
    // store would otherwise keep the edit the user took back.
    void editTypedBackIsStored_data()
    {
        QTest::addColumn<bool>("storedBefore");
        QTest::newRow("stored log") << true;
        QTest::newRow("draft") << false;
    }

    void editTypedBackIsStored()
    {
        QFETCH(bool, storedBefore);
        recordYesterday();
        if (storedBefore)
            f->store->save(logOf(yesterday, { "결제 화면 QA", "배포 준비" }));
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        const DailyLog loaded = editor->log();
        type(*editor, 0, QStringLiteral("결제 화면 QA 완료"));
        QCOMPARE(f->storedLog(yesterday), editor->log());
        type(*editor, 0, QStringLiteral("결제 화면 QA"));
        QCOMPARE(editor->log(), loaded);
        QCOMPARE(f->storedLog(yesterday), loaded);
    }

    void confirmDropsBlankLines_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("mixed") << QStringList { "회의록 정리", "", "  ", "\t", "\u3000", "\n", "배포" }
                               << QStringList { "회의록 정리", "\n", "배포" };
        QTest::newRow("all blank") << QStringList { "", " ", "\t " } << QStringList {};
    }

    void confirmDropsBlankLines()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, kept);
        f->store->save(logOf(yesterday, texts));
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        editor->confirm();
        QCOMPARE(textsOf(editor->log().items), kept);
        QCOMPARE(editor->log().confirmedAt, std::optional(f->now));
        QCOMPARE(f->storedLog(yesterday), editor->log());

        // Confirming again moves the time.
        f->now = f->now.addSecs(90);
        editor->confirm();
        QCOMPARE(f->storedLog(yesterday)->confirmedAt, std::optional(f->now));
        QCOMPARE(editor->error(), std::nullopt);
    }

    // What the journal does not take is never shown as saved: a confirmation stays undone, typed
    // lines stay on the page marked as not saved, and both go in once the journal takes them, as a
    // closed journal opening late or another program's lock going.
    void whatTheJournalDoesNotTakeIsNotShownAsSaved_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("the journal not open") << true;
        QTest::newRow("a write refused") << false;
    }

    void whatTheJournalDoesNotTakeIsNotShownAsSaved()
    {
        QFETCH(bool, closed);
        const QString lock = QStringLiteral("다른 프로그램이 기록 파일을 잠그고 있습니다");
        if (closed)
            f->startClosed(lock);
        else
            refuse(QStringLiteral("INSERT"));
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        if (closed)
            QCOMPARE(editor->readFailure(), std::optional(lock)); // not an empty day
        editor->addItem();
        type(*editor, 0, QStringLiteral("잠긴 동안 쓴 줄"));
        editor->confirm();
        QCOMPARE(editor->log().confirmedAt, std::nullopt);
        QVERIFY2(editor->error().value_or(QString()).startsWith(QStringLiteral("저장하지 못했습니다: ")),
            qPrintable(editor->error().value_or(QString())));
        QCOMPARE(editor->synced(), std::nullopt);
        QCOMPARE(textsOf(editor->log().items), QStringList { QStringLiteral("잠긴 동안 쓴 줄") });
        QVERIFY(!f->storedLog(yesterday));

        if (closed) {
            QVERIFY(f->openJournal());
        } else {
            f->store->db().write(
                [](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER refuse")); });
        }
        QTRY_VERIFY_WITH_TIMEOUT(f->storedLog(yesterday).has_value(), JournalEdits::retryMs * 2);
        QCOMPARE(textsOf(f->storedLog(yesterday)->items), QStringList { QStringLiteral("잠긴 동안 쓴 줄") });
        QCOMPARE(editor->error(), std::nullopt);
        editor->confirm();
        QVERIFY(f->storedLog(yesterday)->confirmedAt.has_value());
    }

    // Lines the journal does not take wait below the pages: an editor made anew for the day (the
    // page left and opened again, the popover reopened, a window released) shows them, still
    // marked as not saved, and they go in once the journal takes them, though no editor is left.
    void waitingLinesOutliveTheirEditor()
    {
        refuse(QStringLiteral("INSERT"));
        auto page = f->editor(f->now);
        QTRY_VERIFY(!page->loading());
        page->addItem();
        type(*page, page->log().items.size() - 1, QStringLiteral("페이지에서 쓴 줄"));
        QVERIFY(page->waiting());
        page.reset(); // the page left

        auto popover = f->editor(f->now);
        QTRY_VERIFY(!popover->loading());
        QVERIFY(popover->waiting());
        QVERIFY(textsOf(popover->log().items).contains(QStringLiteral("페이지에서 쓴 줄")));
        QVERIFY(popover->error().value_or(QString()).startsWith(QStringLiteral("저장하지 못했습니다: ")));
        popover->addItem();
        type(*popover, popover->log().items.size() - 1, QStringLiteral("메뉴에서 쓴 줄"));
        // Both editors of the day show one copy.
        auto again = f->editor(f->now);
        QTRY_VERIFY(!again->loading());
        QCOMPARE(again->log(), popover->log());
        again.reset();
        popover.reset();

        f->store->db().write([](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER refuse")); });
        QTRY_VERIFY_WITH_TIMEOUT(f->storedLog(today).has_value(), JournalEdits::retryMs * 2);
        const QStringList stored = textsOf(f->storedLog(today)->items);
        QVERIFY(stored.contains(QStringLiteral("페이지에서 쓴 줄")));
        QVERIFY(stored.contains(QStringLiteral("메뉴에서 쓴 줄")));
        QVERIFY(!f->capture->edits().log(today));
    }

    // Lines typed while the journal could not be opened go in after the day's stored log when it
    // opens: nothing is thrown away, and the page says the two were put together.
    void linesTypedWhileClosedJoinTheStoredLog()
    {
        const QDateTime morning = DailyLogFixture::at(2026, 3, 4, 9);
        f->startClosed(QStringLiteral("다른 프로그램이 기록 파일을 잠그고 있습니다"));
        f->store->save(logOf(today, { QStringLiteral("아침에 확정한 줄") }, morning));
        auto editor = f->editor(f->now);
        QTRY_VERIFY(!editor->loading());
        editor->addItem();
        type(*editor, editor->log().items.size() - 1, QStringLiteral("잠긴 동안 쓴 줄"));
        QVERIFY(editor->waiting());
        QVERIFY(f->openJournal());
        QTRY_VERIFY(!editor->waiting());
        const auto stored = f->storedLog(today);
        QVERIFY(stored.has_value());
        QCOMPARE(textsOf(stored->items),
            (QStringList { QStringLiteral("아침에 확정한 줄"), QStringLiteral("잠긴 동안 쓴 줄") }));
        QCOMPARE(stored->confirmedAt, std::optional(morning));
        QCOMPARE(editor->error(), std::optional(DailyLogEditor::mergedMessage));
        QTRY_COMPARE(textsOf(editor->log().items), textsOf(stored->items));
    }

    // 다시 읽기 on a day that could not be read because the journal could not be opened tries the
    // journal at once, not when its wait ends (the test's clock stands still, so that never comes).
    void readAgainOpensAClosedJournalAtOnce()
    {
        f->startClosed(QStringLiteral("다른 프로그램이 기록 파일을 잠그고 있습니다"));
        auto editor = f->editor(f->now);
        QTRY_VERIFY(!editor->loading());
        QVERIFY(editor->readFailure().has_value());
        editor->readAgain();
        QTRY_VERIFY_WITH_TIMEOUT(f->capture->store().has_value(), 20000);
    }

    // Lines that wait while the day's stored log changes elsewhere (another program, an older copy
    // of the journal put back) go in after it rather than being dropped, and the page says so: the
    // open page at once, or, when the merge comes while no page of the day is open (what waited at
    // a quit goes in at the next start), the page that opens the day next, once.
    void waitingLinesJoinALogChangedMeanwhile_data()
    {
        QTest::addColumn<bool>("pageOpen");
        QTest::newRow("the page open") << true;
        QTest::newRow("no page open") << false;
    }

    void waitingLinesJoinALogChangedMeanwhile()
    {
        QFETCH(bool, pageOpen);
        const QDateTime morning = DailyLogFixture::at(2026, 3, 4, 9);
        f->store->save(logOf(today, { QStringLiteral("아침 줄 A") }, morning));
        refuse(QStringLiteral("UPDATE"));
        auto editor = f->editor(f->now);
        QTRY_VERIFY(!editor->loading());
        editor->addItem();
        type(*editor, 1, QStringLiteral("잠긴 동안 쓴 줄 B"));
        QVERIFY(editor->waiting());
        if (!pageOpen)
            editor.reset();

        f->store->db().write([](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER refuse")); });
        f->store->save(logOf(today, { QStringLiteral("다른 곳에서 쓴 줄") }));
        QTRY_VERIFY_WITH_TIMEOUT(!f->capture->edits().log(today), JournalEdits::retryMs * 2);
        const QStringList both { QStringLiteral("다른 곳에서 쓴 줄"), QStringLiteral("잠긴 동안 쓴 줄 B") };
        QCOMPARE(textsOf(f->storedLog(today)->items), both);
        if (!pageOpen) {
            editor = f->editor(f->now);
            QTRY_VERIFY(!editor->loading());
        }
        QVERIFY(!editor->waiting());
        QCOMPARE(editor->error(), std::optional(DailyLogEditor::mergedMessage));
        QCOMPARE(textsOf(editor->log().items), both);
        // Said of its day alone: not of the day before, nor again on coming back.
        editor->go(-1);
        QTRY_VERIFY(!editor->loading());
        QCOMPARE(editor->error(), std::nullopt);
        editor->go(1);
        QTRY_VERIFY(!editor->loading());
        QCOMPARE(editor->error(), std::nullopt);
        // Said once: a page opened after it does not say it again.
        editor.reset();
        auto later = f->editor(f->now);
        QTRY_VERIFY(!later->loading());
        QCOMPARE(later->error(), std::nullopt);
    }

    // A line the user edited while the journal took nothing, and that was changed elsewhere
    // meanwhile, stays twice after the merge, each copy a line of its own: deleting or editing one
    // leaves the other as it is, and the journal holds what the page shows. Without the change
    // elsewhere the edit simply goes in.
    void aLineEditedOnBothSidesStaysTwiceEachALineOfItsOwn_data()
    {
        QTest::addColumn<bool>("changedElsewhere");
        QTest::newRow("changed elsewhere meanwhile") << true;
        QTest::newRow("not changed elsewhere") << false;
    }

    void aLineEditedOnBothSidesStaysTwiceEachALineOfItsOwn()
    {
        QFETCH(bool, changedElsewhere);
        const QDateTime morning = DailyLogFixture::at(2026, 3, 4, 9);
        const DailyLog confirmed = logOf(today, { QStringLiteral("줄 A") }, morning);
        f->store->save(confirmed);
        refuse(QStringLiteral("UPDATE"));
        auto editor = f->editor(f->now);
        QTRY_VERIFY(!editor->loading());
        type(*editor, 0, QStringLiteral("여기서 고친 줄 A"));
        editor->addItem();
        type(*editor, 1, QStringLiteral("여기서 쓴 줄 B"));
        QVERIFY(editor->waiting());
        editor.reset();

        f->store->db().write([](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER refuse")); });
        QStringList expected { QStringLiteral("여기서 고친 줄 A"), QStringLiteral("여기서 쓴 줄 B") };
        if (changedElsewhere) {
            DailyLog elsewhere = confirmed;
            elsewhere.items[0].text = QStringLiteral("다른 곳에서 고친 줄 A");
            f->store->save(elsewhere);
            expected.prepend(elsewhere.items[0].text);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f->capture->edits().log(today), JournalEdits::retryMs * 2);
        const auto idsOf = [](const DailyLog& log) {
            QSet<QUuid> ids;
            for (const auto& item : log.items)
                ids.insert(item.id);
            return ids;
        };
        const DailyLog merged = *f->storedLog(today);
        QCOMPARE(textsOf(merged.items), expected);
        QCOMPARE(idsOf(merged).size(), merged.items.size());

        editor = f->editor(f->now);
        QTRY_VERIFY(!editor->loading());
        QCOMPARE(editor->log(), merged);
        // The user's copy of A: typing in it, then deleting it, touches no other line.
        const qsizetype mine = expected.indexOf(QStringLiteral("여기서 고친 줄 A"));
        type(*editor, mine, QStringLiteral("또 고친 줄 A"));
        expected[mine] = QStringLiteral("또 고친 줄 A");
        QCOMPARE(textsOf(editor->log().items), expected);
        QCOMPARE(textsOf(f->storedLog(today)->items), expected);
        editor->remove(editor->log().items.at(mine).id);
        QVERIFY(editor->save());
        expected.removeAt(mine);
        QCOMPARE(textsOf(editor->log().items), expected);
        editor.reset();
        const DailyLog kept = *f->storedLog(today);
        QCOMPARE(textsOf(kept.items), expected);
        QCOMPARE(kept.confirmedAt, std::optional(morning));
    }

    // A stored log that already holds one id on two lines (an earlier version's merge) loses no
    // line when one of them is deleted or edited: each is a line of its own on the page, and the
    // day is not written until the user changes it.
    void aStoredLogWithOneIdTwiceLosesNoLine()
    {
        DailyLog twice = logOf(yesterday,
            { QStringLiteral("다른 곳에서 고친 줄"), QStringLiteral("여기서 고친 줄"), QStringLiteral("다른 줄") },
            DailyLogFixture::at(2026, 3, 3, 18));
        twice.items[1].id = twice.items[0].id;
        f->store->save(twice);
        QSignalSpy saves(&f->store->changes(), &JournalChanges::dailyLogSaved);
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        QTRY_VERIFY(!editor->loading());
        QCOMPARE(textsOf(editor->log().items), textsOf(twice.items));
        QVERIFY(editor->log().items[0].id != editor->log().items[1].id);
        QVERIFY(editor->save());
        QCOMPARE(saves.size(), 0);
        // The same ids at the next opening: a page and the popover name the same lines.
        QCOMPARE(f->editor(DailyLogFixture::at(2026, 3, 3))->log(), editor->log());

        type(*editor, 0, QStringLiteral("고친 첫 줄"));
        QCOMPARE(textsOf(editor->log().items),
            (QStringList {
                QStringLiteral("고친 첫 줄"), QStringLiteral("여기서 고친 줄"), QStringLiteral("다른 줄") }));
        editor->remove(editor->log().items.at(1).id);
        QVERIFY(editor->save());
        const QStringList left { QStringLiteral("고친 첫 줄"), QStringLiteral("다른 줄") };
        QCOMPARE(textsOf(editor->log().items), left);
        QCOMPARE(textsOf(f->storedLog(yesterday)->items), left);
    }

    // A stored log this version cannot read (one status another version wrote) is not an empty
    // day: the page says it could not be read, and what is typed there is never saved over it.
    void anUnreadableLogIsNeverWrittenOver()
    {
        const QString row = QStringLiteral(
            R"([{"id":"{6f1c3c55-2f57-4f3e-9a53-64c0d1d8f2a1}","text":"읽을 수 있는 줄","status":"done"},)"
            R"({"id":"{6f1c3c55-2f57-4f3e-9a53-64c0d1d8f2a2}","text":"다른 판의 줄","status":"Done"}])");
        const auto items = [this] {
            return f->store->db().read([](QSqlDatabase& db) {
                auto query = DatabaseQueue::run(
                    db, QStringLiteral("SELECT items || confirmedAt FROM daily_log WHERE day = ?"), { yesterday });
                return query.next() ? query.value(0).toString() : QString();
            });
        };
        f->store->db().write([&row](QSqlDatabase& db) {
            DatabaseQueue::run(db, QStringLiteral("INSERT INTO daily_log (day, items, confirmedAt) VALUES (?, ?, ?)"),
                { yesterday, row, QStringLiteral("2026-03-03 09:00:00.000") });
        });
        const QString before = items();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be read")));
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        QTRY_VERIFY(!editor->loading());
        QVERIFY2(editor->readFailure().value_or(QString()).startsWith(QStringLiteral("저장된 업무일지의 줄 1개")),
            qPrintable(editor->readFailure().value_or(QString())));
        editor->addItem();
        type(*editor, 0, QStringLiteral("새로 쓴 줄"));
        QCOMPARE(editor->error(), std::optional(DailyLogEditor::notSavedOverMessage));
        editor->confirm();
        QCOMPARE(items(), before);
        QVERIFY(editor->readFailure().has_value());
    }

    // Lines typed, and 확정 pressed, on a day whose stored log cannot be read are never written
    // over it and never dropped: they wait below the pages as refused lines do, shown by an editor
    // made anew for the day (the page left and opened again, the popover) with why they wait, and
    // go in after the stored lines once that log can be read, or in its place when the user
    // chooses theirs.
    void linesTypedOnAnUnreadableDayWait_data()
    {
        QTest::addColumn<bool>("mended");
        QTest::newRow("the stored log mended elsewhere") << true;
        QTest::newRow("the user keeps theirs") << false;
    }

    void linesTypedOnAnUnreadableDayWait()
    {
        QFETCH(bool, mended);
        storeUnreadable();
        const auto row = [this] {
            return f->store->db().read([](QSqlDatabase& db) {
                auto query = DatabaseQueue::run(
                    db, QStringLiteral("SELECT items FROM daily_log WHERE day = ?"), { yesterday });
                return query.next() ? query.value(0).toString() : QString();
            });
        };
        const QString before = row();
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        QTRY_VERIFY(!editor->loading());
        QCOMPARE(editor->readFailure(),
            std::optional(DailyLogEditor::unreadableLogMessageFor({ QStringLiteral("다른 판의 줄") })));
        editor->addItem();
        type(*editor, 0, QStringLiteral("새로 쓴 줄"));
        f->now = f->now.addSecs(60);
        editor->confirm();
        QVERIFY(editor->waiting());
        QCOMPARE(editor->confirmWaits(), std::optional(f->now));
        QCOMPARE(editor->error(), std::optional(DailyLogEditor::notSavedOverMessage));
        const auto held = f->capture->edits().log(yesterday);
        QVERIFY(held.has_value());
        QCOMPARE(textsOf(held->log.items), QStringList { QStringLiteral("새로 쓴 줄") });
        editor.reset();

        // Tried again and again, never written over.
        QTRY_VERIFY_WITH_TIMEOUT(f->capture->edits().waiting().unreadable(yesterday), JournalEdits::retryMs * 2);
        QCOMPARE(row(), before);
        editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        QTRY_VERIFY(!editor->loading());
        QCOMPARE(textsOf(editor->log().items), QStringList { QStringLiteral("새로 쓴 줄") });
        QVERIFY(editor->waiting());
        QVERIFY(editor->logUnreadable());
        QCOMPARE(editor->error(), std::optional(DailyLogEditor::notSavedOverMessage));
        QCOMPARE(editor->readFailure(),
            std::optional(DailyLogEditor::unreadableLogMessageFor({ QStringLiteral("다른 판의 줄") })));

        QStringList expected { QStringLiteral("새로 쓴 줄") };
        if (mended) {
            f->store->save(logOf(yesterday, { QStringLiteral("다른 판의 줄") }, DailyLogFixture::at(2026, 3, 3, 18)));
            expected.prepend(QStringLiteral("다른 판의 줄"));
        } else {
            editor->keepMine();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!editor->waiting(), JournalEdits::retryMs * 2);
        const auto stored = f->storedLog(yesterday);
        QVERIFY(stored.has_value());
        QCOMPARE(textsOf(stored->items), expected);
        QCOMPARE(stored->confirmedAt, std::optional(f->now));
        QCOMPARE(editor->log(), *stored);
        QVERIFY(!editor->logUnreadable());
        QCOMPARE(editor->readFailure(), std::nullopt);
        QCOMPARE(editor->error(),
            std::optional(mended ? DailyLogEditor::mergedMessage : DailyLogEditor::replacedMessage(QString())));
    }

    // On a day whose stored log cannot be read whole, the page shows the lines it can read and
    // says which it cannot. Nothing typed (an empty 확정, a line added and removed) is nothing to
    // replace that log with: nothing waits, and the choice is not offered. Lines typed replace it
    // only when the user chooses so, with the stored lines the page showed kept among them.
    void replacingKeepsWhatThePageShowed_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("an empty 확정") << QStringLiteral("confirm");
        QTest::newRow("a line added and removed") << QStringLiteral("removed");
        QTest::newRow("a line typed") << QStringLiteral("typed");
    }

    void replacingKeepsWhatThePageShowed()
    {
        QFETCH(QString, what);
        const QString before = storeHalfReadable();
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        QTRY_VERIFY(!editor->loading());
        QCOMPARE(textsOf(editor->log().items), QStringList { QStringLiteral("Tallybar stored line") });
        QVERIFY(editor->logUnreadable());
        QVERIFY2(editor->readFailure().value_or(QString()).contains(QStringLiteral("“다른 판의 줄”")),
            qPrintable(editor->readFailure().value_or(QString())));
        if (what == QStringLiteral("confirm")) {
            editor->confirm();
            QCOMPARE(editor->error(), std::optional(DailyLogEditor::notConfirmedOverMessage));
            QVERIFY(!editor->log().confirmedAt);
        } else {
            editor->addItem();
            type(*editor, 1, QStringLiteral("새로 쓴 줄"));
            QVERIFY(editor->waiting());
            if (what == QStringLiteral("removed")) {
                editor->remove(editor->log().items.at(1).id);
                QVERIFY(editor->save());
                QCOMPARE(editor->error(), std::nullopt);
            }
        }
        QCOMPARE(editor->replaceOffered(), what == QStringLiteral("typed"));
        editor->keepMine();
        if (what != QStringLiteral("typed")) {
            QVERIFY(!editor->waiting());
            QCOMPARE(storedItems(yesterday), before);
            return;
        }
        QTRY_VERIFY(!editor->waiting());
        QCOMPARE(textsOf(f->storedLog(yesterday)->items),
            (QStringList { QStringLiteral("Tallybar stored line"), QStringLiteral("새로 쓴 줄") }));
        // A journal in memory keeps nothing aside; one in a file does (WaitingEditsTest).
        QCOMPARE(editor->error(), std::optional(DailyLogEditor::replacedMessage(QString())));
        QVERIFY(editor->errorIsNotice());
        QVERIFY(!editor->logUnreadable());
    }

    // The choice made while the journal refuses writes waits, said so with why (the lock) and as a
    // replacement, not offered again; carried out over the row the page read alone: a row another
    // version wrote meanwhile stays, and the choice is asked again over it.
    void aChoiceHoldsForTheRowThePageRead()
    {
        storeHalfReadable();
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        QTRY_VERIFY(!editor->loading());
        editor->addItem();
        type(*editor, 1, QStringLiteral("새로 쓴 줄"));
        refuse(QStringLiteral("UPDATE"));
        QVERIFY(editor->replaceOffered());
        editor->keepMine();
        QVERIFY(editor->waiting());
        const QString reason = f->capture->edits().waiting().reason();
        QVERIFY(!reason.isEmpty());
        QCOMPARE(editor->error(), std::optional(DailyLogEditor::replacingMessage(reason, false)));
        QVERIFY2(editor->error()->contains(QStringLiteral("대신")), qPrintable(*editor->error()));
        QVERIFY(!editor->replaceOffered());

        const QString other = QStringLiteral(
            R"([{"id":"{6f1c3c55-2f57-4f3e-9a53-64c0d1d8f2a3}","text":"그사이 다른 판이 쓴 줄","status":"later"}])");
        f->store->db().write([&other](QSqlDatabase& db) {
            DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER refuse"));
            DatabaseQueue::run(
                db, QStringLiteral("UPDATE daily_log SET items = ? WHERE day = ?"), { other, yesterday });
        });
        f->capture->edits().retry();
        QCOMPARE(storedItems(yesterday), other);
        QVERIFY(editor->waiting());
        QCOMPARE(editor->error(), std::optional(DailyLogEditor::rewrittenMessage));
        QVERIFY(editor->readFailure().value_or(QString()).contains(QStringLiteral("그사이 다른 판이 쓴 줄")));
        QVERIFY(editor->replaceOffered());

        editor->keepMine();
        QVERIFY(!editor->waiting());
        QCOMPARE(textsOf(f->storedLog(yesterday)->items),
            (QStringList { QStringLiteral("Tallybar stored line"), QStringLiteral("새로 쓴 줄") }));
    }

    // Everything deleted while a day's draft is shown, or while it is read: the day is drafted
    // again from what is left, and 확정 stores none of the deleted records.
    void aDeletionDraftsTheDayAgain_data()
    {
        QTest::addColumn<bool>("whileReading");
        QTest::newRow("read before the deletion") << false;
        QTest::newRow("read while it runs") << true;
    }

    void aDeletionDraftsTheDayAgain()
    {
        QFETCH(bool, whileReading);
        f->store = EventStore::open(f->folder.filePath(QStringLiteral("journal.sqlite")));
        recordYesterday();
        f->start();
        std::unique_ptr<DailyLogEditor> editor;
        if (!whileReading) {
            editor = f->editor(DailyLogFixture::at(2026, 3, 3));
            QTRY_VERIFY(!editor->loading());
            QCOMPARE(textsOf(editor->log().items), (QStringList { "결제 화면 QA", "배포 준비" }));
        }
        auto deleting = f->capture->deleteAllData();
        if (whileReading)
            editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        QVERIFY(!QCoro::waitFor(std::move(deleting)).error);
        QTRY_VERIFY(!editor->loading() && editor->log().items.isEmpty());
        editor->confirm();
        const auto stored = f->storedLog(yesterday);
        QVERIFY(!stored || stored->items.isEmpty());
    }

    // "다시 확정" while writes are refused never shows the lines as confirmed; the confirmation
    // waits with them and is carried out, at the time it was pressed, when they go in.
    void aConfirmationWaitsWithItsLines()
    {
        const QDateTime evening = DailyLogFixture::at(2026, 3, 4, 21, 58);
        f->store->save(logOf(today, { QStringLiteral("첫 줄") }, evening));
        refuse(QStringLiteral("UPDATE"));
        auto editor = f->editor(f->now);
        QTRY_VERIFY(!editor->loading());
        editor->addItem();
        type(*editor, 1, QStringLiteral("둘째 줄"));
        f->now = DailyLogFixture::at(2026, 3, 4, 22, 10);
        editor->confirm();
        QVERIFY(editor->waiting());
        QCOMPARE(editor->confirmWaits(), std::optional(f->now));
        QCOMPARE(DailyLogView::meta(editor->log(), editor->waiting(), editor->confirmWaits().has_value()),
            QStringLiteral("확정 전 · 2줄 · 저장되면 확정됩니다"));
        QCOMPARE(f->storedLog(today)->items.size(), 1);

        f->store->db().write([](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER refuse")); });
        QTRY_VERIFY_WITH_TIMEOUT(!editor->waiting(), JournalEdits::retryMs * 2);
        QCOMPARE(f->storedLog(today)->items.size(), 2);
        QCOMPARE(f->storedLog(today)->confirmedAt, std::optional(f->now));
        QCOMPARE(editor->log().confirmedAt, std::optional(f->now));
    }

    // The day's meetings read after the page opened are drafted from, as long as nobody edited.
    void meetingsReadLaterAreDrafted()
    {
        f->start();
        f->capture->calendarSource().fixed = QList<ActivityEvent> {};
        auto editor = f->editor(f->now);
        QTRY_VERIFY(!editor->loading());
        QVERIFY(editor->log().items.isEmpty());
        f->capture->calendarSource().fixed
            = QList<ActivityEvent> { { DailyLogFixture::at(2026, 3, 4, 10), DailyLogFixture::at(2026, 3, 4, 11),
                ActivityEvent::Kind::calendar, {}, {}, QStringLiteral("주간 회의"), {}, QStringLiteral("meeting-1") } };
        f->capture->tick();
        QTRY_VERIFY(!editor->log().items.isEmpty());
        QVERIFY(textsOf(editor->log().items).join(QString()).contains(QStringLiteral("주간 회의")));
        QVERIFY(!f->storedLog(today));
    }

    void goesByDaysButNeverIntoTheFuture()
    {
        auto editor = f->editor(f->now);
        QVERIFY(editor->isToday());
        const QDateTime today0 = editor->day();
        editor->go(1);
        QCOMPARE(editor->day(), today0);

        // Yesterday: the undo is gone, the messages stay.
        f->translator.latch.isOpen = true;
        editor->addItem();
        editor->setText(editor->log().items.at(0).id, QStringLiteral("[tallyday] Add menu bar app skeleton"));
        f->polisher.latch.isOpen = true;
        editor->polish();
        QVERIFY(editor->beforePolish());
        const auto message = editor->aiMessage();
        QVERIFY(message);
        recordYesterday();
        QSignalSpy days(editor.get(), &DailyLogEditor::dayChanged);
        editor->go(-1);
        QCOMPARE(days.count(), 1);
        QCOMPARE(editor->log().day, yesterday);
        QCOMPARE(editor->day(), today0.addDays(-1));
        QVERIFY(!editor->isToday());
        QCOMPARE(editor->beforePolish(), std::nullopt);
        QCOMPARE(editor->aiMessage(), message);
        QCOMPARE(textsOf(editor->log().items), (QStringList { "결제 화면 QA", "배포 준비" }));
        editor->go(1);
        QCOMPARE(editor->log().day, today);
    }

    // A past day without a log waits for its events with an empty log that is never saved; the
    // answer for a day the user already left does not land on the day shown.
    void aPastDayWaitsForItsEvents()
    {
        recordYesterday();
        f->store->append({ DailyLogFixture::note(DailyLogFixture::at(2026, 3, 2, 10), QStringLiteral("월요일 회의")) });
        f->start();
        DayGates gates;
        const auto journal = gatedJournal(*f->capture, gates);
        DailyLogEditor editor(*f->capture, *journal, f->capture->edits(), f->now, f->environment());
        QVERIFY(!editor.loading());
        QSignalSpy loading(&editor, &DailyLogEditor::loadingChanged);

        editor.go(-1);
        QVERIFY(editor.loading());
        QCOMPARE(editor.log().day, yesterday);
        QVERIFY(editor.log().items.isEmpty());
        editor.save();
        QVERIFY(!f->storedLog(yesterday));
        QVERIFY(editor.redraftLosesEdits());

        editor.go(-1);
        gates.open(QDate(2026, 3, 2));
        QVERIFY(!editor.loading());
        QCOMPARE(textsOf(editor.log().items), QStringList { "월요일 회의" });
        gates.open(QDate(2026, 3, 3));
        QCOMPARE(editor.log().day, QStringLiteral("2026-03-02"));
        QCOMPARE(textsOf(editor.log().items), QStringList { "월요일 회의" });
        QVERIFY(!editor.loading());
        QVERIFY(!editor.redraftLosesEdits());
        QVERIFY(loading.size() >= 2);
        QVERIFY(!f->storedLog(yesterday));
    }

    // A log the other editor stores while the day is read wins over the draft still on its way.
    void aLogStoredWhileReadingWins()
    {
        recordYesterday();
        f->start();
        DayGates gates;
        const auto journal = gatedJournal(*f->capture, gates);
        DailyLogEditor editor(
            *f->capture, *journal, f->capture->edits(), DailyLogFixture::at(2026, 3, 3), f->environment());
        QVERIFY(editor.loading());
        f->store->save(logOf(yesterday, { "팝오버에서 적은 줄" }));
        QVERIFY(!editor.loading());
        gates.open(QDate(2026, 3, 3));
        QCOMPARE(textsOf(editor.log().items), QStringList { "팝오버에서 적은 줄" });
    }

    // A heavy day's draft takes longer than a frame: over a journal in a file it is made beside the
    // window, today's as well, the day showing that it loads meanwhile.
    void todaysDraftIsMadeInTheBackground()
    {
        f->store = EventStore::open(f->folder.filePath(QStringLiteral("journal.sqlite")));
        f->store->append({ DailyLogFixture::note(DailyLogFixture::at(2026, 3, 4, 9), QStringLiteral("결제 화면 QA")) });
        // The readers' workers are kept busy until the editor is seen loading: on a busy machine a
        // worker could otherwise finish the read before the window's thread looks.
        QSemaphore busy;
        QThreadPool* workers = JournalReader::workers();
        const int held = workers->maxThreadCount();
        for (int i = 0; i < held; ++i)
            workers->start([&busy] { busy.acquire(); });
        const auto releaseAll = [&] {
            busy.release(held);
            workers->waitForDone();
        };
        auto release = qScopeGuard(releaseAll);
        auto editor = f->editor(f->now);
        QVERIFY(editor->isToday());
        QVERIFY(editor->loading());
        QVERIFY(editor->log().items.isEmpty());
        release.dismiss();
        releaseAll();
        QTRY_VERIFY(!editor->loading());
        QCOMPARE(textsOf(editor->log().items), QStringList { "결제 화면 QA" });
        QVERIFY(!editor->redraftLosesEdits());
    }

    void redraftLosesEdits()
    {
        recordYesterday();
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        QVERIFY(!editor->redraftLosesEdits());
        editor->setStatus(editor->log().items.at(0).id, ItemStatus::issue);
        QVERIFY(!editor->redraftLosesEdits());
        editor->setText(editor->log().items.at(0).id, QStringLiteral("다른 말"));
        QVERIFY(editor->redraftLosesEdits());

        auto fresh = f->editor(DailyLogFixture::at(2026, 3, 3));
        fresh->confirm();
        QVERIFY(fresh->redraftLosesEdits());
    }

    // The git refresh runs first; a redraft whose log changed meanwhile is dropped.
    void redraftAfterTheRefresh_data()
    {
        QTest::addColumn<bool>("typeMeanwhile");
        QTest::newRow("untouched") << false;
        QTest::newRow("typing meanwhile") << true;
    }

    void redraftAfterTheRefresh()
    {
        QFETCH(bool, typeMeanwhile);
        recordYesterday();
        f->store->save(logOf(yesterday, { "직접 쓴 줄" }, DailyLogFixture::at(2026, 3, 3, 19)));
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        f->refreshLatch.isOpen = false;
        editor->redraft();
        QCOMPARE(f->refreshes, 1);
        QVERIFY(editor->log().confirmedAt);
        if (typeMeanwhile)
            editor->setText(editor->log().items.at(0).id, QStringLiteral("직접 쓴 줄 고침"));
        const DailyLog before = editor->log();
        f->refreshLatch.open();
        if (typeMeanwhile) {
            QCOMPARE(editor->log(), before);
        } else {
            QCOMPARE(textsOf(editor->log().items), (QStringList { "결제 화면 QA", "배포 준비" }));
            QCOMPARE(editor->log().confirmedAt, std::nullopt);
            editor->save();
            QCOMPARE(f->storedLog(yesterday), editor->log());
        }
    }

    // Polishing sends the non-blank lines, answers late, and can be undone once.
    void polishAndUndo()
    {
        f->store->save(logOf(yesterday, { "결제 화면 QA 버그 수정하고 있음", " ", "배포 지연" }));
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        const DailyLog original = editor->log();

        editor->polish();
        QVERIFY(editor->polishing());
        QCOMPARE(editor->aiMessage(), std::nullopt);
        QCOMPARE(f->polisher.asked, (QList<QStringList> { { "결제 화면 QA 버그 수정하고 있음", "배포 지연" } }));
        editor->polish(); // one request at a time
        QCOMPARE(f->polisher.asked.size(), 1);

        f->polisher.latch.open();
        QVERIFY(!editor->polishing());
        const auto& items = editor->log().items;
        QCOMPARE(textsOf(items), (QStringList { "결제 화면 QA 버그 수정하고 있음 함", "배포 지연 함" }));
        QCOMPARE(items.at(0).status, original.items.at(0).status);
        QCOMPARE(items.at(1).status, ItemStatus::issue);
        QVERIFY(items.at(0).id != original.items.at(0).id);
        QCOMPARE(editor->beforePolish(), std::optional(original.items));
        QVERIFY(editor->aiMessage()->startsWith(QStringLiteral("AI로 다듬었습니다(")));
        QVERIFY(editor->aiMessage()->endsWith(QStringLiteral("). 사실과 다르면 고치거나 되돌리세요.")));
        editor->save();
        QCOMPARE(f->storedLog(yesterday), editor->log());

        editor->undoPolish();
        QCOMPARE(editor->log(), original);
        QCOMPARE(editor->beforePolish(), std::nullopt);
        QCOMPARE(editor->aiMessage(), std::nullopt);
        editor->save();
        QCOMPARE(f->storedLog(yesterday), original);
        editor->undoPolish();
        QCOMPARE(editor->log(), original);
    }

    void polishOfBlankLinesSendsNothing()
    {
        f->store->save(logOf(yesterday, { "", " \t" }));
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        editor->polish();
        QVERIFY(!editor->polishing());
        QVERIFY(f->polisher.asked.isEmpty());
    }

    void failedPolishShowsTheEnginesMessage()
    {
        f->store->save(logOf(yesterday, { "결제 화면 QA 버그 수정하고 있음" }));
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        const DailyLog original = editor->log();
        f->polisher.fails = true;
        editor->polish();
        f->polisher.latch.open();
        QCOMPARE(editor->aiMessage(), std::optional(AIError::busy().message()));
        QVERIFY(!editor->polishing());
        QCOMPARE(editor->log(), original);
        QCOMPARE(editor->beforePolish(), std::nullopt);
    }

    // A late answer belongs to the day and the lines it was asked for.
    void lateAnswerForChangedLinesIsDropped_data()
    {
        QTest::addColumn<bool>("polishing");
        QTest::addColumn<QString>("change");
        QTest::newRow("polish, line edited") << true << "edit";
        QTest::newRow("polish, other day") << true << "day";
        QTest::newRow("translation, line edited") << false << "edit";
        QTest::newRow("translation, other day") << false << "day";
    }

    void lateAnswerForChangedLinesIsDropped()
    {
        QFETCH(bool, polishing);
        QFETCH(QString, change);
        // Two days back, so that stepping forward leads to yesterday's stored log.
        const DailyLog yesterdays = logOf(yesterday, { "어제 줄" });
        f->store->save(yesterdays);
        const QDateTime morning = DailyLogFixture::at(2026, 3, 2, 10);
        // A commit subject starts the automatic translation; a note does not.
        f->store->append({ polishing ? DailyLogFixture::note(morning, QStringLiteral("메뉴 막대 뼈대 만들고 있음"))
                                     : DailyLogFixture::commit(morning, QStringLiteral("tallyday"),
                                         QStringLiteral("Add menu bar app skeleton")) });
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 2));
        if (polishing)
            editor->polish();
        QVERIFY(editor->polishing());
        QCOMPARE((polishing ? f->polisher : f->translator).asked.size(), 1);
        if (change == "edit")
            type(*editor, 0, QStringLiteral("직접 고친 줄"));
        else
            editor->go(1);
        const DailyLog shown = editor->log();

        (polishing ? f->polisher : f->translator).latch.open();
        QVERIFY(!editor->polishing());
        QCOMPARE(editor->log(), shown);
        // A dropped polish says why nothing happened; translations and other days stay quiet.
        QCOMPARE(editor->aiMessage(),
            polishing && change == "edit" ? std::optional(DailyLogEditor::polishDroppedMessage) : std::nullopt);
        QCOMPARE(editor->beforePolish(), std::nullopt);
        editor->save();
        QCOMPARE(f->storedLog(yesterday), std::optional(yesterdays));
        const auto twoDaysAgo = f->storedLog(QStringLiteral("2026-03-02"));
        QCOMPARE(twoDaysAgo, change == "edit" ? std::optional(shown) : std::nullopt);
    }

    // A past day without a stored log gets its English commit subjects translated at once; the
    // translated draft is not stored, but the English lines brought back by undo are.
    void newPastDayIsTranslated()
    {
        f->store->append({ DailyLogFixture::commit(DailyLogFixture::at(2026, 3, 3, 10), QStringLiteral("tallyday"),
            QStringLiteral("Add menu bar app skeleton")) });
        f->translator.answer = [](const QString&) { return QStringLiteral("[tallyday] 메뉴바 앱 뼈대 추가"); };
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        const DailyLog english = editor->log();
        QCOMPARE(textsOf(english.items), (QStringList { "[tallyday] Add menu bar app skeleton" }));
        QVERIFY(editor->polishing());
        QCOMPARE(editor->aiMessage(), std::optional(DailyLogEditor::translatingMessage));
        QCOMPARE(f->translator.asked, (QList<QStringList> { textsOf(english.items) }));

        QSignalSpy logs(editor.get(), &DailyLogEditor::logChanged);
        // What a view does on every change: the translated draft must already count as untouched.
        connect(editor.get(), &DailyLogEditor::logChanged, editor.get(), &DailyLogEditor::save);
        f->translator.latch.open();
        QCOMPARE(logs.count(), 1);
        QCOMPARE(textsOf(editor->log().items), (QStringList { "[tallyday] 메뉴바 앱 뼈대 추가" }));
        QVERIFY(editor->aiMessage()->startsWith(QStringLiteral("커밋 메시지를 AI로 한국어로 옮겼습니다(")));
        QVERIFY(!f->storedLog(yesterday));

        editor->undoPolish();
        QCOMPARE(editor->log().items, english.items);
        QCOMPARE(f->storedLog(yesterday), editor->log());
    }

    void noTranslationWhenNotWanted_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("modelAvailable");
        QTest::newRow("original language") << "original"
                                           << "onDevice" << true;
        QTest::newRow("on-device model unavailable") << "korean"
                                                     << "onDevice" << false;
    }

    void noTranslationWhenNotWanted()
    {
        QFETCH(QString, language);
        QFETCH(QString, engine);
        QFETCH(bool, modelAvailable);
        f->settings->setValue("reportLanguage", language);
        AIEngine::setCurrent(*f->settings, *AIEngine::fromRawValue(engine));
        f->model.available = modelAvailable;
        f->store->append({ DailyLogFixture::commit(DailyLogFixture::at(2026, 3, 3, 10), QStringLiteral("tallyday"),
            QStringLiteral("Add menu bar app skeleton")) });
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        QVERIFY(!editor->polishing());
        QVERIFY(f->translator.asked.isEmpty());
        QCOMPARE(editor->aiMessage(), std::nullopt);
    }

    // Today's draft is refreshed with the latest commits before it is translated, unless the user
    // typed meanwhile.
    void todayRefreshesCommitsFirst()
    {
        f->store->append(
            { DailyLogFixture::note(DailyLogFixture::at(2026, 3, 4, 9), QStringLiteral("아침 회의 정리")) });
        f->refreshLatch.isOpen = false;
        f->start();
        auto editor = f->editor(f->now);
        QCOMPARE(f->refreshes, 1);
        QVERIFY(!editor->polishing());
        // A commit found by the scan.
        f->capture->saveCommits({ DailyLogFixture::commit(DailyLogFixture::at(2026, 3, 4, 17),
            QStringLiteral("tallyday"), QStringLiteral("Fix popover layout bug")) });
        f->refreshLatch.open();
        QCOMPARE(textsOf(editor->log().items), (QStringList { "아침 회의 정리", "[tallyday] Fix popover layout bug" }));
        QCOMPARE(editor->pristine(), editor->log());
        QVERIFY(editor->polishing());
        QCOMPARE(f->translator.asked.size(), 1);
        f->translator.latch.open();
        QVERIFY(!editor->polishing());
        editor->save();
        QVERIFY(!f->storedLog(today));
    }

    // After a redraft the translated lines are stored at once.
    void redraftIsTranslatedAndStored()
    {
        f->store->save(logOf(yesterday, { "직접 쓴 줄" }));
        f->store->append({ DailyLogFixture::commit(DailyLogFixture::at(2026, 3, 3, 10), QStringLiteral("tallyday"),
            QStringLiteral("Add menu bar app skeleton")) });
        f->translator.latch.isOpen = true;
        f->translator.answer = [](const QString&) { return QStringLiteral("[tallyday] 메뉴바 앱 뼈대 추가"); };
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        connect(editor.get(), &DailyLogEditor::logChanged, editor.get(), &DailyLogEditor::save);
        QVERIFY(f->translator.asked.isEmpty());
        editor->redraft();
        QCOMPARE(textsOf(f->storedLog(yesterday)->items), (QStringList { "[tallyday] 메뉴바 앱 뼈대 추가" }));
    }

    // Without stand-ins, polishing goes through the chosen engine: here the on-device model.
    void polishThroughTheOnDeviceModel()
    {
        f->store->save(logOf(yesterday, { "결제 화면 QA 버그 수정하고 있음" }));
        f->start();
        DailyLogEditor::Environment environment;
        environment.clock = [this] { return f->now; };
        AIContext context;
        context.settings = f->settings.get();
        context.model = &f->model;
        environment.ai = context;
        f->model.structured = [](const QString&) { return QStringLiteral("결제 화면 QA 버그 수정 중"); };
        DailyLogEditor editor(
            *f->capture, *f->journal, f->capture->edits(), DailyLogFixture::at(2026, 3, 3), environment);
        QVERIFY(editor.aiOffered());
        editor.polish();
        QTRY_VERIFY(!editor.polishing());
        QCOMPARE(textsOf(editor.log().items), (QStringList { "결제 화면 QA 버그 수정 중" }));
    }

    void aiControlsFollowTheEngine()
    {
        auto editor = f->editor(DailyLogFixture::at(2026, 3, 3));
        f->model.available = false;
        QVERIFY(!editor->aiOffered());
        QVERIFY(editor->polishHelp().startsWith(QStringLiteral("온디바이스 AI로")));
        AIEngine::setCurrent(*f->settings, AIEngine::api());
        APIConfig::setCurrent(
            *f->settings, { QStringLiteral("https://api.openai.com/v1/"), QStringLiteral("gpt-4o-mini") });
        QVERIFY(editor->aiOffered());
        const QString help = editor->polishHelp();
        QVERIFY2(help.contains(QStringLiteral("로 문장을 개조식으로 다듬습니다. 이 줄들이 ")), qPrintable(help));
        QVERIFY2(help.endsWith(QStringLiteral("로 전송됩니다.")), qPrintable(help));
        // A service on this computer keeps the lines here, and is named as the engine it is.
        APIConfig::setCurrent(*f->settings, { QStringLiteral("http://localhost:11434/v1"), QStringLiteral("llama3") });
        QCOMPARE(editor->polishHelp(),
            AIEngine::api().name(*f->settings)
                + QStringLiteral("로 문장을 개조식으로 다듬습니다. 내용은 컴퓨터 밖으로 나가지 않습니다."));
        QVERIFY(!editor->polishHelp().contains(QStringLiteral("온디바이스")));
    }
};

TALLYDAY_TEST(DailyLogEditorTest)
#include "DailyLogEditorTest.moc"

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
    // stored lines when nothing of them was seen; nothing when the stored log changed elsewhere
    // since the edit started; a 확정 that waited at its own time.
    void goesInOverTheStoredLog_data()
    {
        QTest::addColumn<bool>("baseKnown");
        QTest::addColumn<std::optional<DailyLog>>("base");
        QTest::addColumn<std::optional<DailyLog>>("stored");
        QTest::addColumn<bool>("confirmWaits");
        QTest::addColumn<std::optional<QStringList>>("lines");
        QTest::addColumn<std::optional<QDateTime>>("confirmedAt");

        const DailyLog morning = dayLog({ m_morning }, kMorning);
        const QStringList both { m_morning.text, m_typed.text };
        QTest::newRow("the day had no log")
            << true << std::optional<DailyLog>() << std::optional<DailyLog>() << false
            << std::optional(QStringList { m_typed.text }) << std::optional<QDateTime>();
        QTest::newRow("edited from the stored log") << true << std::optional(morning) << std::optional(morning) << false
                                                    << std::optional(both) << std::optional(kMorning);
        QTest::newRow("the stored log changed elsewhere meanwhile")
            << true << std::optional(morning) << std::optional(dayLog({ line(QStringLiteral("다른 프로그램")) }))
            << false << std::optional<QStringList>() << std::optional<QDateTime>();
        QTest::newRow("typed while the journal could not be read")
            << false << std::optional<DailyLog>() << std::optional(morning) << false << std::optional(both)
            << std::optional(kMorning);
        QTest::newRow("typed unseen, nothing stored")
            << false << std::optional<DailyLog>() << std::optional<DailyLog>() << false
            << std::optional(QStringList { m_typed.text }) << std::optional<QDateTime>();
        QTest::newRow("a 확정 that waited") << true << std::optional(morning) << std::optional(morning) << true
                                            << std::optional(both) << std::optional(kEvening);
        QTest::newRow("a 확정 that waited, typed unseen")
            << false << std::optional<DailyLog>() << std::optional(morning) << true << std::optional(both)
            << std::optional(kEvening);
    }

    void goesInOverTheStoredLog()
    {
        QFETCH(bool, baseKnown);
        QFETCH(std::optional<DailyLog>, base);
        QFETCH(std::optional<DailyLog>, stored);
        QFETCH(bool, confirmWaits);
        QFETCH(std::optional<QStringList>, lines);
        QFETCH(std::optional<QDateTime>, confirmedAt);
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
        const std::optional<DailyLog> result = waiting.over(stored);
        QCOMPARE(result.has_value(), lines.has_value());
        if (!result)
            return;
        QCOMPARE(texts(*result), *lines);
        QCOMPARE(result->confirmedAt, confirmedAt);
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
        const QString beside = WaitingEdits::file(JournalWriter::keptFolderBeside(path), path);
        const QString spare = WaitingEdits::file(run, path);
        WaitingLog waiting { dayLog({ m_typed }), std::nullopt, false, kEvening };
        {
            WaitingEdits edits;
            edits.keepIn(path, run);
            edits.hold(waiting);
            edits.hold(report(QStringLiteral("배포가 밀림")));
            QCOMPARE(QFile::exists(beside), besideWritable);
            QCOMPARE(QFile::exists(spare), !besideWritable);
        }
        auto store = EventStore::open(path);
        refuse(store, QStringLiteral("daily_log"));
        WaitingEdits edits;
        edits.keepIn(path, run);
        QCOMPARE(edits.log(waiting.log.day), std::optional(waiting));
        QCOMPARE(edits.report(QStringLiteral("2026-W10")), std::optional(report(QStringLiteral("배포가 밀림"))));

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
        QCOMPARE(edits.log(QStringLiteral("2026-03-04")).has_value(), logsTaken > 0);
        const QStringList aside
            = QDir(folder.filePath(QStringLiteral("waiting"))).entryList({ QStringLiteral("*.set-aside-*") });
        QCOMPARE(aside.size(), 1);
    }
};

TALLYDAY_TEST(WaitingEditsTest)
#include "WaitingEditsTest.moc"

#include "TestRegistry.h"

#include "capture/AgentInboxSource.h"
#include "core/DatabaseQueue.h"
#include "core/EventStore.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

const QDateTime kFrom = QDateTime(QDate(2026, 3, 1), QTime(0, 0), QTimeZone::utc());
const QDateTime kTo = QDateTime(QDate(2026, 3, 31), QTime(0, 0), QTimeZone::utc());

void refuseWrites(EventStore& store, bool refuse)
{
    store.db().write([refuse](QSqlDatabase& db) {
        DatabaseQueue::run(db,
            refuse ? QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON activity_event BEGIN SELECT RAISE(ABORT, "
                                    "'refused'); END")
                   : QStringLiteral("DROP TRIGGER refuse"));
    });
}

} // namespace

// The inbox is let go only once its events are stored: a round without a store or with a failed
// write keeps the lines, and the round that stores them stores each line once.
class AgentInboxSourceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

    QString inbox() const { return m_folder.filePath(QStringLiteral("agent-inbox.jsonl")); }

    void writeInbox(const QByteArray& lines)
    {
        QFile file(inbox());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(lines);
    }

    static AgentHook::ProjectName noProject()
    {
        return [](const QString&) -> std::optional<QString> { return std::nullopt; };
    }

private Q_SLOTS:
    void init()
    {
        QFile::remove(inbox());
        QFile::remove(inbox() + QStringLiteral(".taking"));
    }

    void linesWaitForAStoreThatTakesThem()
    {
        writeInbox(R"({"agent":"claude","event":"UserPromptSubmit","at":"2026-03-09T00:30:00Z"})"
                   "\n");
        AgentInboxSource source(m_folder.path());
        auto store = EventStore::inMemory();

        // No store yet: the lines stay taken.
        auto round = source.ingest(nullptr, noProject());
        QVERIFY(round.stored.isEmpty());
        QVERIFY(!round.error);
        QVERIFY(QFile::exists(inbox() + QStringLiteral(".taking")));

        // The store refuses the write: the sentence says so and the lines stay.
        refuseWrites(store, true);
        round = source.ingest(&store, noProject());
        QVERIFY(round.error.value_or(QString()).startsWith(QStringLiteral("에이전트 기록을 저장하지 못했습니다: ")));
        QVERIFY(round.stored.isEmpty());

        // A line that arrives meanwhile waits in the inbox; the taken one is stored first, once.
        writeInbox(R"({"agent":"codex","event":"PostToolUse","at":"2026-03-09T01:00:00Z"})"
                   "\n");
        refuseWrites(store, false);
        round = source.ingest(&store, noProject());
        QVERIFY(!round.error);
        QCOMPARE(round.stored.size(), 1);
        round = source.ingest(&store, noProject());
        QCOMPARE(round.stored.size(), 1);
        QVERIFY(source.ingest(&store, noProject()).stored.isEmpty());
        QCOMPARE(store.count(ActivityEvent::Kind::agent, kFrom, kTo), 2);
    }

    // Lines no hook wrote are dropped, with one line in the log for the whole take that says how
    // many and why, however many slices the take needs; a line longer than a slice is skipped at
    // once, however long, and the good line after it is stored in the same round.
    void junkIsDroppedAndSaid_data()
    {
        QTest::addColumn<QByteArray>("junk");
        QTest::addColumn<QString>("said");
        QByteArray random(200 * 1024, '\0');
        QRandomGenerator generator(39);
        for (char& byte : random)
            byte = char(0x80 | generator.bounded(0x80)); // never a line break, never UTF-8
        random += '\n';
        QTest::newRow("random bytes") << random << "1줄을 버렸습니다: 텍스트가 아닌 바이트 1줄";
        QTest::newRow("unparsable") << QByteArray("{\"agent\":\n").repeated(1000)
                                    << "1000줄을 버렸습니다: 읽을 수 없는 JSON 1000줄";
        QTest::newRow("empty objects") << QByteArray("{}\n").repeated(100000)
                                       << "100000줄을 버렸습니다: 에이전트 기록이 아닌 JSON 100000줄";
        QTest::newRow("empty objects over three slices")
            << QByteArray("{}\n").repeated(800000) << "800000줄을 버렸습니다: 에이전트 기록이 아닌 JSON 800000줄";
        QTest::newRow("one line of 20 MiB") << QByteArray(20 * 1024 * 1024, 'a') + '\n'
                                            << "1줄을 버렸습니다: 너무 긴 줄 1줄";
        QTest::newRow("all of them") << QByteArray(3 * 1024 * 1024 + 5, '{') + "\n{}\n[1]\nnot json\n\xff\xfe\n"
                                     << "5줄을 버렸습니다: 너무 긴 줄 1줄, 텍스트가 아닌 바이트 1줄, 읽을 수 없는 JSON "
                                        "1줄, 에이전트 기록이 아닌 JSON 2줄";
    }

    void junkIsDroppedAndSaid()
    {
        QFETCH(QByteArray, junk);
        QFETCH(QString, said);
        writeInbox(junk
            + R"({"agent":"claude","event":"UserPromptSubmit","at":"2026-03-09T00:30:00Z"})"
              "\n");
        AgentInboxSource source(m_folder.path());
        auto store = EventStore::inMemory();
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("에이전트 수신함에서 ") + said));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^에이전트 수신함에서")));
        // A slice a round: the take ends when the taken file is gone.
        qsizetype stored = source.ingest(&store, noProject()).stored.size();
        for (int round = 0; round < 10 && QFile::exists(inbox() + QStringLiteral(".taking")); ++round)
            stored += source.ingest(&store, noProject()).stored.size();
        QCOMPARE(stored, 1);
        QVERIFY(!QFile::exists(inbox() + QStringLiteral(".taking")));
    }

    // A quit or crash in the middle of a large inbox: the next run goes on after the last slice
    // stored, and a file whose lines were all stored before it could be deleted is not read again.
    void aRestartGoesOnAfterTheStoredLines_data()
    {
        QTest::addColumn<int>("roundsBefore");
        QTest::addColumn<bool>("stopBeforeDelete");
        QTest::newRow("after the first slice") << 1 << false;
        QTest::newRow("after two slices") << 2 << false;
        QTest::newRow("after the last slice, the file still there") << 3 << true;
    }

    void aRestartGoesOnAfterTheStoredLines()
    {
        QFETCH(int, roundsBefore);
        QFETCH(bool, stopBeforeDelete);
        QByteArray lines;
        int count = 0;
        const QDateTime first(QDate(2026, 3, 9), QTime(0, 0), QTimeZone::utc());
        while (lines.size() < 2 * AgentInbox::sliceSize + 1000) {
            lines += QByteArray("{\"agent\":\"claude\",\"event\":\"UserPromptSubmit\",\"at\":\"")
                + first.addSecs(count).toString(Qt::ISODate).toUtf8() + "\"}\n";
            ++count;
        }
        writeInbox(lines);
        const QString taking = inbox() + QStringLiteral(".taking");
        const QString aside = taking + QStringLiteral(".kept");
        QTemporaryDir data;
        const QString database = data.filePath(QStringLiteral("tallyday.sqlite"));
        {
            auto store = EventStore::open(database);
            AgentInboxSource source(m_folder.path());
            for (int round = 1; round <= roundsBefore; ++round) {
                // The same file (inode and all) kept under a second name, as if the program
                // stopped after storing the last slice and before deleting the file.
                if (stopBeforeDelete && round == roundsBefore)
                    QCOMPARE(::link(qPrintable(taking), qPrintable(aside)), 0);
                QVERIFY(!source.ingest(&store, noProject()).stored.isEmpty());
            }
            if (stopBeforeDelete) {
                QVERIFY(!QFile::exists(taking));
                QVERIFY(QFile::rename(aside, taking));
            }
        }
        auto store = EventStore::open(database);
        AgentInboxSource source(m_folder.path());
        for (int round = 0; round < 5 && (QFile::exists(taking) || QFile::exists(inbox())); ++round)
            source.ingest(&store, noProject());
        QVERIFY(!QFile::exists(taking));
        QCOMPARE(store.count(ActivityEvent::Kind::agent, kFrom, kTo), count);
    }
};

TALLYDAY_TEST(AgentInboxSourceTest)
#include "AgentInboxSourceTest.moc"

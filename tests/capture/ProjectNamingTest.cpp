#include "TestRegistry.h"

#include "FakeCaptureEnvironment.h"
#include "SlowGit.h"
#include "SourcesFixture.h"
#include "ZoneGuard.h"
#include "capture/Capture.h"

#include <QSettings>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// A Monday morning in Seoul, inside the default working hours.
const QDateTime kNow = QDateTime(QDate(2026, 3, 9), QTime(10, 0), QTimeZone("Asia/Seoul")).toUTC();
// How long git is held at most for a repository made slow, unless the test lets it go first: a
// capture that waited for git on its own thread gets git's answer only once this ran out.
constexpr auto kGitHeld = 30s;

QStringList described(const QList<ActivityEvent>& events, ActivityEvent::Kind kind)
{
    QStringList rows;
    for (const auto& event : events)
        if (event.kind == kind)
            rows.append(event.title.value_or(QString()) + QLatin1Char('|') + event.projectHint.value_or(QString()));
    return rows;
}

} // namespace

// A changed file or an agent's working folder in a repository not named yet: git names it off the
// GUI thread, the event loop keeps turning while git is slow, and the event is stored once, in
// order, with the repository's name.
class ProjectNamingTest : public QObject {
    Q_OBJECT

    std::optional<ZoneGuard> m_zone;
    std::unique_ptr<TemporaryHome> m_home;
    std::unique_ptr<QSettings> m_settings;
    QString m_repo;

    std::unique_ptr<Capture> makeCapture(std::optional<EventStore> store = EventStore::inMemory())
    {
        return std::make_unique<Capture>(std::move(store),
            fakeCaptureEnvironment([] { return kNow; }, m_settings.get(), m_home->file(QStringLiteral("data"))));
    }

    QString gitConfig() const { return m_repo + QStringLiteral("/.git/config"); }

private Q_SLOTS:
    void initTestCase() { m_zone.emplace("Asia/Seoul"); }
    void cleanupTestCase() { m_zone.reset(); }

    void init()
    {
        // A new home each time: a capture remembers the names it found only for its own life,
        // and each case starts with a repository no one has named.
        m_home = std::make_unique<TemporaryHome>();
        QDir().mkpath(m_home->file(QStringLiteral("data")));
        m_settings = std::make_unique<QSettings>(m_home->file(QStringLiteral("settings.ini")), QSettings::IniFormat);
        m_repo = m_home->file(QStringLiteral("work/billing"));
        makeRepository(m_repo);
        QDir().mkpath(m_repo + QStringLiteral("/src"));
    }

    void cleanup()
    {
        m_settings.reset();
        m_home.reset();
    }

    void fileChangesWaitForTheirRepositorysName()
    {
        auto capture = makeCapture();
        SlowGitConfig slow(gitConfig(), kGitHeld);
        capture->saveFileChanges({ m_repo + QStringLiteral("/src/a.cpp") });
        // The same folder again while git runs, and a file whose folder needs no git: both wait
        // behind the first, so the events keep the order they came in.
        capture->saveFileChanges({ m_repo + QStringLiteral("/src/b.cpp") });
        capture->saveFileChanges({ m_home->file(QStringLiteral("gone/c.txt")) });
        QVERIFY(described(capture->todayEvents(), ActivityEvent::Kind::file).isEmpty());
        // Git runs and waits, and none of it waited for git.
        QTRY_VERIFY_WITH_TIMEOUT(slow.readerWaits(), 15000);
        QCOMPARE(slow.servedBeforeLetGo(), 0);
        QVERIFY(described(capture->todayEvents(), ActivityEvent::Kind::file).isEmpty());

        slow.letGo();
        QTRY_COMPARE_WITH_TIMEOUT(described(capture->todayEvents(), ActivityEvent::Kind::file),
            (QStringList { "a.cpp|billing", "b.cpp|billing", "c.txt|gone" }), 15000);
        QCOMPARE(slow.servedBeforeLetGo(), 0);
        QCOMPARE(capture->store()->count(ActivityEvent::Kind::file, kNow.addDays(-1), kNow.addDays(1)), 3);

        // Named once: a later change in the folder is stored at once.
        capture->saveFileChanges({ m_repo + QStringLiteral("/src/d.cpp") });
        QCOMPARE(described(capture->todayEvents(), ActivityEvent::Kind::file).last(), QStringLiteral("d.cpp|billing"));
    }

    void anAgentsLinesWaitInTheInboxForTheirRepositorysName()
    {
        auto capture = makeCapture();
        QFile inbox(m_home->file(QStringLiteral("data/agent-inbox.jsonl")));
        QVERIFY(inbox.open(QIODevice::WriteOnly));
        inbox.write(R"({"agent":"claude","event":"UserPromptSubmit","cwd":")" + m_repo.toUtf8()
            + R"(/src","at":"2026-03-09T00:30:00Z"})"
              "\n");
        inbox.close();
        SlowGitConfig slow(gitConfig(), kGitHeld);
        capture->tick();
        // Ticks while git runs neither store the lines nor start them again, nor wait for git.
        capture->tick();
        QVERIFY(described(capture->todayEvents(), ActivityEvent::Kind::agent).isEmpty());
        QVERIFY(QFile::exists(inbox.fileName() + QStringLiteral(".taking")));
        QTRY_VERIFY_WITH_TIMEOUT(slow.readerWaits(), 15000);
        capture->tick();
        QCOMPARE(slow.servedBeforeLetGo(), 0);
        QVERIFY(described(capture->todayEvents(), ActivityEvent::Kind::agent).isEmpty());

        slow.letGo();
        QTRY_COMPARE_WITH_TIMEOUT(described(capture->todayEvents(), ActivityEvent::Kind::agent).size(), 1, 15000);
        capture->tick();
        QCOMPARE(slow.servedBeforeLetGo(), 0);
        const auto agents = described(capture->todayEvents(), ActivityEvent::Kind::agent);
        QCOMPARE(agents.size(), 1);
        QVERIFY2(agents.first().endsWith(QStringLiteral("|billing")), qPrintable(agents.first()));
        QCOMPARE(capture->store()->count(ActivityEvent::Kind::agent, kNow.addDays(-1), kNow.addDays(1)), 1);
        QVERIFY(!QFile::exists(inbox.fileName() + QStringLiteral(".taking")));
    }

    // Quitting while git still names a folder: the files changed just before are stored with the
    // repository's name, not lost.
    void stoppingStoresTheFilesStillBeingNamed()
    {
        auto capture = makeCapture();
        capture->tick();
        SlowGitConfig slow(gitConfig(), 300ms);
        capture->saveFileChanges({ m_repo + QStringLiteral("/src/a.cpp") });
        QVERIFY(described(capture->todayEvents(), ActivityEvent::Kind::file).isEmpty());
        capture->stop();
        QCOMPARE(described(capture->todayEvents(), ActivityEvent::Kind::file), QStringList { "a.cpp|billing" });
        QCOMPARE(capture->store()->count(ActivityEvent::Kind::file, kNow.addDays(-1), kNow.addDays(1)), 1);
        // The name that git finds on its worker later stores nothing twice: once the worker is done
        // and its answer has reached the controller.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(capture->store()->count(ActivityEvent::Kind::file, kNow.addDays(-1), kNow.addDays(1)), 1);
    }
};

TALLYDAY_TEST(ProjectNamingTest)
#include "ProjectNamingTest.moc"

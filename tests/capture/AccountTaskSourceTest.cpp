/*
 * Drives AccountTaskSource through its signals. Each account is a name paired with a coroutine
 * that takes a time and yields activity events, and the source also takes a clock function.
 * fetch() starts a walk over the accounts. The fetched signal carries each answering account's
 * events, and finished carries an optional message that names the failing accounts. The tests
 * check when the clock is read, how failures are joined, and that deleting the source mid-walk
 * sends nothing.
 */
#include "TestRegistry.h"

#include "capture/AccountTaskSource.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <QCoroTimer>

#include <stdexcept>

namespace {

// Fixed UTC start, so the expected ask times can be compared exactly.
const QDateTime kStart = QDateTime(QDate(2025, 3, 10), QTime(9, 0), QTimeZone::utc());

ActivityEvent task(const QString& title, const QDateTime& at)
{
    // Start and end both sit at the given time. The title is the only field the assertions read
    // back.
    return { at, at, ActivityEvent::Kind::task, {}, {}, title, {}, QStringLiteral("task:") + title };
}

} // namespace

// The accounts are walked one after the other, each asked with the time of its own turn; a failing
// account is named and the walk goes on.
class AccountTaskSourceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachAccountIsAskedAtItsTurn()
    {
        QDateTime now = kStart;
        QList<QDateTime> asked;
        // An account that answers after a while, during which the clock moves on.
        auto slow = [&](QString title) {
            // title is copied into the coroutine because the outer lambda's parameter is gone once
            // slow returns. asked and now stay by reference; they live in the test frame until
            // QTRY ends.
            return [&, title](QDateTime at) -> QCoro::Task<QList<ActivityEvent>> {
                asked.append(at);
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(10);
                co_await timer;
                // The clock moves 30 s per answer. An account asked at its own turn therefore sees
                // kStart, then kStart+30 s, whereas a clock read once before the walk would give
                // kStart twice.
                now = now.addSecs(30);
                co_return QList<ActivityEvent> { task(title, at) };
            };
        };
        AccountTaskSource source({ { QStringLiteral("Jira·Confluence"), slow(QStringLiteral("a")) },
                                     { QStringLiteral("Slack"), slow(QStringLiteral("b")) } },
            [&now] { return now; });
        QSignalSpy fetched(&source, &AccountTaskSource::fetched);
        QSignalSpy finished(&source, &AccountTaskSource::finished);
        source.fetch();
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(asked, (QList<QDateTime> { kStart, kStart.addSecs(30) }));
        QCOMPARE(fetched.count(), 2);
        // The second fetched signal belongs to the second account: its first argument is the event
        // list, and that list's first title must be b.
        QCOMPARE(fetched.at(1).at(0).value<QList<ActivityEvent>>().value(0).title, std::optional<QString>("b"));
        // nullopt on finished means that no account failed.
        QCOMPARE(finished.at(0).at(0).value<std::optional<QString>>(), std::nullopt);
    }

    void failuresAreNamedAndTheWalkGoesOn()
    {
        auto failing = [](QDateTime) -> QCoro::Task<QList<ActivityEvent>> {
            throw std::runtime_error("토큰이 만료되었습니다.");
            // The co_return makes the lambda a coroutine, so the throw is held in the task and
            // surfaces when the source awaits it, not when the lambda is called.
            co_return QList<ActivityEvent>();
        };
        auto answering = [](QDateTime at) -> QCoro::Task<QList<ActivityEvent>> {
            co_return QList<ActivityEvent> { task(QStringLiteral("문서"), at) };
        };
        AccountTaskSource source(
            { { QStringLiteral("Jira·Confluence"), failing }, { QStringLiteral("Google Drive"), answering },
                { QStringLiteral("Slack"), failing } },
            [] { return kStart; });
        QSignalSpy fetched(&source, &AccountTaskSource::fetched);
        QSignalSpy finished(&source, &AccountTaskSource::finished);
        source.fetch();
        QTRY_COMPARE(finished.count(), 1);
        // Only the middle account answered, so there is one fetched signal; failing accounts send
        // none.
        QCOMPARE(fetched.count(), 1);
        // The message is a fixed prefix, then each failing account as "name: exception text" in
        // walk order, joined by " / ".
        QCOMPARE(finished.at(0).at(0).value<std::optional<QString>>(),
            std::optional<QString>(QStringLiteral(
                "읽지 못한 계정 · Jira·Confluence: 토큰이 만료되었습니다. / Slack: 토큰이 만료되었습니다.")));
    }

    void aSourceDeletedOnTheWayStopsQuietly()
    {
        // The fetch outlives the source and the function it came from: it reports through a static.
        static bool answered;
        answered = false;
        auto source = std::make_unique<AccountTaskSource>(
            QList<CaptureAccountSource> { { QStringLiteral("Slack"),
                [](QDateTime at) -> QCoro::Task<QList<ActivityEvent>> {
                    QTimer timer;
                    timer.setSingleShot(true);
                    timer.start(20);
                    co_await timer;
                    answered = true;
                    co_return QList<ActivityEvent> { task(QStringLiteral("늦은 답"), at) };
                } } },
            [] { return kStart; });
        int m_signals = 0;
        connect(source.get(), &AccountTaskSource::fetched, this, [&] { ++m_signals; });
        connect(source.get(), &AccountTaskSource::finished, this, [&] { ++m_signals; });
        source->fetch();
        // Destroys the source while its only account is still waiting on the 20 ms timer.
        source.reset();
        // The source's walk goes on from the answer as soon as it is given.
        QTRY_VERIFY(answered);
        // Connections go with the source, so this count only sees signals sent before reset.
        // Resuming the walk without touching the freed source is the other half of the check.
        QCOMPARE(m_signals, 0);
    }
};

TALLYDAY_TEST(AccountTaskSourceTest)
#include "AccountTaskSourceTest.moc"

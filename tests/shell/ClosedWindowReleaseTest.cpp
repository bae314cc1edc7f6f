#include "TestRegistry.h"

#include "ShellFixture.h"
#include "shell/ClosedWindowRelease.h"
#include "shell/MainView.h"
#include "stats/StatsView.h"
#include "ui/Windows.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

// A closed window gives its content back after the delay, and only if it stays closed.
class ClosedWindowReleaseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void contentGoesOnlyWhenTheWindowStaysClosed_data()
    {
        QTest::addColumn<bool>("reopened");
        QTest::newRow("stays closed") << false;
        QTest::newRow("shown again within the delay") << true;
    }

    void contentGoesOnlyWhenTheWindowStaysClosed()
    {
        QFETCH(bool, reopened);
        const QString id = QStringLiteral("release-%1").arg(reopened);
        QPointer<QWidget> content;
        Windows::show(id, QStringLiteral("창"), QSizeF(300, 200), true, [&content] { return content = new QWidget; });
        QPointer<QMainWindow> window = Windows::window(id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // What is set up again for the next showing comes once the window is gone, never before.
        int afterwards = 0;
        bool windowGoneFirst = false;
        auto* release = new ClosedWindowRelease(id, std::chrono::milliseconds(100), [&] {
            ++afterwards;
            windowGoneFirst = !window && !content;
        });
        QSignalSpy released(release, &ClosedWindowRelease::released);
        // An open window keeps its content: no release is even set to come.
        QCoreApplication::processEvents();
        QVERIFY(!release->isPending());
        QVERIFY(content);

        window->hide();
        QVERIFY(release->isPending());
        if (reopened) {
            window->show();
            // Shown again, it calls the release off.
            QVERIFY(!release->isPending());
            QCoreApplication::processEvents();
            QVERIFY(content);
            QCOMPARE(released.size(), 0);
            QCOMPARE(Windows::window(id), window.data());
            Windows::discard(id);
            QTRY_VERIFY(!window);
            QCoreApplication::processEvents();
            QCOMPARE(afterwards, 0);
        } else {
            QVERIFY(released.wait(2000));
            // The window itself goes, native window and backing store included, with its content.
            QCOMPARE(Windows::window(id), nullptr);
            QTRY_VERIFY(!window);
            QVERIFY(!content);
            QTRY_COMPARE(afterwards, 1);
            QVERIFY(windowGoneFirst);
            // The next showing builds a new window that works as the first did.
            Windows::show(
                id, QStringLiteral("창"), QSizeF(300, 200), true, [&content] { return content = new QWidget; });
            QVERIFY(Windows::window(id));
            QVERIFY(QTest::qWaitForWindowExposed(Windows::window(id)));
            QCOMPARE(Windows::window(id)->centralWidget(), content.data());
            Windows::discard(id);
        }
    }

    // The statistics page built for the next showing after a release shows what the first one
    // showed, from the days the first one worked out: nothing was written to them meanwhile.
    void aPageShownAfterAReleaseShowsTheSameFigures()
    {
        ShellFixture fixture;
        fixture.settings->setValue(QStringLiteral("statsPeriod"), QStringLiteral("thisWeek"));
        // A journal in a file, read and worked out on worker threads as the program does.
        auto capture = std::make_unique<Capture>(
            EventStore::open(fixture.home.filePath(QStringLiteral("journal.sqlite"))), fixture.environment());
        for (int day = 10; day <= 11; ++day) {
            const QDateTime start = QDateTime(QDate(2025, 3, day), QTime(9, 0), QTimeZone("Asia/Seoul")).toUTC();
            capture->store()->append({ ShellFixture::app("Code", start, 5400, "web"),
                ShellFixture::app("Firefox", start.addSecs(5400), 1800),
                ShellFixture::app("Slack", start.addSecs(7300), 600) });
        }
        capture->save({ ShellFixture::app("Terminal", ShellFixture::at(9), 1200, "ops") });
        int computedDays = -1;
        const auto showStats = [&](QMainWindow& window) -> std::optional<UsageStats> {
            auto* view = new MainView(capture.get(), nullptr, nullptr, Screen::stats, PageFactories::standard(),
                [&fixture] { return fixture.now; });
            window.setCentralWidget(view);
            auto* page = qobject_cast<StatsView*>(view->detail());
            if (!page)
                return std::nullopt;
            QSignalSpy loaded(page, &StatsView::loaded);
            window.show();
            // Days worked out quickly enough end the load within show() itself.
            if (loaded.isEmpty() && !loaded.wait(5000))
                return std::nullopt;
            computedDays = page->computedDays();
            return page->stats();
        };

        // A widget that outlives the pages (as the tray's do) draws the same after the release
        // dropped the font engines it was drawn with.
        QLabel survivor(QStringLiteral("오늘 3시간 12분 기록"));
        survivor.resize(survivor.sizeHint());
        const QImage before = survivor.grab().toImage();

        const QString id = QStringLiteral("release-stats");
        Windows::show(id, QStringLiteral("Tallyday"), QSizeF(960, 700), true, [] { return new QWidget; });
        const std::optional<UsageStats> first = showStats(*Windows::window(id));
        QVERIFY(first);
        QCOMPARE(computedDays, 3);
        QCOMPARE(first->recordedByDay.size(), 3);
        QVERIFY(first->recorded > 0);
        auto* release = new ClosedWindowRelease(id, std::chrono::milliseconds(50));
        QSignalSpy released(release, &ClosedWindowRelease::released);
        QPointer<QMainWindow> window = Windows::window(id);
        window->hide();
        QVERIFY(released.wait(2000));
        QTRY_VERIFY(!window);

        QCOMPARE(survivor.grab().toImage(), before);

        Windows::show(id, QStringLiteral("Tallyday"), QSizeF(960, 700), true, [] { return new QWidget; });
        const std::optional<UsageStats> again = showStats(*Windows::window(id));
        Windows::discard(id);
        QVERIFY(again);
        QCOMPARE(computedDays, 0);
        QCOMPARE(*again, *first);
    }
};

TALLYDAY_TEST(ClosedWindowReleaseTest)
#include "ClosedWindowReleaseTest.moc"

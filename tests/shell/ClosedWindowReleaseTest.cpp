#include "TestRegistry.h"

#include "ShellFixture.h"
#include "shell/ClosedWindowRelease.h"
#include "shell/MainView.h"
#include "stats/StatsView.h"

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
        QMainWindow window;
        QPointer<QWidget> content = new QWidget;
        window.setCentralWidget(content);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* release = new ClosedWindowRelease(&window, std::chrono::milliseconds(100));
        QSignalSpy released(release, &ClosedWindowRelease::released);
        QTest::qWait(200);
        QVERIFY(content); // an open window keeps its content

        window.hide();
        QVERIFY(release->isPending());
        if (reopened) {
            window.show();
            QTest::qWait(200);
            QVERIFY(content);
            QCOMPARE(released.size(), 0);
        } else {
            QVERIFY(released.wait(2000));
            QVERIFY(!content);
            QVERIFY(!window.centralWidget());
        }
    }

    // The statistics page built for the next showing after a release reads and works out its days
    // again and shows what the first one showed.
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
            return page->stats();
        };

        // A widget that outlives the pages (as the tray's do) draws the same after the release
        // dropped the font engines it was drawn with.
        QLabel survivor(QStringLiteral("오늘 3시간 12분 기록"));
        survivor.resize(survivor.sizeHint());
        const QImage before = survivor.grab().toImage();

        QMainWindow window;
        const std::optional<UsageStats> first = showStats(window);
        QVERIFY(first);
        QCOMPARE(first->recordedByDay.size(), 3);
        QVERIFY(first->recorded > 0);
        auto* release = new ClosedWindowRelease(&window, std::chrono::milliseconds(50));
        QSignalSpy released(release, &ClosedWindowRelease::released);
        window.hide();
        QVERIFY(released.wait(2000));
        QVERIFY(!window.centralWidget());

        QCOMPARE(survivor.grab().toImage(), before);

        const std::optional<UsageStats> again = showStats(window);
        QVERIFY(again);
        QCOMPARE(*again, *first);
    }
};

TALLYDAY_TEST(ClosedWindowReleaseTest)
#include "ClosedWindowReleaseTest.moc"

#include "DrawnContrast.h"
#include "RenderOutput.h"
#include "TestRegistry.h"
#include "ViewSetup.h"

#include "ShellFixture.h"
#include "screens/MenuDraft.h"
#include "shell/MenuView.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QtTest>

// The tray popover over a worked day, before and after 18:00, in the light and the dark palette,
// rendered to PNG files to be looked at. From 18:00 the picture holds the evening editor of the
// day: its lines, its header and its buttons as the day's records and stored log make them.
class PopoverRenderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void renders_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("confirmed"); // a log confirmed at 18:01 is stored
        QTest::newRow("17-59-light") << 17 << false << false;
        QTest::newRow("17-59-dark") << 17 << true << false;
        QTest::newRow("18-05-light") << 18 << false << false;
        QTest::newRow("18-05-dark") << 18 << true << false;
        QTest::newRow("18-05-confirmed-light") << 18 << false << true;
        QTest::newRow("18-05-confirmed-dark") << 18 << true << true;
    }

    void renders()
    {
        QFETCH(int, hour);
        QFETCH(bool, dark);
        QFETCH(bool, confirmed);
        const bool evening = hour >= 18;
        ViewSetup setup;
        setup.begin();
        const auto restore = qScopeGuard([&setup] { setup.end(); });
        ShellFixture fixture;
        fixture.capture->save({
            ShellFixture::app(QStringLiteral("Code"), ShellFixture::at(9), 5400, QStringLiteral("tallyday"),
                QStringLiteral("Capture.cpp")),
            ShellFixture::app(
                QStringLiteral("Firefox"), ShellFixture::at(10, 30), 2700, std::nullopt, QStringLiteral("설계 문서")),
            ShellFixture::app(QStringLiteral("Slack"), ShellFixture::at(11, 15), 900),
            ShellFixture::app(QStringLiteral("Code"), ShellFixture::at(13), 7200, QStringLiteral("tallyday"),
                QStringLiteral("MenuView.cpp")),
        });
        fixture.now = ShellFixture::at(hour, hour == 17 ? 59 : 5);
        EventStore& store = *fixture.capture->store();
        const QString day = DailyLog::key(fixture.now);
        std::optional<DailyLog> stored;
        if (confirmed) {
            stored = DailyLog { day,
                { LogItem::make(QStringLiteral("결제 화면 QA 버그 수정"), ItemStatus::done),
                    LogItem::make(QStringLiteral("설계 문서 검토 중"), ItemStatus::inProgress) },
                ShellFixture::at(18, 1) };
            store.save(*stored);
        }
        MenuView view(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        if (dark)
            view.setPalette(ViewSetup::darkPalette());
        view.cameOnScreen();
        view.show();
        QCoreApplication::processEvents();
        view.adjustSize();
        QCoreApplication::processEvents();
        const QImage picture = view.grab().toImage();
        const QString what = QStringLiteral("%1%2").arg(
            evening ? QStringLiteral("18-05") : QStringLiteral("17-59"), confirmed ? QStringLiteral("-confirmed") : "");
        QVERIFY(RenderOutput::save(picture, this, what, dark));

        // The evening editor is there exactly from 18:00.
        QCOMPARE(view.draft() != nullptr, evening);
        if (!evening)
            return;
        auto* draft = qobject_cast<MenuDraft*>(view.draft());
        QVERIFY(draft);
        QVERIFY(draft->isVisible());
        const auto inPicture
            = [&view](const QWidget* widget) { return QRect(widget->mapTo(&view, QPoint(0, 0)), widget->size()); };
        // All of it lies in the popover, below the day's blocks.
        QVERIFY(view.rect().contains(inPicture(draft)));

        // The stored log, else the day's draft: the project's hours with its application, then the
        // applications outside projects, longest first.
        const QStringList lines = confirmed
            ? QStringList { "결제 화면 QA 버그 수정", "설계 문서 검토 중" }
            : QStringList { "[tallyday] Code 작업 3시간 30분", "[Firefox] 작업 45분", "[Slack] 작업 15분" };
        QStringList shown;
        for (QLineEdit* field : draft->lineFields()) {
            QVERIFY(field->isVisible());
            QVERIFY(draft->list()->rect().contains(QRect(field->mapTo(draft->list(), QPoint(0, 0)), field->size())));
            shown.append(field->text());
            // The line reads in the picture, in either palette.
            const double contrast = drawnContrast(picture, inPicture(field).adjusted(3, 3, -3, -3));
            QVERIFY2(contrast >= 4.5, qPrintable(field->text() + QStringLiteral(": ") + QString::number(contrast)));
        }
        QCOMPARE(shown, lines);
        QCOMPARE(draft->list()->height(), 28 * int(lines.size()));
        QVERIFY(!draft->emptyLabel()->isVisible());
        const auto titled = [draft](const QString& text) {
            for (const QLabel* label : draft->findChildren<QLabel*>())
                if (label->isVisible() && label->text() == text)
                    return true;
            return false;
        };
        QVERIFY(titled(QStringLiteral("오늘 한 일 초안")));
        QVERIFY(!draft->progress()->isVisible());
        QCOMPARE(draft->confirmedLabel()->isVisible(), confirmed);
        if (confirmed)
            QCOMPARE(draft->confirmedLabel()->text(), QStringLiteral("확정 오후 6:01"));
        QCOMPARE(draft->confirmButton()->text(), confirmed ? QStringLiteral("다시 확정") : QStringLiteral("확정"));
        QCOMPARE(draft->addButton()->text(), QStringLiteral("한 줄 추가"));
        QCOMPARE(draft->openButton()->text(), QStringLiteral("창에서 고치기"));
        for (QPushButton* button : { draft->addButton(), draft->openButton(), draft->confirmButton() }) {
            QVERIFY(button->isVisible());
            QVERIFY(view.rect().contains(inPicture(button)));
        }
        // Showing the editor writes nothing: the draft stays unsaved, a stored log as it was.
        QCOMPARE(store.log(day), stored);
    }
};

TALLYDAY_TEST(PopoverRenderTest)
#include "PopoverRenderTest.moc"

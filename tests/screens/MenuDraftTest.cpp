#include "DailyLogFixture.h"
#include "RenderOutput.h"
#include "TestRegistry.h"
#include "ViewSetup.h"
#include "ZoneGuard.h"

#include "core/DatabaseQueue.h"
#include "screens/MenuDraft.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

// The popover's evening editor over a real editor of today: lines, the list's height, confirming,
// saving each change and the progress of a running translation.
class MenuDraftTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DailyLogFixture> f;
    std::optional<ZoneGuard> zone;
    ViewSetup setup;
    int opened = 0;

    void recordToday(int notes)
    {
        const QStringList texts { "결제 화면 QA 버그 수정", "배포 일정 검토 중", "로그인 장애 원인 분석",
            "주간 회의 준비", "API 문서 정리", "코드 리뷰", "온보딩 자료 작성" };
        QList<ActivityEvent> events;
        for (int i = 0; i < notes; ++i)
            events.append(DailyLogFixture::note(DailyLogFixture::at(2026, 3, 4, 9 + i), texts.at(i)));
        f->store->append(events);
    }

    std::unique_ptr<MenuDraft> draft()
    {
        auto editor = f->editor(f->now);
        auto view = std::make_unique<MenuDraft>(editor.release(), [this] { ++opened; });
        view->resize(340, 220);
        return view;
    }

    // The popover puts the editor below its other content, inside its own margins.
    MenuDraft* inPopover(QWidget& popover, bool dark)
    {
        auto* layout = new QVBoxLayout(&popover);
        layout->setContentsMargins(14, 12, 14, 14);
        MenuDraft* shown = draft().release();
        layout->addWidget(shown);
        if (dark)
            popover.setPalette(ViewSetup::darkPalette());
        popover.setAutoFillBackground(true);
        return shown;
    }

private Q_SLOTS:
    void initTestCase()
    {
        zone.emplace("Asia/Seoul");
        setup.begin();
    }
    void cleanupTestCase()
    {
        setup.end();
        zone.reset();
    }
    void init()
    {
        f = std::make_unique<DailyLogFixture>();
        opened = 0;
    }
    void cleanup() { f.reset(); }

    void emptyDayThenAnAddedLine()
    {
        auto view = draft();
        view->show();
        QVERIFY(view->emptyLabel()->isVisible());
        // Under the day's blocks it is the draft that is empty, and confirming it so is a choice.
        QCOMPARE(view->emptyLabel()->text(),
            QStringLiteral(
                "초안에 아직 줄이 없습니다. '한 줄 추가'로 적거나, 적을 일이 없는 날이면 그대로 확정하세요."));
        QVERIFY(!view->list()->isVisible());
        view->addButton()->click();
        QVERIFY(!view->emptyLabel()->isVisible());
        QVERIFY(view->list()->isVisible());
        QCOMPARE(view->list()->height(), 28);
        QCOMPARE(view->lineFields().size(), 1);
        QCOMPARE(f->storedLog("2026-03-04")->items.size(), 1);
    }

    // A day whose records could not be read (the journal locked at the start) is not a day with
    // no lines: the evening editor says it could not be read rather than inviting a 확정.
    void aDayNotReadIsNotCalledEmpty()
    {
        const QString lock = QStringLiteral("다른 프로그램이 기록 파일을 잠그고 있습니다");
        f->startClosed(lock);
        auto view = draft();
        view->show();
        QTRY_VERIFY(!view->editor()->loading());
        QVERIFY(view->emptyLabel()->isVisible());
        QCOMPARE(view->emptyLabel()->text(), QStringLiteral("이날의 기록을 읽지 못했습니다: ") + lock);
    }

    // 확정 with no lines confirms a day with nothing to report, and says so.
    void confirmingNoLinesSaysSo()
    {
        auto view = draft();
        view->show();
        QVERIFY(view->confirmButton()->isEnabled());
        view->confirmButton()->click();
        const auto stored = f->storedLog("2026-03-04");
        QVERIFY(stored && stored->confirmedAt && stored->items.isEmpty());
        QVERIFY(view->emptyLabel()->isVisible());
        QCOMPARE(view->emptyLabel()->text(),
            QStringLiteral("적을 일이 없는 날로 확정했습니다. '한 줄 추가'로 적고 다시 확정할 수 있습니다."));
        QCOMPARE(view->confirmButton()->text(), QStringLiteral("다시 확정"));
    }

    void listHeight_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("height");
        QTest::newRow("three") << 3 << 84;
        QTest::newRow("five") << 5 << 140;
        QTest::newRow("seven scroll") << 7 << 140;
    }

    void listHeight()
    {
        QFETCH(int, lines);
        QFETCH(int, height);
        recordToday(lines);
        auto view = draft();
        view->show();
        QCOMPARE(view->lineFields().size(), lines);
        QCOMPARE(view->list()->height(), height);
    }

    void confirmDropsBlankLinesAndShowsTheTime()
    {
        recordToday(2);
        auto view = draft();
        view->show();
        QVERIFY(!view->confirmedLabel()->isVisible());
        QCOMPARE(view->confirmButton()->text(), QStringLiteral("확정"));
        view->addButton()->click();
        QCOMPARE(view->lineFields().size(), 3);
        view->confirmButton()->click();
        QCOMPARE(view->lineFields().size(), 2);
        QVERIFY(view->confirmedLabel()->isVisible());
        QCOMPARE(view->confirmedLabel()->text(), QStringLiteral("확정 오후 6:05"));
        QCOMPARE(view->confirmButton()->text(), QStringLiteral("다시 확정"));
        QCOMPARE(f->storedLog("2026-03-04"), view->editor()->log());

        f->now = f->now.addSecs(600);
        view->confirmButton()->click();
        QCOMPARE(view->confirmedLabel()->text(), QStringLiteral("확정 오후 6:15"));
        QCOMPARE(f->storedLog("2026-03-04")->confirmedAt, std::optional(f->now));
    }

    // Typing saves at once; the daily page opened afterwards shows the same lines.
    void typingSavesAndTheWindowShowsIt()
    {
        recordToday(2);
        auto view = draft();
        view->show();
        typeText(view->lineFields().at(1), QStringLiteral(" 완료"));
        QCOMPARE(f->storedLog("2026-03-04")->items.at(1).text, QStringLiteral("배포 일정 검토 중 완료"));
        view->openButton()->click();
        QCOMPARE(opened, 1);
        auto page = f->editor(f->now);
        QCOMPARE(page->log(), *f->storedLog("2026-03-04"));
    }

    // The page saved first: the popover shows the page's lines at once, and its next change
    // builds on them.
    void changedInTheWindowIsAdopted()
    {
        recordToday(2);
        auto view = draft();
        view->show();
        auto page = f->editor(f->now);
        page->setText(page->log().items.at(0).id, QStringLiteral("창에서 고침"));
        page->save();
        QCOMPARE(view->editor()->log(), page->log());
        QCOMPARE(view->lineFields().at(0)->text(), QStringLiteral("창에서 고침"));
        typeText(view->lineFields().at(1), QStringLiteral("!"));
        QCOMPARE(view->lineFields().at(1)->text(), QStringLiteral("배포 일정 검토 중!"));
        QCOMPARE(view->editor()->error(), std::nullopt);
        QCOMPARE(f->storedLog("2026-03-04"), view->editor()->log());
        QCOMPARE(page->log(), view->editor()->log());
    }

    void progressWhileTranslating()
    {
        f->store->append({ DailyLogFixture::commit(
            DailyLogFixture::at(2026, 3, 4, 16), QStringLiteral("tallyday"), QStringLiteral("Fix popover layout")) });
        auto view = draft();
        view->show();
        QVERIFY(view->editor()->polishing());
        QVERIFY(view->progress()->isVisible());
        f->translator.latch.open();
        QVERIFY(!view->progress()->isVisible());
        QVERIFY(!f->storedLog("2026-03-04"));
    }

    // Lines the journal refuses are never shown as confirmed in the popover: it says they are not
    // saved, in the editor's words, and that a 확정 waits with them; reopened, it shows them again.
    void linesThatWaitAreSaidToWait_data() { lightAndDarkRows(); }

    void linesThatWaitAreSaidToWait()
    {
        QFETCH(bool, dark);
        recordToday(2);
        f->store->db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db,
                QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON daily_log BEGIN SELECT RAISE(ABORT, "
                               "'database is locked'); END"));
        });
        QWidget popover;
        MenuDraft* shown = inPopover(popover, dark);
        popover.resize(340, 320);
        popover.show();
        QTRY_VERIFY(!shown->editor()->loading());
        shown->addButton()->click();
        // Korean arrives through the input method, committed at once.
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("메뉴에서 쓴 줄"));
        QCoreApplication::sendEvent(shown->lineFields().last(), &typed);
        shown->confirmButton()->click();
        QCoreApplication::processEvents();
        QVERIFY(shown->errorLabel()->isVisible());
        QVERIFY(shown->errorLabel()->text().startsWith(QStringLiteral("저장하지 못했습니다: ")));
        QCOMPARE(shown->confirmedLabel()->text(), QStringLiteral("확정 전 · 저장되면 확정"));
        QVERIFY(!f->storedLog("2026-03-04"));
        popover.resize(340, popover.sizeHint().height());
        QCoreApplication::processEvents();
        QVERIFY(RenderOutput::save(popover.grab().toImage(), this, QStringLiteral("menu-waiting"), dark));

        // Closed and opened again: a new editor shows the same lines, still waiting.
        delete shown;
        auto reopened = draft();
        reopened->show();
        QTRY_VERIFY(!reopened->editor()->loading());
        QCOMPARE(reopened->lineFields().last()->text(), QStringLiteral("메뉴에서 쓴 줄"));
        QVERIFY(reopened->errorLabel()->isVisible());
        QCOMPARE(reopened->confirmedLabel()->text(), QStringLiteral("확정 전 · 저장되면 확정"));
        QVERIFY(reopened->editor()->waiting());
    }

    void renders_data() { lightAndDarkRows(); }

    void renders()
    {
        QFETCH(bool, dark);
        recordToday(3);
        QWidget popover;
        MenuDraft* shown = inPopover(popover, dark);
        popover.resize(340, popover.sizeHint().height());
        popover.show();
        QCoreApplication::processEvents();
        QVERIFY(RenderOutput::save(popover.grab().toImage(), this, QStringLiteral("menu"), dark));
        shown->confirmButton()->click();
        QCoreApplication::processEvents();
        QVERIFY(RenderOutput::save(popover.grab().toImage(), this, QStringLiteral("menu-confirmed"), dark));
    }
};

TALLYDAY_TEST(MenuDraftTest)
#include "MenuDraftTest.moc"

/*
 * Drives the daily log page over a real DailyLogEditor built by DailyLogFixture, with an in-memory
 * store, a clock fixed at 18:05 on 4 March 2026 and the system zone pinned to Seoul. Each test
 * gets a fresh fixture from init(), seeds events or logs through the fixture's second store
 * handle, builds a page with view(), and then clicks, types or switches the active window while
 * checking both the widgets and what the store holds. AI requests wait on the fixture's latches,
 * so a test chooses when an answer lands and can change the lines before it does. Rows from
 * lightAndDarkRows run a test once per palette and save screenshots, and some tests rename tables
 * or add triggers to force read and write failures.
 */
#include "DailyLogFixture.h"
#include "RenderOutput.h"
#include "TestRegistry.h"
#include "ViewSetup.h"
#include "ZoneGuard.h"

#include "ai/AIEngine.h"
#include "screens/DailyLogEditor.h"
#include "screens/DailyLogView.h"
#include "ui/Color.h"
#include "ui/DateStepper.h"
#include "ui/PageHeader.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

// The daily page over a real editor: what it shows, that every change is saved, the redraft
// confirmation, the day stepper, the AI group and re-reading the log when the window comes to the front.
class DailyLogViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DailyLogFixture> f;
    // Held in an optional so it can be set in initTestCase and dropped in cleanupTestCase; it
    // keeps the zone at Seoul for the whole class, so times built by at() and the page's labels
    // agree, e.g. 18:05 shows as 오후 6:05.
    std::optional<ZoneGuard> zone;
    ViewSetup setup;

    // Today: two notes and a meeting; the external engine is chosen, so the AI group shows.
    void recordToday()
    {
        // Three notes at 9, 11 and 14 o'clock local time on 4 March; the tests below expect the
        // draft to show them as three line fields in this order.
        f->store->append({
            DailyLogFixture::note(DailyLogFixture::at(2026, 3, 4, 9), QStringLiteral("결제 화면 QA 버그 수정")),
            DailyLogFixture::note(DailyLogFixture::at(2026, 3, 4, 11), QStringLiteral("배포 일정 검토 중")),
            DailyLogFixture::note(DailyLogFixture::at(2026, 3, 4, 14), QStringLiteral("로그인 장애 원인 분석")),
        });
    }

    // Writes the API engine, its endpoint and its model name into the fixture's settings; the
    // editor reads the same settings through its AIContext, so the AI group's visibility follows
    // this choice.
    void chooseExternalEngine()
    {
        AIEngine::setCurrent(*f->settings, AIEngine::api());
        APIConfig::setCurrent(
            *f->settings, { QStringLiteral("https://api.openai.com/v1/"), QStringLiteral("gpt-4o-mini") });
    }

    // The fixture starts the controller on first use, so the first call to view() or editor() in a
    // test is what opens the store for the page.
    std::unique_ptr<DailyLogView> view(const QDateTime& day)
    {
        auto editor = f->editor(day);
        // After release() the test holds no pointer of its own to the editor and reaches it only
        // through page->editor().
        auto page = std::make_unique<DailyLogView>(editor.release());
        // A fixed size, so every saved screenshot has the same dimensions from run to run.
        page->resize(720, 520);
        return page;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any test builds a fixture, since at() reads the system zone when each test
        // makes its times.
        zone.emplace("Asia/Seoul");
        setup.begin();
    }
    void cleanupTestCase()
    {
        // Undone in the reverse order of initTestCase.
        setup.end();
        zone.reset();
    }
    // A fresh fixture for every test: its temporary folder, settings and in-memory store go away
    // in cleanup(), so no test sees another's events, logs or engine choice.
    void init() { f = std::make_unique<DailyLogFixture>(); }
    void cleanup() { f.reset(); }

    // A day whose records cannot be read (the journal damaged or held by another program) says so
    // and why, not that the day is empty; nothing is stored for it, and it is read again when asked.
    void aDayThatCannotBeReadSaysWhy_data() { lightAndDarkRows(); }
    void aDayThatCannotBeReadSaysWhy()
    {
        QFETCH(bool, dark);
        // One note on 3 March, so that once the table is readable again the day has exactly one
        // line.
        f->store->append({ DailyLogFixture::note(DailyLogFixture::at(2026, 3, 3, 10), QStringLiteral("어제 한 일")) });
        // Renames a table through the fixture's own handle on the database; while the events table
        // has another name, reading the day fails instead of coming back empty.
        const auto hideEvents = [this](const char* from, const char* to) {
            f->store->db().write([&](QSqlDatabase& db) {
                DatabaseQueue::run(db,
                    QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\"").arg(QLatin1String(from), QLatin1String(to)));
            });
        };
        hideEvents("activity_event", "hidden_event");
        // The page is built only after the table is hidden, so its very first read fails.
        auto page = view(DailyLogFixture::at(2026, 3, 3));
        if (dark)
            page->setPalette(ViewSetup::darkPalette());
        page->show();
        auto* failure = page->findChild<QLabel*>(QStringLiteral("dailyReadFailure"));
        QVERIFY(failure);
        // QTRY_VERIFY keeps running the event loop until the label shows or the wait times out, so
        // the check holds even if the page shows the failure only after the event loop has run.
        QTRY_VERIFY(failure->isVisible());
        QVERIFY2(failure->text().startsWith(QStringLiteral("이날의 기록을 읽지 못했습니다: "))
                && failure->text().contains(QStringLiteral("기록 파일에서 오류가 났습니다")),
            qPrintable(failure->text()));
        QVERIFY(!page->emptyLabel()->isVisible());
        QVERIFY(page->lineFields().isEmpty());
        // The failed read left nothing stored for the day, so the date has no log to be mistaken
        // for an empty one.
        QVERIFY(!f->storedLog(QStringLiteral("2026-03-03")));
        // Nothing above the failure says that the day is an unconfirmed one without lines.
        QCOMPARE(page->header()->metaLabel()->text(), QStringLiteral("초안 없음"));
        // Lets pending layout and paint events run so the grabbed image matches what a user would
        // see.
        QCoreApplication::processEvents();
        QVERIFY(RenderOutput::save(page->grab().toImage(), this, QStringLiteral("daily-cannot-read"), dark));

        // The table gets its old name back before the retry, so the next read succeeds.
        hideEvents("hidden_event", "activity_event");
        QPushButton* again = nullptr;
        // The retry button is found by its label, since the page has no accessor for it; the last
        // match wins.
        for (auto* button : page->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("다시 읽기"))
                again = button;
        QVERIFY(again && again->isVisible());
        again->click();
        // The retry read is also waited for; afterwards the one note is the only line and the
        // failure label is hidden.
        QTRY_COMPARE(textsOf(page->editor()->log().items), QStringList { "어제 한 일" });
        QCOMPARE(page->lineFields().size(), 1);
        QVERIFY(!failure->isVisible());
    }

    // A day without lines says why: nothing was recorded, or what was recorded (four minutes in
    // one application, a moment in another) was too short for any line of the draft.
    void emptyDay_data()
    {
        // Each entry becomes one application event, placed back to back from 10:00 on 3 March.
        QTest::addColumn<QList<int>>("seconds"); // in front of one application after another
        QTest::addColumn<QString>("said");
        QTest::newRow("nothing recorded") << QList<int> {} << "이날은 기록이 없습니다. 한 일을 직접 적어 보세요.";
        // 240 and 20 seconds: App0 runs 10:00:00 to 10:04:00 and App1 10:04:00 to 10:04:20, so 260
        // seconds are recorded and the page must still say the day is too short for a draft line.
        QTest::newRow("four minutes recorded")
            << QList<int> { 240, 20 } << "이날의 기록은 초안을 쓰기에 너무 짧습니다. 한 일을 직접 적어 보세요.";
    }

    void emptyDay()
    {
        QFETCH(QList<int>, seconds);
        QFETCH(QString, said);
        // With the external engine chosen the polish button is visible, so the test can check that
        // it is disabled when there are no lines.
        chooseExternalEngine();
        QDateTime at = DailyLogFixture::at(2026, 3, 3, 10);
        // Each event starts where the last one ended: `at` moves on by that event's seconds after
        // it is appended.
        for (qsizetype i = 0; i < seconds.size(); ++i) {
            const QString app = QStringLiteral("App%1").arg(i);
            f->store->append(
                { { at, at.addSecs(seconds[i]), ActivityEvent::Kind::app, "test." + app, app, {}, {}, {} } });
            at = at.addSecs(seconds[i]);
        }
        auto page = view(DailyLogFixture::at(2026, 3, 3));
        page->show();
        // Waits for the day's read to finish before checking the empty label, which would
        // otherwise show the loading state.
        QTRY_VERIFY(!page->editor()->loading());
        QVERIFY(page->emptyLabel()->isVisible());
        QCOMPARE(page->emptyLabel()->text(), said);
        QCOMPARE(page->header()->metaLabel()->text(),
            QStringLiteral("확정 전 · 0줄 · 확정한 업무일지만 주간보고에 들어갑니다"));
        // An unconfirmed day has no icon beside the header's meta text; confirmedLog checks that
        // one appears once the log is confirmed.
        QCOMPARE(page->header()->metaIconLabel(), nullptr);
        QCOMPARE(page->confirmButton()->text(), QStringLiteral("확정"));
        QVERIFY(page->confirmButton()->isEnabled());
        QVERIFY(page->polishButton()->isVisible());
        QVERIFY(!page->polishButton()->isEnabled());
        QVERIFY(!page->undoButton()->isVisible());
        // 3 March is before today, so stepping forward is allowed; on today's page the same button
        // is disabled.
        QVERIFY(page->dayStepper()->forwardButton()->isEnabled());
        QCOMPARE(page->dayStepper()->label()->text(), QStringLiteral("3월 3일 (화)"));
        QCOMPARE(qobject_cast<QLabel*>(page->header()->title())->text(), QStringLiteral("3월 3일 화요일"));
        // Saves both palettes in one row; the data tag with spaces turned into hyphens names the
        // file, e.g. daily-empty-nothing-recorded.
        for (const bool dark : { false, true }) {
            page->setPalette(dark ? ViewSetup::darkPalette() : QApplication::palette());
            QCoreApplication::processEvents();
            QVERIFY(RenderOutput::save(page->grab().toImage(), this,
                QStringLiteral("daily-empty-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'),
                dark));
        }
    }

    // Return confirms from a line field; the header then shows the confirmation.
    void confirmedLog()
    {
        recordToday();
        auto page = view(f->now);
        page->show();
        // The page opens on today, and no later day can be reached.
        QVERIFY(!page->dayStepper()->forwardButton()->isEnabled());
        QCOMPARE(page->lineFields().size(), 3);
        page->lineFields().at(0)->setFocus();
        // Return in a line field confirms the whole log, not just that line.
        QTest::keyClick(page->lineFields().at(0), Qt::Key_Return);
        const auto confirmedAt = page->editor()->log().confirmedAt;
        // The editor's clock is the fixture's `now`, so the confirmation time is exactly 18:05 on
        // 4 March.
        QCOMPARE(confirmedAt, std::optional(f->now));
        // The store already holds the confirmed log right after the key press, with nothing to
        // wait for.
        QCOMPARE(f->storedLog("2026-03-04"), page->editor()->log());
        QCOMPARE(page->confirmButton()->text(), QStringLiteral("다시 확정"));
        QCOMPARE(page->header()->metaLabel()->text(), QStringLiteral("오후 6:05에 확정 · 3줄"));
        QVERIFY(page->header()->metaIconLabel());
        QCOMPARE(page->lineFields().at(0)->toPlainText(), QStringLiteral("결제 화면 QA 버그 수정"));

        // Moving the clock by a minute shows that a second Return stamps a new time, 18:06, rather
        // than keeping the first.
        f->now = f->now.addSecs(60);
        QTest::keyClick(page->lineFields().at(1), Qt::Key_Return);
        QCOMPARE(f->storedLog("2026-03-04")->confirmedAt, std::optional(f->now));
        // Shift+Return breaks the line instead.
        QTest::keyClick(page->lineFields().at(1), Qt::Key_Return, Qt::ShiftModifier);
        // The line now holds a line break, yet the confirmation time stays at 18:06: Shift+Return
        // edits the text and does not confirm again.
        QVERIFY(page->editor()->log().items.at(1).text.contains(QLatin1Char('\n')));
        QCOMPARE(f->storedLog("2026-03-04")->confirmedAt, std::optional(f->now));
    }

    void typingAndPickingSave()
    {
        recordToday();
        auto page = view(f->now);
        page->show();
        // Typing saves at once; the stored text ends with what was typed, and the stored status
        // and the picker both read in progress.
        typeText(page->lineFields().at(0), QStringLiteral(" 진행"));
        auto stored = f->storedLog("2026-03-04");
        QVERIFY(stored);
        QCOMPARE(stored->items.at(0).text, QStringLiteral("결제 화면 QA 버그 수정 진행"));
        QCOMPARE(stored->items.at(0).status, ItemStatus::inProgress);
        QCOMPARE(page->statusPickers().at(0)->currentText(), QStringLiteral("진행 중"));

        QComboBox* picker = page->statusPickers().at(2);
        picker->setCurrentIndex(picker->findText(QStringLiteral("차주 계획")));
        // setCurrentIndex alone does not emit activated, which Qt emits only for a user's choice;
        // emitting it by hand runs the page's handler for a picked status.
        Q_EMIT picker->activated(picker->currentIndex());
        QCOMPARE(f->storedLog("2026-03-04")->items.at(2).status, ItemStatus::nextWeek);

        // Removing a line and adding an empty one are both saved at once: the stored count goes
        // from 3 to 2 and back to 3.
        page->removeButtons().at(1)->click();
        QCOMPARE(f->storedLog("2026-03-04")->items.size(), 2);
        page->addButton()->click();
        QCOMPARE(page->lineFields().size(), 3);
        QCOMPARE(f->storedLog("2026-03-04")->items.size(), 3);
    }

    void redraftAsksFirstOnlyWhenEditsWouldBeLost()
    {
        recordToday();
        auto page = view(f->now);
        page->show();
        const DailyLog fresh = page->editor()->log();
        // With nothing edited since the draft, redraft happens at once without asking.
        page->redraftButton()->click();
        QVERIFY(!page->confirmingRedraft());
        QVERIFY(page->editor()->log().items != fresh.items); // redrafted at once: new ids
        QCOMPARE(textsOf(page->editor()->log().items), textsOf(fresh.items));

        // After an edit, a redraft would lose it, so the page asks first.
        typeText(page->lineFields().at(0), QStringLiteral(" 완료"));
        const DailyLog edited = page->editor()->log();
        page->redraftButton()->click();
        QVERIFY(page->confirmingRedraft());
        QVERIFY(page->redraftDialog());
        QCOMPARE(page->redraftDialog()->windowTitle(), QStringLiteral("고친 내용이 사라집니다"));
        // Rejecting the dialog leaves the edited log as it was, both in the editor and in its
        // confirming state.
        page->redraftDialog()->reject();
        QVERIFY(!page->confirmingRedraft());
        QCOMPARE(page->editor()->log(), edited);

        page->redraftButton()->click();
        QMessageBox* dialog = page->redraftDialog();
        QPushButton* destructive = nullptr;
        // The confirming button is found by its destructive role rather than its position among
        // the dialog's buttons.
        for (auto* button : dialog->buttons())
            if (dialog->buttonRole(button) == QMessageBox::DestructiveRole)
                destructive = qobject_cast<QPushButton*>(button);
        QVERIFY(destructive);
        QCOMPARE(destructive->text(), QStringLiteral("초안 다시 만들기"));
        destructive->click();
        QVERIFY(!page->confirmingRedraft());
        // After confirming, the lines are the fresh draft again and the store holds the same
        // texts.
        QCOMPARE(textsOf(page->editor()->log().items), textsOf(fresh.items));
        QCOMPARE(textsOf(f->storedLog("2026-03-04")->items), textsOf(fresh.items));
    }

    void stepsBetweenDays()
    {
        recordToday();
        auto page = view(f->now);
        page->show();
        // Today's forward button is disabled, and clicking a disabled button does nothing, so the
        // page stays on 4 March.
        page->dayStepper()->forwardButton()->click();
        QCOMPARE(page->editor()->log().day, QStringLiteral("2026-03-04"));
        page->dayStepper()->backButton()->click();
        QCOMPARE(page->editor()->log().day, QStringLiteral("2026-03-03"));
        QVERIFY(page->dayStepper()->forwardButton()->isEnabled());
        QCOMPARE(page->dayStepper()->label()->text(), QStringLiteral("3월 3일 (화)"));
        // 3 March has no events in this test, so it shows the empty label and no fields.
        QVERIFY(page->emptyLabel()->isVisible());
        QVERIFY(page->lineFields().isEmpty());
        page->dayStepper()->forwardButton()->click();
        QCOMPARE(page->lineFields().size(), 3);
        QVERIFY(!page->dayStepper()->forwardButton()->isEnabled());
        // Only viewing 3 March, without typing, saved nothing for it.
        QVERIFY(!f->storedLog("2026-03-03"));
    }

    void aiGroup()
    {
        recordToday();
        chooseExternalEngine();
        auto page = view(f->now);
        page->show();
        QVERIFY(page->polishButton()->isVisible());
        QVERIFY(page->polishButton()->toolTip().endsWith(QStringLiteral("로 전송됩니다.")));
        QVERIFY(!page->progress()->isVisible());

        // The polish request now waits on the polisher's latch, so the progress bar shows and the
        // button is disabled until the test opens it.
        page->polishButton()->click();
        QVERIFY(page->progress()->isVisible());
        QVERIFY(!page->polishButton()->isEnabled());
        // Opening the latch resumes the waiting request right away inside open(), so the checks
        // that follow need no waiting.
        f->polisher.latch.open();
        QVERIFY(!page->progress()->isVisible());
        QVERIFY(page->undoButton()->isVisible());
        QVERIFY(!page->polishButton()->isVisible());
        QVERIFY(page->aiMessageLabel()->isVisible());
        QVERIFY(page->aiMessageLabel()->text().startsWith(QStringLiteral("AI로 다듬었습니다(")));
        // The polished lines are saved as soon as they are put in.
        QCOMPARE(f->storedLog("2026-03-04"), page->editor()->log());

        // The on-device engine without its model: the whole group is gone, undo included.
        AIEngine::setCurrent(*f->settings, AIEngine::onDevice());
        f->model.available = false;
        // An edit comes after each engine change, before the checks on the group's buttons.
        page->editor()->setText(page->editor()->log().items.at(0).id, QStringLiteral("다시 고침"));
        QVERIFY(!page->undoButton()->isVisible());
        QVERIFY(!page->polishButton()->isVisible());

        AIEngine::setCurrent(*f->settings, AIEngine::api());
        page->editor()->setText(page->editor()->log().items.at(0).id, QStringLiteral("또 고침"));
        // Back on the API engine, undo is offered again; after it the polish button returns and
        // the AI message is hidden.
        page->undoButton()->click();
        QVERIFY(page->polishButton()->isVisible());
        QVERIFY(!page->aiMessageLabel()->isVisible());
    }

    // Changes saved by the popover's editor show on the page at once, before the user types there;
    // a change nobody announced shows when the page's window comes to the front.
    void showsChangesSavedElsewhere()
    {
        recordToday();
        auto page = view(f->now);
        page->show();
        // A second editor on the same controller and day plays the popover's editor.
        auto popover = f->editor(f->now);
        popover->setText(popover->log().items.at(0).id, QStringLiteral("팝오버에서 고침"));
        // The page shows the popover's saved text before anything is typed on it.
        popover->save();
        QCOMPARE(page->lineFields().at(0)->toPlainText(), QStringLiteral("팝오버에서 고침"));
        typeText(page->lineFields().at(1), QStringLiteral("!"));
        // Typing on the page after that save causes no error, and both edits end up in the store.
        QCOMPARE(page->editor()->error(), std::nullopt);
        QCOMPARE(f->storedLog("2026-03-04")->items.at(0).text, QStringLiteral("팝오버에서 고침"));
        QCOMPARE(f->storedLog("2026-03-04")->items.at(1).text, QStringLiteral("배포 일정 검토 중!"));

        DailyLog other = *f->storedLog("2026-03-04");
        other.items[2].text = QStringLiteral("다른 곳에서 고침");
        {
            // The blocker keeps the store's change signal silent during this save, so the page is
            // not told and can only find the change by reading again.
            const QSignalBlocker quiet(&f->store->changes());
            f->store->save(other);
        }
        // Clearing the active window and then setting the page's window makes the page see it come
        // to the front; QTRY waits for activation, which arrives through the event loop.
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(page.get());
        QTRY_VERIFY(page->isActiveWindow());
        QCOMPARE(page->lineFields().at(2)->toPlainText(), QStringLiteral("다른 곳에서 고침"));
        QCOMPARE(page->editor()->error(), std::nullopt);

        // Without a change elsewhere the page's own edits stay.
        typeText(page->lineFields().at(1), QStringLiteral("!"));
        // Activated again with nothing changed elsewhere: the reread leaves the page's
        // unsaved-looking second edit in place, so the line reads with two marks.
        QApplication::setActiveWindow(nullptr);
        QApplication::setActiveWindow(page.get());
        QTRY_VERIFY(page->isActiveWindow());
        QCOMPARE(page->lineFields().at(1)->toPlainText(), QStringLiteral("배포 일정 검토 중!!"));
    }

    // A polish answer that arrives after the user changed the lines is not put in, and the page
    // says so in its message line.
    void droppedPolishIsTold()
    {
        recordToday();
        chooseExternalEngine();
        auto page = view(f->now);
        page->show();
        // The polish request is pending on the closed latch.
        page->polishButton()->click();
        QVERIFY(page->editor()->polishing());
        typeText(page->lineFields().at(0), QStringLiteral("!"));
        // The answer arrives after the first line changed; the default answer would append " 함",
        // but the line keeps the typed text and the page shows the dropped message instead.
        f->polisher.latch.open();
        QVERIFY(!page->editor()->polishing());
        QCOMPARE(page->lineFields().at(0)->toPlainText(), QStringLiteral("결제 화면 QA 버그 수정!"));
        QVERIFY(page->aiMessageLabel()->isVisible());
        QCOMPARE(page->aiMessageLabel()->text(), DailyLogEditor::polishDroppedMessage);
    }

    // A day whose stored log cannot be read whole (a line in a status another version wrote) shows
    // the lines it can read and says which it cannot, in words a user can act on, and not that it
    // is an unconfirmed day; what is typed there waits, said so, and replaces the stored log only
    // when the user says so: while the journal refuses writes, the page says the lines will
    // replace it and why they wait; once they do, where the replaced log is kept.
    void anUnreadableDayKeepsWhatIsTyped_data() { lightAndDarkRows(); }
    void anUnreadableDayKeepsWhatIsTyped()
    {
        QFETCH(bool, dark);
        // A raw row for 3 March: the first item's status is spelled "done", the second's "Done",
        // and only the first can be read.
        f->store->db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db, QStringLiteral("INSERT INTO daily_log (day, items, confirmedAt) VALUES (?, ?, ?)"),
                { QStringLiteral("2026-03-03"),
                    QStringLiteral(R"([{"id":"{6f1c3c55-2f57-4f3e-9a53-64c0d1d8f2a1}","text":"읽을 수 있는 줄",)"
                                   R"("status":"done"},)"
                                   R"({"id":"{6f1c3c55-2f57-4f3e-9a53-64c0d1d8f2a2}","text":"다른 판의 줄",)"
                                   R"("status":"Done"}])"),
                    QStringLiteral("2026-03-03 09:00:00.000") });
        });
        auto page = view(DailyLogFixture::at(2026, 3, 3));
        if (dark)
            page->setPalette(ViewSetup::darkPalette());
        page->show();
        QTRY_VERIFY(!page->editor()->loading());
        // The header counts only the lines it could read, here 1 of the 2 stored.
        QCOMPARE(page->header()->metaLabel()->text(), QStringLiteral("저장된 업무일지 중 읽은 1줄"));
        QCOMPARE(page->lineFields().size(), 1);
        QCOMPARE(page->lineFields().at(0)->toPlainText(), QStringLiteral("읽을 수 있는 줄"));
        QVERIFY(page->readFailureLabel()->isVisible());
        QVERIFY2(page->readFailureLabel()->text().contains(QStringLiteral("다른 판의 줄")),
            qPrintable(page->readFailureLabel()->text()));
        // The failure text names the unreadable line by its text and never shows the raw status.
        QVERIFY2(!page->readFailureLabel()->text().contains(QStringLiteral("Done")),
            qPrintable(page->readFailureLabel()->text()));
        // There is nothing typed to keep yet, so the button to put the page's lines over the
        // stored log is hidden.
        QVERIFY(!page->keepMineButton()->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(RenderOutput::save(page->grab().toImage(), this, QStringLiteral("daily-unreadable"), dark));

        // 확정 with nothing typed confirms nothing and offers nothing.
        page->confirmButton()->click();
        QCOMPARE(page->errorLabel()->text(), DailyLogEditor::notConfirmedOverMessage);
        QCOMPARE(page->header()->metaLabel()->text(), QStringLiteral("저장된 업무일지 중 읽은 1줄"));
        QCOMPARE(page->confirmButton()->text(), QStringLiteral("확정"));
        QVERIFY(!page->keepMineButton()->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(RenderOutput::save(page->grab().toImage(), this, QStringLiteral("daily-unreadable-confirm"), dark));

        page->addButton()->click();
        // Typing on this day does not save over the stored log: the header reads two lines not
        // saved, and the keep-mine button appears.
        page->lineFields().at(1)->setPlainText(QStringLiteral("새로 쓴 줄"));
        QCOMPARE(page->header()->metaLabel()->text(), QStringLiteral("2줄 · 저장되지 않았습니다"));
        QVERIFY(page->errorLabel()->isVisible());
        QCOMPARE(page->errorLabel()->text(), DailyLogEditor::notSavedOverMessage);
        QVERIFY(page->keepMineButton()->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(RenderOutput::save(page->grab().toImage(), this, QStringLiteral("daily-unreadable-typed"), dark));

        // The trigger aborts every UPDATE on daily_log with "database is locked", so the replace
        // write fails and waits to be retried.
        f->store->db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db,
                QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON daily_log BEGIN SELECT RAISE(ABORT, "
                               "'database is locked'); END"));
        });
        page->keepMineButton()->click();
        QMessageBox* dialog = page->keepMineDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->informativeText().contains(QStringLiteral("replaced")));
        // The button that agrees to replace is found by its label.
        for (auto* button : dialog->buttons())
            if (button->text() == QStringLiteral("바꾸기"))
                button->click();
        QTRY_VERIFY(!page->keepMineButton()->isVisible());
        QVERIFY(page->editor()->waiting());
        QCOMPARE(page->errorLabel()->text(),
            DailyLogEditor::replacingMessage(f->capture->edits().waiting().reason(), false));
        QCoreApplication::processEvents();
        QVERIFY(RenderOutput::save(page->grab().toImage(), this, QStringLiteral("daily-unreadable-replacing"), dark));

        // With the trigger gone, retry() sends the waiting write again; afterwards both lines are
        // stored and the read failure is gone.
        f->store->db().write([](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER refuse")); });
        f->capture->edits().retry();
        QTRY_VERIFY(!page->editor()->waiting());
        QCOMPARE(textsOf(f->storedLog(QStringLiteral("2026-03-03"))->items),
            (QStringList { QStringLiteral("읽을 수 있는 줄"), QStringLiteral("새로 쓴 줄") }));
        QVERIFY(!page->readFailureLabel()->isVisible());
        QVERIFY(!page->keepMineButton()->isVisible());
        // An empty string is passed where replacedMessage takes its argument, matching what this
        // write produced.
        QCOMPARE(page->errorLabel()->text(), DailyLogEditor::replacedMessage(QString()));
        QCOMPARE(page->header()->metaLabel()->text(),
            QStringLiteral("확정 전 · 2줄 · 확정한 업무일지만 주간보고에 들어갑니다"));
        QCoreApplication::processEvents();
        QVERIFY(RenderOutput::save(page->grab().toImage(), this, QStringLiteral("daily-unreadable-replaced"), dark));
    }

    // Lines that waited going in after a log changed elsewhere is news, not a failure: told in
    // the page's quiet colour, and for that day alone.
    void aMergeIsToldQuietlyForItsDayAlone_data() { lightAndDarkRows(); }
    void aMergeIsToldQuietlyForItsDayAlone()
    {
        QFETCH(bool, dark);
        const QString today = QStringLiteral("2026-03-04");
        // Today's log starts confirmed at 9:00 with one line, before the page opens.
        f->store->save({ today, { LogItem::make(QStringLiteral("아침 줄"), ItemStatus::done) },
            DailyLogFixture::at(2026, 3, 4, 9) });
        // The same refusing trigger as above, so the page's typed line waits.
        f->store->db().write([](QSqlDatabase& db) {
            DatabaseQueue::run(db,
                QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON daily_log BEGIN SELECT RAISE(ABORT, "
                               "'database is locked'); END"));
        });
        auto page = view(f->now);
        if (dark)
            page->setPalette(ViewSetup::darkPalette());
        page->show();
        QTRY_VERIFY(!page->editor()->loading());
        page->addButton()->click();
        page->lineFields().at(1)->setPlainText(QStringLiteral("잠긴 동안 쓴 줄"));
        QVERIFY(page->editor()->waiting());
        // Lines not saved are a failure, in the error colour.
        const QColor failureColour = page->errorLabel()->palette().color(QPalette::WindowText);

        f->store->db().write([](QSqlDatabase& db) { DatabaseQueue::run(db, QStringLiteral("DROP TRIGGER refuse")); });
        // Saved from elsewhere without a confirmation time while the typed line is still waiting.
        f->store->save(
            { today, { LogItem::make(QStringLiteral("다른 곳에서 쓴 줄"), ItemStatus::done) }, std::nullopt });
        // Waits up to two retry periods, since the waiting edit is sent again on JournalEdits'
        // retry interval and not at once.
        QTRY_VERIFY_WITH_TIMEOUT(!page->editor()->waiting(), JournalEdits::retryMs * 2);
        QCOMPARE(page->errorLabel()->text(), DailyLogEditor::mergedMessage);
        QVERIFY(page->errorLabel()->isVisible());
        const QColor told = page->errorLabel()->palette().color(QPalette::WindowText);
        QVERIFY2(told != failureColour, qPrintable(told.name()));
        // The merge is told in the palette's secondary text colour, not the failure colour taken
        // earlier.
        QCOMPARE(told, Color::secondaryText(page->palette()));
        QCoreApplication::processEvents();
        QVERIFY(RenderOutput::save(page->grab().toImage(), this, QStringLiteral("daily-merged"), dark));

        // Going back a day clears the message: it belongs to 4 March alone.
        page->dayStepper()->backButton()->click();
        QTRY_VERIFY(!page->editor()->loading());
        QVERIFY(page->emptyLabel()->isVisible());
        QVERIFY(!page->errorLabel()->isVisible());
    }

    // "확정", the page's default action, reads at 4.5:1 at least in both appearances.
    void confirmReadsWell_data() { lightAndDarkRows(); }
    void confirmReadsWell()
    {
        QFETCH(bool, dark);
        auto page = view(f->now);
        if (dark)
            page->setPalette(ViewSetup::darkPalette());
        page->show();
        QCoreApplication::processEvents();
        QPushButton* confirm = page->confirmButton();
        const QPalette palette = confirm->palette();
        // Checks the palette's button colours in the active and inactive groups, since the window
        // may not be in front.
        for (auto group : { QPalette::Active, QPalette::Inactive }) {
            const double ratio
                = Color::contrast(palette.color(group, QPalette::Button), palette.color(group, QPalette::ButtonText));
            QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
        }
        // As drawn: every shade of the face (left of the centred label, inside the frame) against
        // the label's colour.
        const QImage image = confirm->grab().toImage();
        const QColor label = palette.color(QPalette::Active, QPalette::ButtonText);
        // Starts at 21, the highest ratio the usual contrast formula gives, so any sampled pixel
        // can only lower it.
        double worst = 21;
        QColor worstFace;
        for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
            for (int x = 4; x < image.width() / 5; ++x)
                if (const double ratio = Color::contrast(image.pixelColor(x, y), label); ratio < worst) {
                    worst = ratio;
                    worstFace = image.pixelColor(x, y);
                }
        QVERIFY2(
            worst >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3").arg(label.name(), worstFace.name()).arg(worst)));
    }

    void renders_data() { lightAndDarkRows(); }

    void renders()
    {
        QFETCH(bool, dark);
        recordToday();
        // A commit at 16:00 on 4 March adds an English line next to the three notes.
        f->store->append({ DailyLogFixture::commit(
            DailyLogFixture::at(2026, 3, 4, 16), QStringLiteral("tallyday"), QStringLiteral("Fix popover layout")) });
        chooseExternalEngine();
        // Only the commit's line changes in translation; the others come back as they were sent.
        f->translator.answer = [](const QString& line) {
            return line.contains(QStringLiteral("Fix")) ? QStringLiteral("[tallyday] 팝오버 레이아웃 수정") : line;
        };
        // Opened before any request, so the latch's awaiter is ready at once and translations
        // never suspend.
        f->translator.latch.isOpen = true;
        auto page = view(f->now);
        if (dark)
            page->setPalette(ViewSetup::darkPalette());
        page->show();
        // The third line is set to issue so the screenshot shows that status too.
        page->editor()->setStatus(page->editor()->log().items.at(2).id, ItemStatus::issue);
        // Fields settle their height once laid out; let the layout catch up as the event loop would.
        QCoreApplication::processEvents();
        QVERIFY(RenderOutput::save(page->grab().toImage(), this, QStringLiteral("daily"), dark));
        // Back to the English line, confirmed, with a second line typed over two lines.
        page->undoButton()->click();
        page->editor()->setText(
            page->editor()->log().items.at(1).id, QStringLiteral("배포 일정 검토 중\n릴리스 노트 초안 작성"));
        // Confirming after the undo and the two-line edit gives the confirmed header in the second
        // screenshot.
        page->confirmButton()->click();
        QCoreApplication::processEvents();
        QVERIFY(RenderOutput::save(page->grab().toImage(), this, QStringLiteral("daily-confirmed"), dark));
    }
};

TALLYDAY_TEST(DailyLogViewTest)
#include "DailyLogViewTest.moc"

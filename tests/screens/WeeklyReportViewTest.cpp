/*
 * Widget tests of WeeklyReportView, each built on a WeeklyPage that owns a WeeklyFixture and the
 * view made from the fixture's editor. Tests click the view's buttons, type into its fields,
 * answer its confirmations, and then check both the labels and the rows stored through the
 * fixture. ViewSetup is started once before all cases and ended after them. The renders case grabs
 * the page and the profile sheet in light and dark palettes and saves the images through
 * RenderOutput.
 */
#include "RenderOutput.h"
#include "TestRegistry.h"

#include "ViewSetup.h"
#include "WeeklyFixture.h"
#include "core/StyleProfileStore.h"
#include "screens/StyleProfileForm.h"
#include "screens/WeeklyReportView.h"
#include "ui/DateStepper.h"

#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

namespace {

const QDate monday(2026, 3, 9);

// A pasted example report: a title line, two numbered headers and bullet lines. Registering it
// yields a profile whose first header is "1. 금주 실적".
const QString pastedReport = QStringLiteral("2026년 2월 3주차 팀 주간보고\n"
                                            "1. 금주 실적\n"
                                            "· 로그인 화면 개발\n"
                                            "· 배포 자동화\n"
                                            "2. 차주 계획\n"
                                            "· 결제 연동\n");

// Clicks the button of the open confirmation that carries this text.
bool answer(QMessageBox* box, const QString& text)
{
    // With no confirmation open, there is nothing to click.
    if (!box)
        return false;
    for (auto* button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return true;
        }
    }
    // No button with that text: the caller's QVERIFY fails instead of the dialog being left open.
    return false;
}

QStringList comboItems(QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

} // namespace

// One weekly page over a fixture; the page goes before the capture controller it reads.
struct WeeklyPage {
    // With `inFile` the journal is a file, whose week the editor reads on a worker.
    explicit WeeklyPage(bool withStore = true, bool inFile = false)
        : fixture(withStore, inFile)
    { }
    // The view is destroyed here, before any member, the fixture included, is destroyed.
    ~WeeklyPage() { view.reset(); }

    WeeklyReportView& open()
    {
        // The fixture's editor is released and handed to the view. The callback counts the view's
        // requests to open the daily log.
        view = std::make_unique<WeeklyReportView>(fixture.editor().release(), [this] { ++dailyOpened; });
        // Larger than the page's minimum of 620 by 520.
        view->resize(760, 640);
        return *view;
    }
    WeeklyReportEditor& editor() { return *view->editor(); }

    WeeklyFixture fixture;
    std::unique_ptr<WeeklyReportView> view;
    int dailyOpened = 0;
};

class WeeklyReportViewTest : public QObject {
    Q_OBJECT

    ViewSetup m_setup;

private Q_SLOTS:
    void initTestCase() { m_setup.begin(); }
    void cleanupTestCase() { m_setup.end(); }

    // A week whose records cannot be read says so and why instead of an empty report, offers
    // nothing to edit or copy, stores nothing, and reads again when asked.
    void aWeekThatCannotBeReadSaysWhy()
    {
        WeeklyPage page;
        page.fixture.saveLog(monday, { { "로그인 개발", ItemStatus::done } });
        // Renaming a table makes the week's read fail without deleting any data.
        const auto rename = [&](const char* from, const char* to) {
            page.fixture.store().db().write([&](QSqlDatabase& db) {
                DatabaseQueue::run(db,
                    QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\"").arg(QLatin1String(from), QLatin1String(to)));
            });
        };
        rename("daily_log", "hidden_log");
        auto& view = page.open();
        view.show();
        auto* failure = view.findChild<QLabel*>(QStringLiteral("weeklyReadFailure"));
        QVERIFY(failure);
        QTRY_VERIFY(failure->isVisible());
        // The label gives a fixed lead-in followed by the reason, here the error from the record
        // file.
        QVERIFY2(failure->text().startsWith(QStringLiteral("이 주의 기록을 읽지 못했습니다: "))
                && failure->text().contains(QStringLiteral("기록 파일에서 오류가 났습니다")),
            qPrintable(failure->text()));
        QVERIFY(!view.copyButton()->isEnabled());
        QVERIFY(!view.rewriteButton()->isEnabled());
        QVERIFY(!view.titleField()->isEnabled());
        QVERIFY(!view.warningRow()->isVisible());
        // Even a forced save stores nothing for a week that was not read.
        page.editor().save(true);
        QCOMPARE(page.fixture.store().report(WeeklyReportEditor::weekID(page.fixture.now)), std::nullopt);

        // Renames the table back, then clicks the read-again button, which must read the week
        // successfully.
        rename("hidden_log", "daily_log");
        QPushButton* again = nullptr;
        for (auto* button : view.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("다시 읽기"))
                again = button;
        QVERIFY(again && again->isVisible());
        again->click();
        QTRY_COMPARE(view.metaLabel()->text(),
            QStringLiteral("근거: 확정된 업무일지 1일 · 일정 0건 · 커밋 0건 · 한 줄이 한 항목"));
        QVERIFY(!failure->isVisible());
        QVERIFY(view.copyButton()->isEnabled());
    }

    void showsTheWeekAndItsReport()
    {
        WeeklyPage page;
        page.fixture.saveLog(monday, { { "로그인 개발", ItemStatus::done }, { "결제 연동", ItemStatus::inProgress } });
        auto& view = page.open();

        // The stepper names the month and week of the month. Forward is disabled on the clock's
        // week.
        QCOMPARE(view.stepper()->label()->text(), QStringLiteral("3월 2주차"));
        QVERIFY(!view.stepper()->forwardButton()->isEnabled());
        QCOMPARE(view.titleField()->text(), QStringLiteral("2026년 3월 2주차 주간업무보고"));
        QCOMPARE(view.metaLabel()->text(),
            QStringLiteral("근거: 확정된 업무일지 1일 · 일정 0건 · 커밋 0건 · 한 줄이 한 항목"));
        // The standard profile gives four sections. Counts read "N항목", with 0 for an empty
        // section.
        QCOMPARE(view.sectionHeaders().size(), 4);
        QCOMPARE(view.sectionHeaders().at(0)->text(), QStringLiteral("■ 금주 완료"));
        QCOMPARE(view.sectionEditors().at(0)->toPlainText(), QStringLiteral("로그인 개발"));
        QCOMPARE(view.sectionCounts().at(0)->text(), QStringLiteral("1항목"));
        QCOMPARE(view.sectionCounts().at(2)->text(), QStringLiteral("0항목"));
        QVERIFY(view.minimumSize() == QSize(620, 520));
    }

    void stepperMovesByWeek()
    {
        WeeklyPage page;
        auto& view = page.open();
        // A message set before stepping must be replaced by the evidence line of the week stepped
        // to.
        page.editor().setMessage(QStringLiteral("텍스트 복사 완료."));

        view.stepper()->backButton()->click();
        QCOMPARE(page.editor().weekStartDay(), monday.addDays(-7));
        QCOMPARE(view.stepper()->label()->text(), QStringLiteral("3월 1주차"));
        QVERIFY(view.stepper()->forwardButton()->isEnabled());
        QVERIFY(view.metaLabel()->text().startsWith(QStringLiteral("근거: ")));
        QCOMPARE(view.titleField()->text(), QStringLiteral("2026년 3월 1주차 주간업무보고"));

        view.stepper()->forwardButton()->click();
        QCOMPARE(page.editor().weekStartDay(), monday);
        QVERIFY(!view.stepper()->forwardButton()->isEnabled());
    }

    // Clearing an editor leaves one empty item; a line break at the end adds an empty item that
    // the count ignores. Each change is stored at once.
    void sectionEditorsSetTheItems_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("count");
        QTest::newRow("cleared") << "" << QStringList { "" } << "0항목";
        QTest::newRow("two lines") << "배포\n회고" << QStringList { "배포", "회고" } << "2항목";
        QTest::newRow("return at the end") << "배포\n" << QStringList { "배포", "" } << "1항목";
    }

    void sectionEditorsSetTheItems()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, items);
        QFETCH(QString, count);
        WeeklyPage page;
        page.fixture.saveLog(monday, { { "로그인 개발", ItemStatus::done } });
        auto& view = page.open();

        // Setting the text fires the editor's change handler, which updates the report and stores
        // it without a save call.
        view.sectionEditors().at(0)->setPlainText(typed);
        QCOMPARE(page.editor().report().sections.at(0).items, items);
        QCOMPARE(view.sectionCounts().at(0)->text(), count);
        QCOMPARE(page.fixture.store().report("2026-W11")->report.sections.at(0).items, items);
    }

    void titleFieldEditsTheTitle()
    {
        WeeklyPage page;
        auto& view = page.open();
        // QLineEdit keeps the cursor at the end of its text, so the clicks append " v2" to the
        // built title.
        QTest::keyClicks(view.titleField(), QStringLiteral(" v2"));
        QCOMPARE(page.editor().report().title, QStringLiteral("2026년 3월 2주차 주간업무보고 v2"));
        QCOMPARE(page.fixture.store().report("2026-W11")->report.title, page.editor().report().title);
    }

    void unconfirmedDaysWarning()
    {
        WeeklyPage page;
        // Monday to Wednesday are confirmed; Thursday, today, stays open and is the one day named
        // in the warning.
        for (int day = 0; day < 3; ++day)
            page.fixture.saveLog(monday.addDays(day), { { "일", ItemStatus::done } });
        auto& view = page.open();
        QVERIFY(!view.warningRow()->isHidden());
        QCOMPARE(view.warningLabel()->text(), QStringLiteral("확정 안 한 날: 3월 12일 (목)"));
        // The button runs the page's callback once.
        view.openDailyLogButton()->click();
        QCOMPARE(page.dailyOpened, 1);

        page.fixture.saveLog(monday.addDays(3), { { "일", ItemStatus::done } });
        // With Thursday confirmed, an unedited rewrite runs without asking and empties the
        // warning.
        view.rewriteButton()->click();
        QVERIFY(view.warningRow()->isHidden());
        // Days are listed in order with their weekday, separated by commas.
        QCOMPARE(WeeklyReportView::warningText({ monday, monday.addDays(4) }),
            QStringLiteral("확정 안 한 날: 3월 9일 (월), 3월 13일 (금)"));
    }

    // "다시 쓰기" asks only when the report has edits; dismissing the question changes nothing.
    void rewriteAsksOnlyOverEdits_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("unedited rewrites at once") << false << "" << true;
        QTest::newRow("edited and confirmed") << true << "다시 쓰기" << true;
        QTest::newRow("edited and cancelled") << true << "취소" << false;
    }

    void rewriteAsksOnlyOverEdits()
    {
        QFETCH(bool, edited);
        QFETCH(QString, answer);
        QFETCH(bool, rewritten);
        WeeklyPage page;
        auto& view = page.open();
        if (edited)
            page.editor().setTitle(QStringLiteral("고친 제목"));
        // Taken after any edit, so a cancelled rewrite must leave exactly this report.
        const WeeklyReport before = page.editor().report();
        page.fixture.saveLog(monday, { { "새로 확정", ItemStatus::done } });

        view.rewriteButton()->click();
        // A confirmation is open only when the report has edits.
        QCOMPARE(view.confirmation() != nullptr, edited);
        if (edited) {
            QCOMPARE(view.confirmation()->windowTitle(), QStringLiteral("고친 내용이 사라집니다"));
            QCOMPARE(view.confirmation()->text(), QStringLiteral("확정한 업무일지로 주간보고를 새로 씁니다."));
            QVERIFY(::answer(view.confirmation(), answer));
        }
        if (rewritten) {
            QCOMPARE(page.editor().report().sections.at(0).items, QStringList { "새로 확정" });
            // After a rewrite, the meta label shows the rewrite message in place of the evidence
            // line.
            QCOMPARE(view.metaLabel()->text(), QStringLiteral("확정한 업무일지로 다시 썼습니다."));
        } else {
            QCOMPARE(page.editor().report(), before);
            QCOMPARE(page.editor().message(), std::nullopt);
        }
    }

    // The week is rebuilt at once from a journal in memory, later from a file read on a worker:
    // either way the page says at the end that a profile was registered.
    void profileControlsFollowTheRegisteredList_data()
    {
        QTest::addColumn<bool>("inFile");
        QTest::newRow("journal in memory") << false;
        QTest::newRow("journal in a file") << true;
    }

    void profileControlsFollowTheRegisteredList()
    {
        QFETCH(bool, inFile);
        WeeklyPage page(true, inFile);
        auto& view = page.open();
        QTRY_VERIFY(!page.editor().loading());
        // Until a profile is registered there is nothing to pick, so the picker stays hidden.
        QVERIFY(view.profilePicker()->isHidden());
        QCOMPARE(view.registerButton()->text(), QStringLiteral("회사 양식 등록…"));

        view.registerButton()->click();
        QVERIFY(view.profileSheet());
        // The form previews nothing before a paste when only the standard profile exists.
        QVERIFY(view.profileForm()->previewLines().isEmpty());
        view.profileForm()->exampleEditor()->setPlainText(pastedReport);
        view.profileForm()->registerButton()->click();
        // Unedited, so registering rebuilds without asking.
        QVERIFY(!view.confirmation());
        QTRY_VERIFY(!view.profileSheet());

        const StyleProfile registered = page.editor().profile();
        QCOMPARE(registered.sections.at(0).header, QStringLiteral("1. 금주 실적"));
        // With a file journal the rebuild runs on a worker, so the message is checked only after
        // loading ends.
        QTRY_VERIFY(!page.editor().loading());
        QCOMPARE(page.editor().message(), QStringLiteral("양식을 등록하고 다시 썼습니다."));
        QVERIFY(!view.profilePicker()->isHidden());
        // The registered profile is listed after the standard one, labelled by its headers joined
        // with " · ".
        QCOMPARE(comboItems(view.profilePicker()), (QStringList { "기본 양식", "1. 금주 실적 · 2. 차주 계획" }));
        QCOMPARE(view.profilePicker()->currentIndex(), 1);
        QCOMPARE(view.registerButton()->text(), QStringLiteral("양식 추가…"));
        QCOMPARE(view.sectionHeaders().at(0)->text(), QStringLiteral("1. 금주 실적"));

        // The sheet opened again shows the current profile until something is pasted.
        view.registerButton()->click();
        QCOMPARE(view.profileForm()->previewLines().value(0), QStringLiteral("지금 양식"));
    }

    // Picking a profile over edits asks first; cancelling keeps the report and the profile.
    void pickingAProfile_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("switched");
        QTest::newRow("unedited switches at once") << false << "" << true;
        QTest::newRow("edited and confirmed") << true << "양식 바꾸고 다시 쓰기" << true;
        QTest::newRow("edited and cancelled") << true << "취소" << false;
    }

    void pickingAProfile()
    {
        QFETCH(bool, edited);
        QFETCH(QString, answer);
        QFETCH(bool, switched);
        WeeklyPage page;
        const StyleProfile company { "{month}월 팀 보고", { { "1. 금주 실적", ItemStatus::done } }, "· " };
        // Setting and then clearing the current profile leaves it registered while the standard
        // one stays current, so the picker opens on index 0.
        StyleProfileStore(&page.fixture.settings()).setCurrent(company);
        StyleProfileStore(&page.fixture.settings()).setCurrent(std::nullopt);
        auto& view = page.open();
        QCOMPARE(view.profilePicker()->currentIndex(), 0);
        if (edited)
            page.editor().setTitle(QStringLiteral("고친 제목"));
        const WeeklyReport before = page.editor().report();

        view.profilePicker()->setCurrentIndex(1);
        // setCurrentIndex alone does not emit activated, which Qt emits only for user picks, so
        // the signal is emitted by hand.
        Q_EMIT view.profilePicker()->activated(1);
        QCOMPARE(view.confirmation() != nullptr, edited);
        if (edited) {
            // The chosen profile waits in pendingProfile while the question is open and is cleared
            // once it is answered.
            QCOMPARE(view.pendingProfile(), company);
            QCOMPARE(view.confirmation()->text(), QStringLiteral("고른 양식으로 주간보고를 새로 씁니다."));
            QVERIFY(::answer(view.confirmation(), answer));
            QCOMPARE(view.pendingProfile(), std::nullopt);
        }
        if (switched) {
            QCOMPARE(page.editor().profile(), company);
            QCOMPARE(page.editor().report().title, QStringLiteral("3월 팀 보고"));
            QCOMPARE(page.editor().message(), QStringLiteral("양식을 바꾸고 다시 썼습니다."));
            QCOMPARE(view.profilePicker()->currentIndex(), 1);
        } else {
            QCOMPARE(page.editor().profile(), StyleProfile::standard());
            QCOMPARE(page.editor().report(), before);
            // After a cancel, the picker goes back to the profile still in use.
            QCOMPARE(view.profilePicker()->currentIndex(), 0);
        }
    }

    // Registering a profile rebuilds the report, so edits are asked about first, as for a rewrite.
    void registeringOverEditsAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("registered");
        QTest::newRow("confirmed") << "양식 바꾸고 다시 쓰기" << true;
        QTest::newRow("cancelled") << "취소" << false;
    }

    void registeringOverEditsAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, registered);
        WeeklyPage page;
        auto& view = page.open();
        // An edit before registering makes the rebuild ask first.
        page.editor().setTitle(QStringLiteral("고친 제목"));

        view.registerButton()->click();
        view.profileForm()->exampleEditor()->setPlainText(pastedReport);
        view.profileForm()->registerButton()->click();
        QVERIFY(view.confirmation());
        QCOMPARE(view.confirmation()->windowTitle(), QStringLiteral("고친 내용이 사라집니다"));
        QVERIFY(::answer(view.confirmation(), answer));

        if (registered) {
            QTRY_VERIFY(!view.profileSheet());
            QCOMPARE(page.editor().report().sections.at(0).header, QStringLiteral("1. 금주 실적"));
            QCOMPARE(page.editor().message(), QStringLiteral("양식을 등록하고 다시 썼습니다."));
            QVERIFY(StyleProfileStore(&page.fixture.settings()).current().has_value());
        } else {
            // The sheet stays with its pasted text; nothing is registered and the edit is kept.
            QVERIFY(view.profileSheet());
            QCOMPARE(view.profileForm()->exampleEditor()->toPlainText(), pastedReport);
            QCOMPARE(page.editor().report().title, QStringLiteral("고친 제목"));
            QCOMPARE(StyleProfileStore(&page.fixture.settings()).current(), std::nullopt);
        }
    }

    void copyControls()
    {
        WeeklyPage page;
        auto& view = page.open();
        // The main copy button copies with formatting: clear, then HTML, RTF and plain text.
        view.copyButton()->click();
        QCOMPARE(page.fixture.board.log(), (QStringList { "clear", "html", "rtf", "text" }));
        QCOMPARE(view.metaLabel()->text(),
            QStringLiteral("서식 유지 복사 완료. 그룹웨어·Confluence·Notion·메일에 붙여넣으세요."));

        const auto actions = view.otherFormatButton()->menu()->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("Markdown 복사"));
        actions.at(0)->trigger();
        QCOMPARE(view.metaLabel()->text(), QStringLiteral("Markdown 복사 완료."));
        QCOMPARE(actions.at(1)->text(), QStringLiteral("텍스트 복사"));
        actions.at(1)->trigger();
        QCOMPARE(view.metaLabel()->text(), QStringLiteral("텍스트 복사 완료."));
        // Skips the four entries of the rich copy; each menu copy clears and writes plain text
        // only.
        QCOMPARE(page.fixture.board.log().mid(4), (QStringList { "clear", "text", "clear", "text" }));
    }

    // Adds the light and dark rows read by renders through its dark column.
    void renders_data() { lightAndDarkRows(); }

    void renders()
    {
        QFETCH(bool, dark);
        WeeklyPage page;
        // A three-section profile with a done, an in-progress and a next-week section, so every
        // section has lines to render.
        StyleProfileStore(&page.fixture.settings())
            .setCurrent(StyleProfile { "{year}년 {month}월 {week}주차 팀 주간보고",
                { { "1. 금주 실적", ItemStatus::done }, { "2. 진행 중", ItemStatus::inProgress },
                    { "3. 차주 계획", ItemStatus::nextWeek } },
                "· " });
        page.fixture.saveLog(monday,
            { { "[결제] 카드 승인 API 개발", ItemStatus::done }, { "[결제] 환불 화면 설계", ItemStatus::inProgress } });
        page.fixture.saveLog(monday.addDays(1),
            { { "[로그인] 소셜 로그인 배포", ItemStatus::done }, { "[결제] 환불 화면 설계", ItemStatus::inProgress },
                { "다음 주 성능 점검 예정", ItemStatus::nextWeek } });
        auto& view = page.open();
        if (dark)
            view.setPalette(ViewSetup::darkPalette());
        view.resize(760, 660);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QImage image = view.grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(RenderOutput::save(image, this, QStringLiteral("weekly"), dark));
        // The page's background follows the palette.
        const QColor corner = image.pixelColor(image.width() - 4, image.height() / 2);
        QCOMPARE(corner.lightness() < 128, dark);

        view.registerButton()->click();
        QDialog* sheet = view.profileSheet();
        QVERIFY(sheet);
        if (dark)
            sheet->setPalette(ViewSetup::darkPalette());
        view.profileForm()->exampleEditor()->setPlainText(pastedReport);
        sheet->resize(560, 480);
        // Lets the pasted text update the preview before the sheet is grabbed.
        QApplication::processEvents();
        QVERIFY(RenderOutput::save(sheet->grab().toImage(), this, QStringLiteral("profile-form"), dark));
        sheet->close();
    }
};

TALLYDAY_TEST(WeeklyReportViewTest)
#include "WeeklyReportViewTest.moc"

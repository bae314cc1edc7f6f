#include "Desktop.h"
#include "RenderOutput.h"
#include "TestRegistry.h"
#include "ViewSetup.h"

#include "ShellFixture.h"
#include "capture/CaptureJournal.h"
#include "screens/DailyLogEditor.h"
#include "screens/DailyLogView.h"
#include "screens/MenuDraft.h"
#include "shell/MenuView.h"

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtTest>

// The evening editor in the real popover (a Qt::Popup, so the main window never loses activation)
// beside the open daily page, on the X server of the test desktop, driven with xdotool as a user
// would: what is typed in the popover shows on the page before the user types there, nothing
// typed is lost, and a line just added takes the typing.
class JournalPopoverLiveTest : public QObject {
    Q_OBJECT

    ViewSetup m_setup;

    static ActivityEvent note(const QDateTime& at, const QString& text)
    {
        return { at, at, ActivityEvent::Kind::note, {}, {}, text, {}, {} };
    }

    static bool clickAt(QWidget* widget, QPoint local = {})
    {
        const QPoint at = widget->mapToGlobal(local.isNull() ? widget->rect().center() : local);
        return Desktop::movePointer(at.x(), at.y()) && Desktop::xdotool({ "click", "1" }).has_value();
    }

    static bool type(const QString& text) { return Desktop::xdotool({ "type", "--delay", "20", text }).has_value(); }

    static bool key(const QString& name) { return Desktop::xdotool({ "key", name }).has_value(); }

    // The popover as the tray opens it, at the top right of the screen, returned once Qt has seen
    // it take the keyboard. Its grab moves the X focus off the window in front first and onto the
    // popover next; Qt takes a focus gone from all its windows for 400 ms as the application left
    // and closes its popups. Blocked in xdotool between the two, a test would find it closed.
    static bool open(MenuView& popover)
    {
        popover.cameOnScreen();
        popover.adjustSize();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        popover.move(screen.right() - popover.QWidget::width() - 20, screen.top() + 30);
        popover.show();
        return QTest::qWaitForWindowExposed(&popover)
            && QTest::qWaitFor([&popover] { return QGuiApplication::focusWindow() == popover.windowHandle(); }, 30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display (run through scripts/test)");
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the xcb platform of Qt");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is needed");
        m_setup.begin();
    }
    void cleanupTestCase() { m_setup.end(); }

    void popoverEditShowsOnTheOpenPage()
    {
        ShellFixture fixture;
        fixture.now = ShellFixture::at(18, 5);
        fixture.capture->save({ note(ShellFixture::at(9), QStringLiteral("결제 화면 QA 버그 수정")),
            note(ShellFixture::at(11), QStringLiteral("배포 일정 검토 중")) });

        const std::unique_ptr<JournalReader> journal = captureJournal(*fixture.capture);
        QWidget window;
        window.setWindowTitle(QStringLiteral("업무일지"));
        auto* layout = new QVBoxLayout(&window);
        auto* page
            = new DailyLogView(new DailyLogEditor(*fixture.capture, *journal, fixture.capture->edits(), fixture.now));
        layout->addWidget(page);
        window.setGeometry(40, 60, 720, 520);
        window.show();
        window.activateWindow();
        QTRY_VERIFY(window.isActiveWindow());
        QCOMPARE(page->lineFields().size(), 2);
        const QString first = page->lineFields().at(0)->toPlainText();

        MenuView popover(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        popover.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        QVERIFY(open(popover));
        auto* draft = qobject_cast<MenuDraft*>(popover.draft());
        QVERIFY(draft);
        QCOMPARE(draft->lineFields().size(), 2);
        QLineEdit* field = draft->lineFields().at(0);
        QVERIFY(clickAt(field));
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(key("End"));
        QVERIFY(type(QStringLiteral(" done")));
        // Typed keys reach the field late on a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(field->text(), first + QStringLiteral(" done"), 30000);
        // The page shows it while the popover is still open: the main window never lost activation.
        QTRY_COMPARE(page->lineFields().at(0)->toPlainText(), first + QStringLiteral(" done"));

        QVERIFY(key("Escape"));
        QTRY_VERIFY(!popover.isVisible());
        QTRY_VERIFY(window.isActiveWindow());
        QPlainTextEdit* second = page->lineFields().at(1);
        QVERIFY(clickAt(second));
        QTRY_VERIFY(second->hasFocus());
        QVERIFY(key("ctrl+End"));
        QVERIFY(type(QStringLiteral(" ok")));
        QTRY_COMPARE(second->toPlainText(), QStringLiteral("배포 일정 검토 중 ok"));
        QCOMPARE(page->editor()->error(), std::nullopt);
        QCOMPARE(page->lineFields().at(0)->toPlainText(), first + QStringLiteral(" done"));
        const auto stored = fixture.capture->store()->log(DailyLog::key(fixture.now));
        QVERIFY(stored);
        QCOMPARE(stored->items.at(0).text, first + QStringLiteral(" done"));
        QCOMPARE(stored->items.at(1).text, QStringLiteral("배포 일정 검토 중 ok"));
    }

    // After "+ 한 줄 추가" the new line takes what is typed: spaces add no further lines.
    void addedLineTakesTheTyping()
    {
        ShellFixture fixture;
        fixture.now = ShellFixture::at(18, 5);
        fixture.capture->save({ note(ShellFixture::at(9), QStringLiteral("결제 화면 QA 버그 수정")),
            note(ShellFixture::at(10), QStringLiteral("배포 일정 검토 중")),
            note(ShellFixture::at(11), QStringLiteral("로그인 장애 원인 분석")) });
        MenuView popover(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        popover.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        QVERIFY(open(popover));
        auto* draft = qobject_cast<MenuDraft*>(popover.draft());
        QVERIFY(draft);
        QCOMPARE(draft->lineFields().size(), 3);
        // The lines sit above the buttons, not under them, and the popover holds them all.
        const auto fits = [&popover, draft] {
            const QRect list(draft->list()->mapTo(&popover, QPoint(0, 0)), draft->list()->size());
            const QRect buttons(draft->addButton()->mapTo(&popover, QPoint(0, 0)), draft->addButton()->size());
            return list.bottom() < buttons.top() && popover.rect().contains(buttons)
                && list.height()
                == std::min(MenuDraft::rowHeight * int(draft->lineFields().size()), MenuDraft::listLimit);
        };
        QVERIFY(fits());
        QVERIFY(RenderOutput::save(popover.grab().toImage(), this, QStringLiteral("three-lines"), false));

        QVERIFY(clickAt(draft->addButton()));
        QTRY_COMPARE(draft->lineFields().size(), 4);
        QTRY_VERIFY(draft->lineFields().last()->hasFocus());
        QVERIFY(type(QStringLiteral("lunch with team")));
        QTRY_COMPARE(draft->lineFields().last()->text(), QStringLiteral("lunch with team"));
        QCOMPARE(draft->lineFields().size(), 4);
        QTRY_VERIFY(fits());
        QVERIFY(RenderOutput::save(popover.grab().toImage(), this, QStringLiteral("four-lines"), false));
        QVERIFY(key("Escape"));
        QTRY_VERIFY(!popover.isVisible());
    }
};

TALLYDAY_TEST(JournalPopoverLiveTest)
#include "JournalPopoverLiveTest.moc"

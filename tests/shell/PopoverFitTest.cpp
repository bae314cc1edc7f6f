#include "RenderOutput.h"
#include "TestRegistry.h"
#include "ViewSetup.h"

#include "ShellFixture.h"
#include "capture/CaptureJournal.h"
#include "screens/MenuDraft.h"
#include "shell/MainView.h"
#include "shell/MenuView.h"
#include "shell/PageFactories.h"
#include "shell/PopoverPlacement.h"
#include "ui/ElidedLabel.h"
#include "ui/TextStyle.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

// The popover fitted to what it shows: the evening editor's lines never under its buttons however
// many there are, focus in a line just added, long names cut in the middle with the duration
// kept; and the sidebar's application names shortened only when its room is really short.
class PopoverFitTest : public QObject {
    Q_OBJECT

    ViewSetup m_setup;

    static void storeLines(ShellFixture& fixture, int count)
    {
        DailyLog log { DailyLog::key(fixture.now), {}, std::nullopt };
        for (int i = 0; i < count; ++i)
            log.items.append({ QUuid::createUuid(), QStringLiteral("한 일 %1").arg(i + 1), ItemStatus::done });
        fixture.capture->store()->save(log);
    }

    static QRect inView(QWidget* widget, QWidget* view)
    {
        return QRect(widget->mapTo(view, QPoint(0, 0)), widget->size());
    }

    // The list shows five lines whole (all of them when there are fewer), one after another, the
    // one with the caret among them, inside the popover and above the editor's buttons.
    static void verifyFits(MenuView& view, MenuDraft& draft)
    {
        const QRect list = inView(draft.list(), &view);
        const QRect buttons = inView(draft.addButton(), &view);
        QVERIFY2(view.rect().contains(buttons), "the editor's buttons are cut off");
        QVERIFY2(list.bottom() < buttons.top(), "the buttons cover the lines");
        const int shownLines = int(std::min<qsizetype>(draft.lineFields().size(), 5));
        QCOMPARE(draft.list()->height(),
            std::min(MenuDraft::rowHeight * int(draft.lineFields().size()), MenuDraft::listLimit));
        const QRect shown = inView(draft.list()->viewport(), &view);
        QList<int> whole;
        for (int i = 0; i < draft.lineFields().size(); ++i)
            if (shown.contains(inView(draft.lineFields().at(i), &view)))
                whole.append(i);
        QCOMPARE(whole.size(), shownLines);
        QCOMPARE(whole.last() - whole.first() + 1, shownLines);
        if (auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
            if (const qsizetype at = draft.lineFields().indexOf(focused); at >= 0)
                QVERIFY2(whole.contains(int(at)), qPrintable(QStringLiteral("line %1 is cut").arg(at + 1)));
    }

    // The line with the caret lies whole in the part of its list on screen and in the part of the
    // popover's middle on screen.
    static bool caretLineShown(MenuView& view, MenuDraft& draft, QLineEdit& line)
    {
        const QRect field = inView(&line, &view);
        return inView(draft.list()->viewport(), &view).contains(field)
            && inView(view.middle()->viewport(), &view).contains(field) && view.rect().contains(field);
    }

    // A worked day from 8:00: seven applications in turn, a few minutes each, some in projects.
    static void fillHeavyDay(ShellFixture& fixture)
    {
        const QStringList names { QStringLiteral("Code"), QStringLiteral("Firefox"), QStringLiteral("Slack"),
            QStringLiteral("Terminal"), QStringLiteral("Chrome"), QStringLiteral("Zoom"), QStringLiteral("Calc") };
        QList<ActivityEvent> events;
        QDateTime at = ShellFixture::at(8);
        for (int i = 0; at < fixture.now.addSecs(-600); ++i) {
            const int seconds = 240 + 60 * (i % 7);
            events.append(ShellFixture::app(names[(i * 3) % names.size()], at, seconds,
                i % 4 == 0 ? std::optional<QString>(QStringLiteral("billing-api")) : std::nullopt,
                QStringLiteral("창 %1 — 오늘 고친 파일").arg(i)));
            at = at.addSecs(seconds);
        }
        fixture.capture->save(events);
    }

    // The popover lies whole in `available`, off the icon, and every button and the status line lie
    // whole in the popover and, for those in its middle, in the part of the middle on screen.
    static void verifyOnScreen(MenuView& view, const QRect& available, const QRect& icon)
    {
        const QRect frame = view.frameGeometry();
        const QString where = QStringLiteral("%1x%2 at %3,%4")
                                  .arg(frame.width())
                                  .arg(frame.height())
                                  .arg(frame.left())
                                  .arg(frame.top());
        QVERIFY2(available.contains(frame), qPrintable(where));
        QVERIFY2(!frame.intersects(icon), qPrintable(where));
        const QRect shownMiddle = inView(view.middle()->viewport(), &view);
        QList<QWidget*> controls { view.todayLabel(), view.pauseButton() };
        for (QAbstractButton* button : view.findChildren<QAbstractButton*>())
            if (button->isVisibleTo(&view) && !qobject_cast<QScrollBar*>(button->parentWidget()))
                controls.append(button);
        for (QWidget* control : controls) {
            const QRect rect = inView(control, &view);
            QString name = control->objectName();
            if (auto* button = qobject_cast<QAbstractButton*>(control))
                name = button->text().isEmpty() ? button->toolTip() : button->text();
            QVERIFY2(view.rect().contains(rect), qPrintable(name + QStringLiteral(" is cut, popover ") + where));
            if (view.middle()->isAncestorOf(control))
                QVERIFY2(shownMiddle.contains(rect), qPrintable(name + QStringLiteral(" is scrolled away")));
        }
    }

private Q_SLOTS:
    void initTestCase() { m_setup.begin(); }
    void cleanupTestCase() { m_setup.end(); }

    // Opened as the tray opens it (prepared, sized, placed, then shown), or simply shown.
    void sizedFromItsContent_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("prepared");
        for (int lines = 1; lines <= 5; ++lines) {
            QTest::addRow("%d lines, tray", lines) << lines << true;
            QTest::addRow("%d lines, shown", lines) << lines << false;
        }
    }
    void sizedFromItsContent()
    {
        QFETCH(int, lines);
        QFETCH(bool, prepared);
        ShellFixture fixture;
        fixture.now = ShellFixture::at(18, 5);
        storeLines(fixture, lines);
        MenuView view(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        view.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        QSize placed;
        if (prepared) {
            view.cameOnScreen();
            PopoverPlacement::placeBeside(view, QRect(1330, 0, 24, 24), QRect(0, 24, 1366, 744));
            placed = view.size();
        }
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        auto* draft = qobject_cast<MenuDraft*>(view.draft());
        QVERIFY(draft);
        QCOMPARE(draft->lineFields().size(), lines);
        // The size it was placed with is the size it keeps.
        if (prepared)
            QCOMPARE(view.size(), placed);
        verifyFits(view, *draft);

        // A line added while it is open grows it, and takes the typing at once.
        view.activateWindow();
        QTRY_VERIFY(view.isActiveWindow());
        QTest::mouseClick(draft->addButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(draft->lineFields().size(), lines + 1);
        QTRY_COMPARE(QApplication::focusWidget(), draft->lineFields().last());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a b"));
        QCOMPARE(draft->lineFields().last()->text(), QStringLiteral("a b"));
        QCOMPARE(draft->lineFields().size(), lines + 1);
        QCOMPARE(fixture.capture->store()->log(DailyLog::key(fixture.now))->items.last().text, QStringLiteral("a b"));
        QTRY_VERIFY(view.height() >= view.sizeHint().height());
        verifyFits(view, *draft);
    }

    // Under a foreign application font, as a desktop Qt theme sets one after start-up, the popover's
    // buttons share one size and a one-line field of the daily page needs no scrolling; rendered
    // light and dark to be looked at.
    void rendersUnderAForeignFont_data() { lightAndDarkRows(); }
    void rendersUnderAForeignFont()
    {
        QFETCH(bool, dark);
        TextStyle::keepOwnFonts();
        const QFont applicationFont = QApplication::font();
        ShellFixture fixture;
        fixture.now = ShellFixture::at(18, 5);
        fixture.capture->save({ ShellFixture::app(QStringLiteral("Code"), ShellFixture::at(9), 5400,
                                    QStringLiteral("tallyday"), QStringLiteral("Capture.cpp")),
            ShellFixture::app(
                QStringLiteral("Firefox"), ShellFixture::at(11), 2700, std::nullopt, QStringLiteral("설계 문서")) });
        storeLines(fixture, 3);

        MenuView popover(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        const std::unique_ptr<JournalReader> journal = captureJournal(*fixture.capture);
        auto page = std::unique_ptr<QWidget>(PageFactories::standard().daily(*fixture.capture, *journal, fixture.now));
        page->resize(720, 520);
        if (dark) {
            popover.setPalette(ViewSetup::darkPalette());
            page->setPalette(ViewSetup::darkPalette());
        }
        popover.cameOnScreen();
        popover.show();
        page->show();
        QCoreApplication::processEvents();
        const auto looks = [&popover, &page] {
            QList<QPair<QString, int>> seen;
            for (QWidget* root : { static_cast<QWidget*>(&popover), page.get() }) {
                for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
                    seen.append({ button->text(), QFontInfo(button->font()).pixelSize() });
                for (QLineEdit* field : root->findChildren<QLineEdit*>())
                    seen.append({ field->text(), field->height() });
                for (QPlainTextEdit* field : root->findChildren<QPlainTextEdit*>())
                    seen.append({ field->toPlainText(), field->height() });
            }
            return seen;
        };
        const auto before = looks();
        // The theme's font arrives once everything is on screen.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Serif"), 15));
        QCoreApplication::processEvents();
        QCOMPARE(looks(), before);

        auto* draft = qobject_cast<MenuDraft*>(popover.draft());
        QVERIFY(draft);
        verifyFits(popover, *draft);
        for (QAbstractButton* button : popover.findChildren<QAbstractButton*>())
            QCOMPARE(button->font().family(), TextStyle::family());
        for (auto* field : page->findChildren<QPlainTextEdit*>()) {
            QCOMPARE(field->font().family(), TextStyle::family());
            QVERIFY2(!field->verticalScrollBar()->isVisible(), qPrintable(field->toPlainText()));
        }

        QVERIFY(RenderOutput::save(popover.grab().toImage(), this, QStringLiteral("popover-foreign-font"), dark));
        QVERIFY(RenderOutput::save(page->grab().toImage(), this, QStringLiteral("daily-foreign-font"), dark));
        QApplication::setFont(applicationFont);
    }

    // A laptop's screen under a panel, at the desktop's usual text sizes, over a heavy day, with and
    // without the evening editor: the popover opened from the tray icon lies whole in what the panel
    // leaves, beside the icon and not over it; the lists give up height so every button (the
    // header's, the status picker, the editor's and the page buttons) is on screen without
    // scrolling, and a line added while it is open keeps it so.
    void fitsASmallScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("evening");
        // 1366 x 768 with a 44-pixel panel along the bottom; 1280 x 720 with a 24-pixel one on top.
        const QRect bottomPanel(0, 0, 1366, 768 - 44);
        const QRect bottomIcon(1330, 768 - 34, 24, 24);
        const QRect topPanel(0, 24, 1280, 720 - 24);
        const QRect topIcon(1250, 0, 24, 24);
        for (int points : { 10, 11, 14 })
            for (bool evening : { false, true }) {
                const char* when = evening ? "evening" : "day";
                QTest::addRow("1366x768 %dpt %s", points, when) << bottomPanel << bottomIcon << points << evening;
                QTest::addRow("1280x720 %dpt %s", points, when) << topPanel << topIcon << points << evening;
            }
    }
    void fitsASmallScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, icon);
        QFETCH(int, points);
        QFETCH(bool, evening);
        // As the program starts under such a desktop: the desktop's font measures the text.
        TextStyle::followDesktop(QFont(QStringLiteral("Noto Sans CJK KR"), points), 96);
        QApplication::setFont(TextStyle::body());
        const auto restore = qScopeGuard([] {
            TextStyle::followDesign();
            QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK KR"), 10));
        });
        ShellFixture fixture;
        fixture.now = ShellFixture::at(evening ? 18 : 17, 30);
        fillHeavyDay(fixture);
        if (evening)
            storeLines(fixture, 8);

        MenuView view(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        view.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        view.cameOnScreen();
        PopoverPlacement::placeBeside(view, icon, available);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        QCOMPARE(view.draft() != nullptr, evening);
        QVERIFY(view.chart());
        QVERIFY(view.blockList());
        verifyOnScreen(view, available, icon);
        // The lists gave up height, but each still shows a row.
        QVERIFY(view.blockList()->height() >= MenuView::blockListHeight(1));
        auto* draft = qobject_cast<MenuDraft*>(view.draft());
        if (!draft)
            return;
        QVERIFY(draft->list()->height() >= TextStyle::scaled(MenuDraft::rowHeight));

        // Lines added while it is open, one after another: each new line takes the typing and is
        // scrolled into view, in the list and in the popover's middle, and the buttons stay on screen.
        view.activateWindow();
        QTRY_VERIFY(view.isActiveWindow());
        for (int added = 1; added <= 8; ++added) {
            QTest::mouseClick(draft->addButton(), Qt::LeftButton);
            QCoreApplication::processEvents();
            QCOMPARE(draft->lineFields().size(), 8 + added);
            QLineEdit* line = draft->lineFields().last();
            QTRY_COMPARE(QApplication::focusWidget(), line);
            QTRY_VERIFY2(caretLineShown(view, *draft, *line),
                qPrintable(QStringLiteral("line %1 is out of sight").arg(8 + added)));
            QTest::keyClicks(line, QStringLiteral("line %1").arg(added));
            QVERIFY(caretLineShown(view, *draft, *line));
            verifyOnScreen(view, available, icon);
        }
        QVERIFY(RenderOutput::save(view.grab().toImage(), this,
            QStringLiteral("eight-lines-added-%1")
                .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')),
            false));
    }

    // A long name is cut in the middle with "…", and the block's duration stays readable.
    void blockRowsKeepTheirDuration()
    {
        ShellFixture fixture;
        fixture.now = ShellFixture::at(12);
        fixture.capture->save({ ShellFixture::app(QStringLiteral("Visual Studio Code - Insiders Preview Edition"),
            ShellFixture::at(9), 2700, std::nullopt,
            QStringLiteral("DailyLogEditor.cpp — tallyday — 오늘 고친 파일이 아주 많은 작업 공간의 긴 제목")) });
        MenuView view(fixture.capture.get(), {}, nullptr, [&fixture] { return fixture.now; });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        BlockRow* row = nullptr;
        for (BlockRow* candidate : view.blockRows())
            if (candidate->nameLabel()->text().startsWith(QStringLiteral("Visual")))
                row = candidate;
        QVERIFY(row);
        auto* name = qobject_cast<ElidedLabel*>(row->nameLabel());
        auto* detail = qobject_cast<ElidedLabel*>(row->detailLabel());
        QVERIFY(name && detail);
        QVERIFY(detail->keptTail().endsWith(QStringLiteral("분")));
        QVERIFY2(detail->shownText().contains(QStringLiteral("…")), qPrintable(detail->shownText()));
        QVERIFY2(
            detail->shownText().endsWith(QStringLiteral(" · ") + detail->keptTail()), qPrintable(detail->shownText()));
        QVERIFY(name->shownText().contains(QStringLiteral("…")));
        QVERIFY(name->shownText().startsWith(QStringLiteral("Visual")));
        QVERIFY(name->shownText().endsWith(QStringLiteral("Edition")));
        for (ElidedLabel* label : { name, detail }) {
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->shownText()) <= label->contentsRect().width(),
                qPrintable(QStringLiteral("%1: %2 > %3")
                               .arg(label->shownText())
                               .arg(label->fontMetrics().horizontalAdvance(label->shownText()))
                               .arg(label->contentsRect().width())));
            QVERIFY(inView(label, &view).right() <= view.rect().right());
        }
    }

    // The sidebar's application names are shortened only when its room is really short.
    void sidebarNamesShortenOnlyWhenShort()
    {
        ShellFixture fixture;
        fixture.now = ShellFixture::at(12);
        fixture.capture->save({ ShellFixture::app(QStringLiteral("Visual Studio Code"), ShellFixture::at(9), 3600) });
        TodayApps apps(fixture.capture.get(), [] {});
        apps.resize(210, apps.sizeHint().height());
        apps.show();
        QVERIFY(QTest::qWaitForWindowExposed(&apps));
        QCoreApplication::processEvents();
        auto* name = apps.findChild<ElidedLabel*>(QStringLiteral("appName"));
        QVERIFY(name);
        QCOMPARE(name->shownText(), QStringLiteral("Visual Studio Code"));

        apps.resize(130, apps.height());
        QCoreApplication::processEvents();
        QVERIFY(name->shownText().contains(QStringLiteral("…")));
        auto* time = apps.findChild<QLabel*>(QStringLiteral("appTime"));
        QCOMPARE(time->text(), QStringLiteral("1시간"));
        QCOMPARE(time->width(), time->sizeHint().width());
    }
};

TALLYDAY_TEST(PopoverFitTest)
#include "PopoverFitTest.moc"

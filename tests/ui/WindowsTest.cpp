/*
 * Tests the Windows helper, which builds, reuses and places top-level windows by string id. Each
 * test calls Windows::show with an id, a title, a requested size, a flag and a factory for the
 * content, then looks the window up again with Windows::window. Windows::fitted is checked on its
 * own as a pure placement function, driven by a data table. UITestFrames is static state that
 * every window shares, so cleanup resets it after each test.
 */
#include "TestRegistry.h"

#include "ui/Windows.h"

#include <QtTest>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The object name is set to the text so a test can tell which factory built the current content by
// reading objectName.
QWidget* labelled(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(text);
    return label;
}

// Returns once every event posted before it has been handled: a queued call made now comes after
// them (the focus and frame work of a shown window is queued this way).
bool postedEventsHandled()
{
    bool reached = false;
    QMetaObject::invokeMethod(
        qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return reached; });
}

} // namespace

class WindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls cleanup after every test function, and UITestFrames is global, so an enabled
    // flag or recorded frames would otherwise leak into the next test.
    void cleanup()
    {
        UITestFrames::enabled = false;
        UITestFrames::frames.clear();
    }

    void neverShownIsAbsent() { QVERIFY(Windows::window(QStringLiteral("never-shown")) == nullptr); }

    void visibleWindowKeepsFrameAndGetsNewContent()
    {
        const QString id = QStringLiteral("visible-twice");
        Windows::show(id, QStringLiteral("Tallyday"), QSizeF(960, 700), true, [] { return labelled("first"); });
        QMainWindow* window = Windows::window(id);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // QPointer nulls itself when the old content is destroyed, so the later deletion check
        // never touches a dangling pointer.
        QPointer<QWidget> first = window->centralWidget();
        QCOMPARE(first->objectName(), QStringLiteral("first"));

        // The geometry is set by hand before the second show and compared at the end, which shows
        // that reusing a visible window keeps its placement.
        const QRect moved(40, 50, 700, 500);
        window->setGeometry(moved);
        Windows::show(id, QStringLiteral("두 번째"), QSizeF(960, 700), true, [] { return labelled("second"); });

        QCOMPARE(Windows::window(id), window);
        QCOMPARE(window->windowTitle(), QStringLiteral("두 번째"));
        QCOMPARE(window->centralWidget()->objectName(), QStringLiteral("second"));
        QTRY_VERIFY(first.isNull()); // the old content and its state are gone
        QCOMPARE(window->geometry(), moved);
    }

    // A window is made to fit what the screen leaves beside its panels, frame included, keeping its
    // title bar on screen; one that fits stays as it is.
    void fitted_data()
    {
        QTest::addColumn<QRect>("content");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("expected");
        // 1366 x 768 with a 44-pixel panel at the bottom; frames of 1, 20, 1, 5.
        QTest::newRow("onboarding too tall") << QRect(373, -16, 620, 760) << QSize() << QRect(373, 20, 620, 699);
        // The 960 by 700 content needs 20 + 700 + 5 = 725 pixels, one more than the 724 available,
        // so its height drops to 699 and its top moves to 20.
        QTest::newRow("main window too tall") << QRect(203, 12, 960, 700) << QSize() << QRect(203, 20, 960, 699);
        QTest::newRow("fits") << QRect(100, 100, 400, 300) << QSize() << QRect(100, 100, 400, 300);
        // The bottom of the frame would sit at 600 + 300 + 5 = 905, below 724, so the window moves
        // up to 724 - 5 - 300 = 419 and keeps its size.
        QTest::newRow("under the panel") << QRect(100, 600, 400, 300) << QSize() << QRect(100, 419, 400, 300);
        // The right edge of the frame would reach 1200 + 400 + 1 = 1601, so x becomes 1366 - 1 -
        // 400 = 965.
        QTest::newRow("off the right edge") << QRect(1200, 100, 400, 300) << QSize() << QRect(965, 100, 400, 300);
        // A minimum of 400 by 900 forbids shrinking, so only the top moves to 20 and the bottom is
        // left off screen.
        QTest::newRow("cannot shrink: title bar stays")
            << QRect(100, 100, 400, 900) << QSize(400, 900) << QRect(100, 20, 400, 900);
    }

    void fitted()
    {
        QFETCH(QRect, content);
        QFETCH(QSize, minimum);
        QFETCH(QRect, expected);
        // The available rect is the 768-pixel screen less its 44-pixel bottom panel, giving a
        // height of 724.
        QCOMPARE(Windows::fitted(content, QMargins(1, 20, 1, 5), QRect(0, 0, 1366, 724), minimum), expected);
    }

    void closedWindowComesBackSizedAndCentred()
    {
        const QString id = QStringLiteral("closed-and-back");
        Windows::show(id, QStringLiteral("Tallyday"), QSizeF(960, 700), false, [] { return labelled("a"); });
        QMainWindow* window = Windows::window(id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The geometry is changed before closing, so a window that was merely shown again would
        // appear at 10,10 at 500 by 400, while a new window must not.
        window->setGeometry(10, 10, 500, 400);
        window->close();
        QVERIFY(!window->isVisible());

        QPointer<QMainWindow> closed = window;
        Windows::show(id, QStringLiteral("Tallyday"), QSizeF(960, 700), false, [] { return labelled("b"); });
        // A new window: one mapped again would be placed where the window manager likes.
        window = Windows::window(id);
        QVERIFY(window != closed);
        // Retrying waits until the closed window has been destroyed.
        QTRY_VERIFY(!closed);
        QVERIFY(window->isVisible());
        // The size asked for, as far as the screen (800 wide offscreen) leaves room for it.
        const QRect available = window->screen()->availableGeometry();
        // The frame margins are the gaps between frame geometry and client geometry, in QMargins
        // order: left, top, right, bottom.
        const QMargins frame(window->geometry().left() - window->frameGeometry().left(),
            window->geometry().top() - window->frameGeometry().top(),
            window->frameGeometry().right() - window->geometry().right(),
            window->frameGeometry().bottom() - window->geometry().bottom());
        QCOMPARE(window->size(), QSize(960, 700).boundedTo(available.size().shrunkBy(frame)));
        QVERIFY(available.contains(window->frameGeometry()));
        const QPoint centre = available.center();
        // A two-pixel tolerance allows for rounding when a size is centred; on failure the message
        // prints the actual centre.
        QVERIFY2((window->frameGeometry().center() - centre).manhattanLength() <= 2,
            qPrintable(QStringLiteral("%1,%2")
                           .arg(window->frameGeometry().center().x())
                           .arg(window->frameGeometry().center().y())));
    }

    void sidebarStyleIsNeverRemoved()
    {
        const QString id = QStringLiteral("sidebar-once");
        Windows::show(id, QStringLiteral("Tallyday"), QSizeF(400, 300), true, [] { return labelled("a"); });
        QVERIFY(Windows::hasFullSizeContent(Windows::window(id)));
        Windows::show(id, QStringLiteral("Tallyday"), QSizeF(400, 300), false, [] { return labelled("b"); });
        QVERIFY(Windows::hasFullSizeContent(Windows::window(id)));

        const QString plain = QStringLiteral("no-sidebar");
        Windows::show(plain, QStringLiteral("Tallyday"), QSizeF(400, 300), false, [] { return labelled("c"); });
        QVERIFY(!Windows::hasFullSizeContent(Windows::window(plain)));
    }

    void noControlKeepsTheFocus()
    {
        const QString id = QStringLiteral("focus");
        QPointer<QLineEdit> field;
        Windows::show(id, QStringLiteral("Tallyday"), QSizeF(400, 300), false, [&field] {
            auto* page = new QWidget;
            auto* column = new QVBoxLayout(page);
            field = new QLineEdit;
            column->addWidget(field);
            return page;
        });
        QMainWindow* window = Windows::window(id);
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The shown window's focus work is queued, so without this wait the field could still take
        // focus after the check.
        QVERIFY(postedEventsHandled());
        QVERIFY(field);
        QVERIFY(!field->hasFocus());
        // The content holds it, so keys reach what the page answers itself.
        QCOMPARE(window->focusWidget(), window->centralWidget());
    }

    void taggedControlRecordsOnlyWhileEnabled()
    {
        QPushButton* button = nullptr;
        // build writes the button through a reference, so after the second show the pointer refers
        // to the button in the tags-on window.
        auto build = [&button] {
            auto* page = new QWidget;
            auto* column = new QVBoxLayout(page);
            column->addStretch(1);
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            button = new QPushButton(QStringLiteral("확인"));
            row->addWidget(uiTestTag(button, QStringLiteral("confirm")));
            column->addLayout(row);
            return page;
        };

        Windows::show(QStringLiteral("tags-off"), QStringLiteral("t"), QSizeF(400, 300), false, build);
        QVERIFY(QTest::qWaitForWindowExposed(Windows::window(QStringLiteral("tags-off"))));
        QVERIFY(postedEventsHandled());
        // Recording is still disabled here, so nothing may be recorded even after the queued work
        // has run.
        QVERIFY(UITestFrames::frames.isEmpty());

        UITestFrames::enabled = true;
        Windows::show(QStringLiteral("tags-on"), QStringLiteral("t"), QSizeF(400, 300), false, build);
        QMainWindow* window = Windows::window(QStringLiteral("tags-on"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(UITestFrames::frames.contains(QStringLiteral("confirm")));
        // The expected frame is recomputed on every call, in window coordinates, because the
        // button moves when the window is resized.
        const auto expectedFrame = [&] { return QRectF(button->mapTo(window, QPoint(0, 0)), button->size()); };
        QTRY_COMPARE(UITestFrames::frames.value(QStringLiteral("confirm")), expectedFrame());

        // The button sits at the bottom right, so growing the window moves it within the window.
        const QRectF before = UITestFrames::frames.value(QStringLiteral("confirm"));
        window->resize(600, 450);
        // Waiting for the recorded frame to change first shows that the recording follows the
        // resize, rather than matching only because the layout has not run yet.
        QTRY_VERIFY(UITestFrames::frames.value(QStringLiteral("confirm")) != before);
        QTRY_COMPARE(UITestFrames::frames.value(QStringLiteral("confirm")), expectedFrame());
    }
};

TALLYDAY_TEST(WindowsTest)
#include "WindowsTest.moc"

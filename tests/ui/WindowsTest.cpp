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

QWidget* labelled(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(text);
    return label;
}

} // namespace

class WindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
        QPointer<QWidget> first = window->centralWidget();
        QCOMPARE(first->objectName(), QStringLiteral("first"));

        const QRect moved(40, 50, 700, 500);
        window->setGeometry(moved);
        Windows::show(id, QStringLiteral("두 번째"), QSizeF(960, 700), true, [] { return labelled("second"); });

        QCOMPARE(Windows::window(id), window);
        QCOMPARE(window->windowTitle(), QStringLiteral("두 번째"));
        QCOMPARE(window->centralWidget()->objectName(), QStringLiteral("second"));
        QTRY_VERIFY(first.isNull()); // the old content and its state are gone
        QCOMPARE(window->geometry(), moved);
    }

    void closedWindowComesBackSizedAndCentred()
    {
        const QString id = QStringLiteral("closed-and-back");
        Windows::show(id, QStringLiteral("Tallyday"), QSizeF(960, 700), false, [] { return labelled("a"); });
        QMainWindow* window = Windows::window(id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->setGeometry(10, 10, 500, 400);
        window->close();
        QVERIFY(!window->isVisible());

        Windows::show(id, QStringLiteral("Tallyday"), QSizeF(960, 700), false, [] { return labelled("b"); });
        QCOMPARE(Windows::window(id), window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->size(), QSize(960, 700));
        const QPoint centre = window->screen()->availableGeometry().center();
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
        QTest::qWait(20);
        QVERIFY(field);
        QVERIFY(!field->hasFocus());
        QCOMPARE(window->focusWidget(), window);
    }

    void taggedControlRecordsOnlyWhileEnabled()
    {
        QPushButton* button = nullptr;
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
        QTest::qWait(20);
        QVERIFY(UITestFrames::frames.isEmpty());

        UITestFrames::enabled = true;
        Windows::show(QStringLiteral("tags-on"), QStringLiteral("t"), QSizeF(400, 300), false, build);
        QMainWindow* window = Windows::window(QStringLiteral("tags-on"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(UITestFrames::frames.contains(QStringLiteral("confirm")));
        const auto expectedFrame = [&] { return QRectF(button->mapTo(window, QPoint(0, 0)), button->size()); };
        QTRY_COMPARE(UITestFrames::frames.value(QStringLiteral("confirm")), expectedFrame());

        // The button sits at the bottom right, so growing the window moves it within the window.
        const QRectF before = UITestFrames::frames.value(QStringLiteral("confirm"));
        window->resize(600, 450);
        QTRY_VERIFY(UITestFrames::frames.value(QStringLiteral("confirm")) != before);
        QTRY_COMPARE(UITestFrames::frames.value(QStringLiteral("confirm")), expectedFrame());
    }
};

TALLYDAY_TEST(WindowsTest)
#include "WindowsTest.moc"

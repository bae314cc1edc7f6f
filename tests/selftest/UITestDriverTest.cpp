/*
 * Exercises the UI test driver: showing windows, clicking tagged widgets, typing, finding text
 * inputs, recording checks, taking snapshots and running git. Each test builds a small window
 * through show with a fresh identifier and blocks on the driver's coroutines with QCoro::waitFor.
 * The driver's shared state, UITest::lines and UITest::failures, is emptied before each test
 * together with the uitestDebug setting, so a test sees only the lines its own calls wrote.
 * initTestCase turns on UITestFrames and points UITest::outputDir at a temporary folder that lives
 * as long as the test object.
 */
#include "TestRegistry.h"

#include "SelftestSettings.h"
#include "ViewSetup.h"
#include "selftest/UITest.h"
#include "ui/Windows.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <QCoro/QCoroTask>

class UITestDriverTest : public QObject {
    Q_OBJECT

    SelftestSettings settings;
    ViewSetup view;
    // Lives for the whole class, so the report and pictures written into UITest::outputDir stay
    // readable until the last test.
    QTemporaryDir output;
    // Counter behind identifier(); the tag in clickPressesTheTaggedButton also reads it, so each
    // of its data rows gets another tag.
    int windows = 0;

    // A fresh window identifier for each test, so that no test reuses another's window.
    QString identifier() { return QStringLiteral("driver-test-%1").arg(++windows); }

    QMainWindow* show(std::function<QWidget*()> content, QSizeF size = QSizeF(300, 200))
    {
        // Blocks until the driver hands back the window; the content callback runs inside this
        // call, so pointers it fills are set on return.
        auto task = UITest::show(identifier(), size, std::move(content));
        return QCoro::waitFor(task);
    }

private Q_SLOTS:
    void initTestCase()
    {
        settings.begin();
        view.begin();
        UITestFrames::enabled = true;
        // The check report and snapshots later read from this folder depend on this path.
        UITest::outputDir = output.path();
    }

    void cleanupTestCase() { view.end(); }

    // Runs before every test function, so lines and failures counted by one test never reach the
    // next.
    void init()
    {
        UITest::lines.clear();
        UITest::failures = 0;
        QSettings().remove(QStringLiteral("uitestDebug"));
    }

    void clickWithoutFrameSendsNothing()
    {
        int pressed = 0;
        QMainWindow* window = show([&pressed] {
            auto* button = new QPushButton(QStringLiteral("누름"));
            connect(button, &QPushButton::clicked, [&pressed] { ++pressed; });
            return button;
        });
        // No widget carries this tag, so the driver returns false, writes one "no position" line
        // and presses nothing.
        auto task = UITest::click(window, QStringLiteral("아무도 없는 이름"));
        QCOMPARE(QCoro::waitFor(task), false);
        QCOMPARE(UITest::lines, QStringList { QStringLiteral("  - '아무도 없는 이름' 위치 없음") });
        QCOMPARE(pressed, 0);

        // A null window also gives false.
        auto absent = UITest::click(nullptr, QStringLiteral("아무도 없는 이름"));
        QCOMPARE(QCoro::waitFor(absent), false);
    }

    void clickPressesTheTaggedButton_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::newRow("plain") << false;
        QTest::newRow("with diagnostics") << true;
    }

    void clickPressesTheTaggedButton()
    {
        QFETCH(bool, debug);
        QSettings().setValue(QStringLiteral("uitestDebug"), debug);
        int pressed = 0;
        int other = 0;
        // Taken before show increments the counter: after two windows the tag is "확인 2" while the
        // window is driver-test-3.
        const QString tag = QStringLiteral("확인 %1").arg(windows);
        QMainWindow* window = show([&, tag] {
            auto* page = new QWidget;
            auto* column = new QVBoxLayout(page);
            // An untagged button comes first in the layout, so a press of it would show the click
            // went by order and not by tag.
            auto* decoy = new QPushButton(QStringLiteral("다른 것"));
            auto* button = new QPushButton(QStringLiteral("확인"));
            connect(decoy, &QPushButton::clicked, [&other] { ++other; });
            connect(button, &QPushButton::clicked, [&pressed] { ++pressed; });
            column->addWidget(decoy);
            column->addWidget(uiTestTag(button, tag));
            return page;
        });
        auto task = UITest::click(window, tag);
        QCOMPARE(QCoro::waitFor(task), true);
        QCOMPARE(pressed, 1);
        QCOMPARE(other, 0);
        if (debug) {
            // With diagnostics on, a successful click writes exactly one line: the tag, its frame
            // and the class of the widget hit.
            QCOMPARE(UITest::lines.size(), 1);
            const QRectF frame = UITestFrames::frames.value(tag);
            QVERIFY2(UITest::lines.first().startsWith(QStringLiteral("  - '") + tag + QStringLiteral("' frame=(")),
                qPrintable(UITest::lines.first()));
            QVERIFY(UITest::lines.first().endsWith(QStringLiteral(" 맞은 뷰=QPushButton")));
            // Whole numbers are written with one digit after the point.
            QVERIFY(UITest::lines.first().contains(QStringLiteral("%1.0").arg(int(frame.width()))));
        } else {
            QVERIFY(UITest::lines.isEmpty());
        }
    }

    void clickRefusesAPopupMenu()
    {
        // Diagnostics are on so the hit line is written before the refusal line.
        QSettings().setValue(QStringLiteral("uitestDebug"), true);
        QPointer<QComboBox> picker;
        QMainWindow* window = show([&picker] {
            picker = new QComboBox;
            picker->addItems({ QStringLiteral("하나"), QStringLiteral("둘") });
            return uiTestTag(picker, QStringLiteral("고르기"));
        });
        auto task = UITest::click(window, QStringLiteral("고르기"));
        QCOMPARE(QCoro::waitFor(task), false);
        // The diagnostic line comes before the refusal.
        QCOMPARE(UITest::lines.size(), 2);
        QVERIFY(UITest::lines.at(0).contains(QStringLiteral("맞은 뷰=QComboBox")));
        QCOMPARE(UITest::lines.at(1), QStringLiteral("  - '고르기' 자리에 팝업 메뉴가 있어 누르지 않음"));
        // The QPointer guards that the combo box still exists, and its list must not have been
        // opened.
        QVERIFY(picker && !picker->view()->isVisible());
    }

    void typeAppendsToWhatIsThere_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::newRow("line edit") << false;
        QTest::newRow("text view") << true;
    }

    void typeAppendsToWhatIsThere()
    {
        QFETCH(bool, plain);
        // Filled inside the content callback; the QPointer becomes null if the widget is
        // destroyed.
        QPointer<QWidget> input;
        QMainWindow* window = show([&] {
            if (plain)
                input = new QPlainTextEdit(QStringLiteral("은행"));
            else
                input = new QLineEdit(QStringLiteral("은행"));
            return input.data();
        });
        // The typed text lands after "은행", and the input must end up as the window's focus widget.
        auto task = UITest::type(QStringLiteral(", 인사평"), input, window);
        QCOMPARE(QCoro::waitFor(task), true);
        const QString text
            = plain ? qobject_cast<QPlainTextEdit*>(input)->toPlainText() : qobject_cast<QLineEdit*>(input)->text();
        QCOMPARE(text, QStringLiteral("은행, 인사평"));
        QCOMPARE(window->focusWidget(), input.data());
    }

    void typeNeedsATextInput()
    {
        QPointer<QPushButton> button;
        QMainWindow* window = show([&button] { return button = new QPushButton(QStringLiteral("단추")); });
        // A button is not a text input, so typing into it returns false; a null target does too.
        auto onButton = UITest::type(QStringLiteral("글"), button, window);
        QCOMPARE(QCoro::waitFor(onButton), false);
        auto nothing = UITest::type(QStringLiteral("글"), nullptr, window);
        QCOMPARE(QCoro::waitFor(nothing), false);
    }

    void textInputsComeTopFirst()
    {
        QList<QWidget*> made;
        QMainWindow* window = show(
            [&made] {
                auto* page = new QWidget;
                auto* column = new QVBoxLayout(page);
                auto* row = new QHBoxLayout;
                auto* left = new QLineEdit(QStringLiteral("왼쪽"));
                auto* right = new QPlainTextEdit(QStringLiteral("오른쪽"));
                // Both inputs get the same height so they share a top edge and only their
                // horizontal order separates them.
                right->setFixedHeight(left->sizeHint().height());
                row->addWidget(left);
                row->addWidget(right);
                auto* readOnly = new QLineEdit(QStringLiteral("읽기만"));
                readOnly->setReadOnly(true);
                // Hidden and read-only inputs are left out of the expected list, so textInputs
                // must skip both.
                auto* hidden = new QLineEdit(QStringLiteral("숨김"));
                hidden->hide();
                auto* top = new QLineEdit(QStringLiteral("위"));
                // Laid out first, but added to the tree last: the screen order wins.
                column->addLayout(row);
                column->addWidget(readOnly);
                column->addWidget(hidden);
                column->insertWidget(0, top);
                // Expected order: top first, then the row from left to right.
                made = { top, left, right };
                return page;
            },
            QSizeF(400, 300));
        QCOMPARE(UITest::textInputs(window), made);
        // A null window gives an empty list rather than failing.
        QVERIFY(UITest::textInputs(nullptr).isEmpty());
    }

    void checkCountsAndRewritesTheReport()
    {
        UITest::lines = { QStringLiteral("# 머리") };
        UITest::check(true, QStringLiteral("된 것"));
        // Only the false check raises failures, so the count is 1.
        UITest::check(false, QStringLiteral("안 된 것"));
        QCOMPARE(UITest::failures, qint64(1));
        QFile report(QDir(output.path()).filePath(QStringLiteral("uitest.md")));
        QVERIFY(report.open(QIODevice::ReadOnly));
        // The report holds the existing lines followed by a PASS or FAIL line for each check,
        // joined by newlines with none at the end.
        QCOMPARE(QString::fromUtf8(report.readAll()), QStringLiteral("# 머리\n- PASS 된 것\n- FAIL 안 된 것"));
    }

    void snapshotWritesTheContent()
    {
        QMainWindow* window = show([] { return new QLabel(QStringLiteral("사진")); }, QSizeF(200, 100));
        // The picture is saved as "ui-" plus the name, sized as the central widget times the
        // device pixel ratio.
        QVERIFY(UITest::snapshot(window, QStringLiteral("사진")));
        QImage picture(QDir(output.path()).filePath(QStringLiteral("ui-사진.png")));
        QCOMPARE(picture.size(), window->centralWidget()->size() * window->devicePixelRatio());
        // A null window gives false and writes nothing.
        QVERIFY(!UITest::snapshot(nullptr, QStringLiteral("없음")));
    }

    void gitTellsTheExitStatus()
    {
        QTemporaryDir folder;
        // git's result is true only when the command succeeds: rev-parse in an empty folder fails,
        // init succeeds, and a folder that does not exist fails.
        QVERIFY(!UITest::git(folder.path(), { QStringLiteral("rev-parse"), QStringLiteral("HEAD") }));
        QVERIFY(UITest::git(folder.path(), { QStringLiteral("init"), QStringLiteral("-q") }));
        QVERIFY(QDir(folder.filePath(QStringLiteral(".git"))).exists());
        QVERIFY(!UITest::git(folder.filePath(QStringLiteral("missing")), { QStringLiteral("status") }));
    }

    void showKeepsAVisibleWindowsFrame()
    {
        const QString id = identifier();
        auto first = UITest::show(id, QSizeF(300, 200), [] { return new QLabel(QStringLiteral("하나")); });
        QMainWindow* window = QCoro::waitFor(first);
        // Resized by hand before the window is shown a second time under the same identifier.
        window->resize(360, 240);
        auto second = UITest::show(id, QSizeF(500, 500), [] { return new QLabel(QStringLiteral("둘")); });
        // A second show with the same identifier returns the same window and keeps its 360 × 240
        // size, ignoring the new 500 × 500 request.
        QCOMPARE(QCoro::waitFor(second), window);
        QCOMPARE(window->size(), QSize(360, 240));
    }
};

TALLYDAY_TEST(UITestDriverTest)
#include "UITestDriverTest.moc"

#include "TestRegistry.h"

#include "ui/ListScrollArea.h"

#include <QtTest>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// A list of `rows` lines, each a label.
QWidget* listOf(int rows)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    for (int row = 0; row < rows; ++row)
        layout->addWidget(new QLabel(QStringLiteral("줄 %1").arg(row)));
    return content;
}

} // namespace

class ListScrollAreaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The height a list asks for: what its owner allows once the heights are set, never more than
    // its content wants before that (a window laid out first would otherwise ask for a height no
    // screen has).
    void asksForASoundHeight_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("full"); // -1: the heights not set yet
        QTest::addColumn<int>("least");

        QTest::newRow("three rows, heights not set") << 3 << -1 << 0;
        QTest::newRow("no rows, heights not set") << 0 << -1 << 0;
        QTest::newRow("heights set") << 3 << 300 << 100;
        QTest::newRow("least above full") << 3 << 80 << 200;
    }
    void asksForASoundHeight()
    {
        QFETCH(int, rows);
        QFETCH(int, full);
        QFETCH(int, least);

        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* list = new ListScrollArea;
        list->setWidget(listOf(rows));
        layout->addWidget(list);
        layout->addWidget(new QLabel(QStringLiteral("아래 단추")));
        if (full >= 0)
            list->setHeights(full, least);

        if (full < 0) {
            // The content's own height, give or take the frame: a few lines, not a screen.
            const int content = list->widget()->sizeHint().height();
            QVERIFY2(list->sizeHint().height() <= content + 2 * list->frameWidth() + 40,
                qPrintable(QString::number(list->sizeHint().height())));
            QVERIFY2(window.sizeHint().height() < 1000, qPrintable(QString::number(window.sizeHint().height())));
            QVERIFY(list->sizeHint().height() > 0);
        } else {
            QCOMPARE(list->sizeHint().height(), full);
            QCOMPARE(list->minimumSizeHint().height(), std::min(full, least));
            QCOMPARE(window.sizeHint().height() >= full, true);
        }
    }
};

TALLYDAY_TEST(ListScrollAreaTest)
#include "ListScrollAreaTest.moc"

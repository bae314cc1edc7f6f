#include "TestRegistry.h"

#include "platform/LazyLibrary.h"

#include <QtTest>

#include <string.h>

class LazyLibraryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A library or function that is not there fails its caller with a message naming it; the
    // program goes on.
    void whatCannotBeOpenedIsSaid_data()
    {
        QTest::addColumn<QByteArray>("soname");
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QString>("named"); // empty: usable
        QTest::newRow("present") << QByteArray("libc.so.6") << QByteArray("strlen") << QString();
        QTest::newRow("no such library") << QByteArray("libtallyday-nothing.so.9") << QByteArray("strlen")
                                         << QStringLiteral("libtallyday-nothing.so.9 라이브러리를 열지 못했습니다");
        QTest::newRow("no such function")
            << QByteArray("libc.so.6") << QByteArray("tallyday_no_such_function")
            << QStringLiteral("libc.so.6 라이브러리에 tallyday_no_such_function 함수가 없습니다");
    }

    void whatCannotBeOpenedIsSaid()
    {
        QFETCH(QByteArray, soname);
        QFETCH(QByteArray, function);
        QFETCH(QString, named);
        LazyLibrary library(soname.constData());
        void* found = library.symbol(function.constData());
        QCOMPARE(library.usable(), named.isEmpty());
        QCOMPARE(found != nullptr, named.isEmpty());
        if (named.isEmpty())
            QVERIFY(library.error().isEmpty());
        else
            QVERIFY2(library.error().startsWith(named), qPrintable(library.error()));
    }

    // A function is typed as its header declares it and called like the direct call.
    void aFoundFunctionIsCalledAsDeclared()
    {
        LazyLibrary library("libc.so.6");
        auto* length = TALLYDAY_LAZY_FUNCTION(library, strlen);
        QVERIFY(library.usable());
        QCOMPARE(length("한글"), std::size_t(6));
    }

    // Once one function is missing, the library stays unusable though later ones are found.
    void oneMissingFunctionSpoilsTheLibrary()
    {
        LazyLibrary library("libc.so.6");
        library.symbol("tallyday_no_such_function");
        QVERIFY(library.symbol("strlen"));
        QVERIFY(!library.usable());
        QVERIFY(library.error().contains("tallyday_no_such_function"));
    }
};

TALLYDAY_TEST(LazyLibraryTest)
#include "LazyLibraryTest.moc"

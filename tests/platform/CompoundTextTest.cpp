/*
 * Checks CompoundText::decode against a table of byte strings. Each row pairs the raw bytes with
 * the text they should decode to. A null QString in the text column marks input that decode must
 * reject by returning no value. The rows run from plain ASCII, the default single-byte reading,
 * switched character sets, direction markers and extended segments to malformed input: an unknown
 * set, half of a double-byte character, a stray control byte and an escape cut short.
 */
#include "TestRegistry.h"

#include "platform/CompoundText.h"

#include <QtTest>

class CompoundTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text"); // null: not decoded
        QTest::newRow("ascii") << QByteArray("notes.txt") << QStringLiteral("notes.txt");
        QTest::newRow("latin-1 by default") << QByteArray("Caf\xe9") << QStringLiteral("Café");
        QTest::newRow("korean in the right half")
            << QByteArray("\x1b$)C\xc7\xd1\xb1\xdb \x1b(Bmemo") << QStringLiteral("한글 memo");
        QTest::newRow("korean in the left half") << QByteArray("\x1b$(CGQ") << QStringLiteral("한");
        QTest::newRow("japanese") << QByteArray("\x1b$)B\xa4\xa2") << QStringLiteral("あ");
        QTest::newRow("greek right half") << QByteArray("\x1b-F\xe1") << QStringLiteral("α");
        QTest::newRow("utf-8 segment") << QByteArray("a\x1b%G\xe2\x80\x94\x1b%@b") << QStringLiteral("a—b");
        QTest::newRow("direction markers") << QByteArray("\x9b"
                                                         "1]ab\x9b]")
                                           << QStringLiteral("ab");
        QTest::newRow("extended big5 segment") << QByteArray("\x1b%/2\x80\x89"
                                                             "big5-0\x02\xa4\xa4")
                                               << QStringLiteral("中");
        QTest::newRow("unknown set") << QByteArray("\x1b$)Z\xc7\xd1") << QString();
        QTest::newRow("half a double-byte character") << QByteArray("\x1b$)C\xc7") << QString();
        QTest::newRow("stray control byte") << QByteArray("a\x07") << QString();
        QTest::newRow("cut escape") << QByteArray("a\x1b$") << QString();
    }

    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        const auto decoded = CompoundText::decode(bytes);
        // A null expected text is turned into std::nullopt so that one comparison covers both
        // outcomes. An empty but non-null QString would instead expect a successful decode to
        // empty text.
        QCOMPARE(decoded, text.isNull() ? std::nullopt : std::optional(text));
    }
};

TALLYDAY_TEST(CompoundTextTest)
#include "CompoundTextTest.moc"
